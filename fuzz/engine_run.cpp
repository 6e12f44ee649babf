// Arbitrary bytes as an archive file: a long listing run, a test run, which decodes every member
// the directory offers, a test run selecting by pattern, and an extract run into a scratch folder
// (folders kept, every file replaced), with the recording host answering. Nothing may crash,
// hang or read or write out of bounds, whatever the directory, the headers or the data claim;
// and the extract run must leave nothing outside its folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/run.h"
#include "tests/support/recording_host.h"

namespace {

namespace fs = std::filesystem;

// /tmp/vespunar-fuzz-engine-PID/ holds the archive and a/b/out, the extraction folder; the
// folders above it must stay as they are.
const fs::path& scratch_root() {
    static const fs::path root = [] {
        const char* dir = std::getenv("TMPDIR");
        fs::path r = fs::path(dir && *dir ? dir : "/tmp") /
                     ("vespunar-fuzz-engine-" + std::to_string(::getpid()));
        fs::create_directories(r);
        // Kept as plain bytes: the exit handler runs after the path object is gone.
        static char at_exit[4096];
        std::snprintf(at_exit, sizeof at_exit, "%s", r.c_str());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::path(at_exit), ec);
        });
        return r;
    }();
    return root;
}

void write_archive(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void one_run(const fs::path& archive, bool list, bool extract, const char* const* names) {
    recording::reset();
    std::span<const char* const> selection;
    if (names)
        for (std::size_t n = 0;; ++n)
            if (names[n] == nullptr) {
                selection = {names, n};
                break;
            }
    (void)engine::run({.archive = archive.c_str(), .test = !list && !extract,
                       .list_format = std::int16_t(list ? 2 : 0), .recreate_dirs = true,
                       .overwrite_all = extract, .names = selection},
                      recording::host());
}

// Unshrink, Unreduce and Explode run until the local header's uncompressed size is produced,
// whatever the compressed data hold: a few bytes claiming 2 GB would make one input take
// minutes. Every local header's size is capped so that each input stays quick (and, for the
// extract run, small on disk); the engine sees the capped bytes as its archive.
void cap_local_sizes(std::vector<std::uint8_t>& bytes, std::uint32_t cap) {
    for (std::size_t i = 0; i + 30 <= bytes.size(); ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 3 || bytes[i + 3] != 4) continue;
        std::uint8_t* size = &bytes[i + 22];
        std::uint32_t v = std::uint32_t(size[0]) | std::uint32_t(size[1]) << 8 |
                          std::uint32_t(size[2]) << 16 | std::uint32_t(size[3]) << 24;
        if (v <= cap) continue;
        for (int k = 0; k < 4; ++k) size[k] = std::uint8_t(cap >> (8 * k));
    }
}

// Everything below the scratch root must be the archive or lie in a/b/out.
void check_contained(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (rel == "archive.zip" || rel == "a" || rel == "a/b" || rel == "a/b/out" || rel.rfind("a/b/out/", 0) == 0)
            continue;
        std::fprintf(stderr, "written outside the extraction folder: %s\n", rel.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = scratch_root();
    fs::path archive = root / "archive.zip";
    std::vector<std::uint8_t> bytes(data, data + size);
    cap_local_sizes(bytes, 1u << 20);
    write_archive(archive, bytes);
    one_run(archive, true, false, nullptr);
    one_run(archive, false, false, nullptr);
    // A selection by pattern walks the same directory with names compared.
    static const char* const kNames[] = {"*.txt", "[a-m]*", nullptr};
    one_run(archive, false, false, kNames);

    cap_local_sizes(bytes, 1u << 12);
    write_archive(archive, bytes);
    fs::path out = root / "a/b/out";
    std::error_code ec;
    fs::create_directories(out, ec);
    fs::path before = fs::current_path(ec);
    fs::current_path(out, ec);
    if (!ec) {
        one_run(archive, false, true, nullptr);
        fs::current_path(before, ec);
        check_contained(root);
    }
    fs::remove_all(root / "a", ec);
    fs::remove(archive, ec);
    return 0;
}
