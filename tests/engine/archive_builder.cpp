/*
 * Assembles zip archives in memory and runs the engine on archives by path. The build goes front
 * to back: prefix, each local header with its data, the directory, an optional gap, then the end
 * record, with offsets and sizes measured from the growing string. An optional field that is set
 * replaces the measured value in the record without changing the bytes around it. Scratch
 * directories are noted in one static object, whose destructor deletes them at exit.
 */
#include "tests/engine/archive_builder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/crc32.h"
#include "tests/engine/zip_records.h"

namespace fixture {

namespace {
// Filled by scratch_dir and emptied by the destructor of the static object below. The calls take
// an error_code, so a file system error does not throw out of a destructor during exit.
struct Cleanup {
    std::vector<std::filesystem::path> dirs;
    ~Cleanup() {
        std::error_code ec;
        for (auto& d : dirs) {
            // Read-only files (attribute tests) must be writable again to be removed on Windows.
            for (auto it = std::filesystem::recursive_directory_iterator(d, ec);
                 it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
            std::filesystem::remove_all(d, ec);
        }
    }
} cleanup;
}  // namespace

// The update works on the raw register, so the result is complemented here to give the CRC as a
// zip header stores it. Tests compare it with ~running_crc for the same reason.
std::uint32_t crc_of(const std::string& bytes) {
    return ~engine::crc32_update_bytewise(engine::kCrcPreset,
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
}

namespace {
// The same in both headers: the tests here set a field wrong in both or in neither.
ziprecords::MemberFields fields_of(const Entry& e) {
    // The CRC and the size describe the unpacked data, the compressed size what is really written.
    // Without `packed` both sizes come from `data`.
    const std::string& packed = e.packed ? *e.packed : e.data;
    ziprecords::MemberFields f;
    f.needed_version = e.needed_version;
    f.flags = e.flags;
    f.method = e.method;
    f.mod_time = e.mod_time;
    f.mod_date = e.mod_date;
    f.crc = e.crc.value_or(crc_of(e.data));
    f.compressed_size = e.compressed_size.value_or(std::uint32_t(packed.size()));
    f.size = e.size.value_or(std::uint32_t(e.data.size()));
    return f;
}
}  // namespace

Built build(const std::vector<Entry>& entries, const Layout& layout) {
    Built out;
    std::string& z = out.bytes;
    z = layout.prefix;
    // Recorded offsets count from the end of the prefix: with a 10-byte prefix the first member
    // lies at byte 10 of the file but is recorded at 0.
    const std::size_t base = z.size();
    std::vector<std::uint32_t> offsets;
    for (const Entry& e : entries) {
        const std::string& packed = e.packed ? *e.packed : e.data;
        offsets.push_back(std::uint32_t(z.size() - base));
        // The local header carries no extra field: the tests here are about the directory.
        ziprecords::LocalHeader h;
        h.fields = fields_of(e);
        h.name = e.name;
        ziprecords::append(z, h);
        z += packed;
    }
    // A position in the whole string, prefix included; the end record gets it less `base`.
    out.directory_start = z.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        ziprecords::CentralHeader h;
        h.made_by_host = e.made_by_host;
        h.fields = fields_of(e);
        h.name_length = e.name_length.value_or(std::uint16_t(e.name.size()));
        h.extra_length = e.extra_length.value_or(std::uint16_t(e.extra.size()));
        h.comment_length = e.comment_length.value_or(std::uint16_t(e.comment.size()));
        h.external_attributes = 0x20;
        h.header_offset = offsets[i];
        h.name = e.name;
        h.extra = e.extra;
        h.comment = e.comment;
        ziprecords::append(z, h);
    }
    // Taken before the gap is appended, so `after_directory` does not count towards the
    // directory's size.
    const std::size_t directory_size = z.size() - out.directory_start;
    z += layout.after_directory;
    out.end_record_start = z.size();
    ziprecords::EndRecord end;
    end.this_disk = layout.this_disk;
    end.directory_disk = layout.directory_disk;
    // An override of the total goes into both counts, so they never disagree.
    end.entries_on_disk = layout.total_entries.value_or(std::uint16_t(entries.size()));
    end.total_entries = end.entries_on_disk;
    end.directory_size = layout.directory_size.value_or(std::uint32_t(directory_size));
    end.directory_offset = layout.directory_offset.value_or(std::uint32_t(out.directory_start - base));
    end.comment_length = layout.comment_length.value_or(std::uint16_t(layout.comment.size()));
    end.comment = layout.comment;
    ziprecords::append(z, end);
    return out;
}

std::string scratch_dir() {
    // Seeded once per process; each call draws the next number for a new name.
    static std::mt19937_64 rng{std::random_device{}()};
    auto p = std::filesystem::temp_directory_path() / ("vespunar_test_" + std::to_string(rng()));
    std::filesystem::create_directories(p);
    cleanup.dirs.push_back(p);
    return p.string();
}

std::string write_temp(const std::string& name, const std::string& bytes) {
    // Created on the first call and shared by all later ones, so writing the same name again
    // replaces the earlier file.
    static std::string dir = scratch_dir();
    std::string path = (std::filesystem::path(dir) / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace fixture

#include "engine/run.h"
#include "tests/support/recording_host.h"

namespace fixture {

int run_engine(const std::string& archive, const RunArgs& args) {
    // Clears what an earlier run recorded, or its memory reports would turn this result into -1.
    recording::reset();
    std::vector<const char*> names;
    // These pointers borrow from the strings in `args`, which outlive the run.
    for (const auto& n : args.names) names.push_back(n.c_str());
    const engine::RunRequest request{
        .archive = archive.c_str(),
        .display = args.display != 0,
        .test = args.test != 0,
        .list_format = std::int16_t(args.list_format),
        .comment_only = args.comment_only != 0,
        .recreate_dirs = args.recreate_dirs != 0,
        .overwrite_all = args.overwrite_all != 0,
        .translate_crlf = args.translate_crlf != 0,
        .names = names,
    };
    int result = engine::run(request, recording::host());
    return recording::state().no_memory_reports > 0 ? -1 : result;
}

}  // namespace fixture
