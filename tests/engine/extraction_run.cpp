/*
 * Carries out the engine runs of the extraction tests and reads back what they left on disk. A
 * list of members becomes archive bytes, the bytes a file in a scratch folder, and the file one
 * engine run with scripted host answers and injected faults. A run changes the current folder, the
 * recording host and the fault settings, all shared by the process, so runs must not overlap.
 * Folder and fault settings are put back afterwards, while the host's record stays for the test to
 * read.
 */
#include "tests/engine/extraction_run.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/run.h"
#include "platform/files.h"
#include "tests/support/recording_host.h"
#include "tests/support/shell_quote.h"

namespace extest {

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() /
                ("vespunar-x-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        // create_directory gives false when the folder already exists, so a leftover is never
        // taken over and the loop tries another name.
        if (fs::create_directory(path_, ec)) break;
    }
}

ScratchDir::~ScratchDir() {
    // The error_code forms keep the destructor from throwing. Symbolic links are passed over
    // because changing permissions follows the link and would alter its target.
    std::error_code ec;
    // Read-only members make read-only files; give write permission back so they can go.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

int run_engine(const fs::path& archive, const RunRequest& request, const fs::path& workdir) {
    // Must come before the answers are scripted, since a reset afterwards would wipe them.
    recording::reset();
    recording::State& host = recording::state();
    host.replace_answers.assign(request.replace_answers.begin(), request.replace_answers.end());
    host.rename_names.assign(request.rename_names.begin(), request.rename_names.end());
    host.write_error_answers.assign(request.write_error_answers.begin(), request.write_error_answers.end());
    host.vms_answers.assign(request.vms_answers.begin(), request.vms_answers.end());
    host.password_answers.assign(request.password_answers.begin(), request.password_answers.end());
    host.stop_after_members = request.stop_after_members;
    std::vector<const char*> names;
    for (const auto& n : request.names) names.push_back(n.c_str());
    fs::path before = fs::current_path();
    fs::current_path(workdir);
    // Kept in a named variable because the request holds a bare pointer to its text, just as
    // `names` points into the caller's strings. The current folder has already changed, so a
    // relative archive path would be looked up from `workdir`.
    std::string archive_text = archive.string();
    const engine::RunRequest run_request{
        .archive = archive_text.c_str(),
        .display = request.mode == Mode::display,
        .test = request.mode == Mode::test,
        .recreate_dirs = request.recreate_dirs,
        .overwrite_all = request.overwrite_all,
        .translate_crlf = request.translate_crlf,
        .dos_names = request.dos_names,
        .names = names,
        // The faults are armed for the work alone, not for set-up's allocations.
        .before_process =
            [&request] {
                // Starts from no faults, then arms those asked for; the other way round would undo
                // them.
                platform::fault::clear();
                if (request.short_write_at > 0)
                    platform::fault::fail_nth_write(request.short_write_at, request.short_write_bytes);
                if (request.disk_room >= 0) platform::fault::fill_disk_after(request.disk_room);
                return true;
            },
    };
    int result = engine::run(run_request, recording::host());
    platform::fault::clear();
    fs::current_path(before);
    return host.no_memory_reports > 0 ? -1 : result;
}

int run_on_bytes(const std::string& bytes, const RunRequest& request, const ScratchDir& dir,
                 const fs::path& workdir) {
    fs::path archive = dir / "archive.zip";
    {
        // The inner block closes the stream, so all bytes are in the file before the engine opens
        // it.
        std::ofstream f(archive, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    return run_engine(archive, request, workdir);
}

int run_members(const std::vector<ziptest::Member>& members, const RunRequest& request,
                const ScratchDir& workdir, const ziptest::Options& options) {
    // A folder apart from `workdir`, so that listing `workdir` shows the run's output without the
    // archive.
    ScratchDir archive_dir;
    return run_on_bytes(ziptest::build_zip(members, options), request, archive_dir, workdir.path());
}

// The size is tested first because 22 minus a longer size would wrap to a huge unsigned number.
// "abcd" gets 18 blanks; a name of 22 or more is returned unchanged.
std::string pad22(const std::string& name) { return name + std::string(name.size() < 22 ? 22 - name.size() : 0, ' '); }

std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // UTF-8 on every system: on Windows the narrow form is the ANSI code page, which has
        // no room for most names.
        std::u8string u8 = fs::relative(it->path(), root).generic_u8string();
        std::string rel(u8.begin(), u8.end());
        out.push_back(it->is_directory() ? rel + "/" : rel);
    }
    // Directory iteration has no fixed order, so sorting is what lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

std::string contents(const fs::path& file) {
    // Binary mode keeps line ends as they are on Windows.
    std::ifstream f(file, std::ios::binary);
    if (!f) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool python_available() {
#ifdef _WIN32
    return false;
#else
    // -1 means not tried yet; afterwards 0 or 1 is kept, so Python is started for this question
    // once per process.
    static int known = -1;
    if (known < 0) known = std::system("python3 -c 'import zipfile, zlib' >/dev/null 2>&1") == 0;
    return known == 1;
#endif
}

bool run_python(const std::string& script, const std::vector<std::string>& args) {
    // Quoting keeps the script and each argument one shell word, even with blanks or quotes
    // inside.
    std::string command = "python3 -c " + test_support::shell_quoted(script);
    for (const auto& a : args) command += " " + test_support::shell_quoted(a);
    return std::system(command.c_str()) == 0;
}

}  // namespace extest
