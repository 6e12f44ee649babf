// Builds archives byte by byte for the directory, listing and input tests, with every field of
// the central headers and the end record open to being set wrong on purpose.
//
// The extraction tests have a builder of their own (extraction_zip_builder.h): what they set
// wrong is in the local headers instead (names, methods, descriptors, offsets). Both lay out
// their records through zip_records.h; they stay two because their defaults differ (the time,
// and here no extra field in the local header), and the archives of the tests written against
// each must stay byte for byte what they are.
#pragma once

// Tests name only the fields a case is about; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct Entry {
    std::string name;
    std::string data;                      // written stored unless `packed` is given
    std::optional<std::string> packed;     // the compressed bytes as written
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint8_t made_by_host = 0;
    std::uint8_t needed_version = 20;
    std::uint16_t mod_time = 0x6B5E;       // 13:26:60 -> 13:26
    std::uint16_t mod_date = 0x5A2F;       // 2025-01-15
    std::optional<std::uint32_t> crc;      // recorded CRC when not the true one
    std::optional<std::uint32_t> size;     // recorded size when not data.size()
    std::optional<std::uint32_t> compressed_size;
    std::string extra;
    std::string comment;
    std::optional<std::uint16_t> name_length;  // recorded lengths when wrong
    std::optional<std::uint16_t> extra_length;
    std::optional<std::uint16_t> comment_length;
};

struct Layout {
    std::string prefix;                         // bytes before the archive
    std::string comment;                        // the archive comment
    std::uint16_t this_disk = 0;
    std::uint16_t directory_disk = 0;
    std::optional<std::uint16_t> total_entries; // when not the number of entries
    std::optional<std::uint32_t> directory_size;    // when not the true one
    std::optional<std::uint32_t> directory_offset;  // when not the true one (from archive start)
    std::optional<std::uint16_t> comment_length;
    std::string after_directory;                // bytes between the directory and the end record
};

struct Built {
    std::string bytes;
    std::size_t directory_start = 0;  // file offset of the first central header
    std::size_t end_record_start = 0;  // file offset of the end signature
};

Built build(const std::vector<Entry>& entries, const Layout& layout = {});

std::uint32_t crc_of(const std::string& bytes);

// A fresh, empty directory for one test, removed at exit; and file helpers.
std::string scratch_dir();
std::string write_temp(const std::string& name, const std::string& bytes);
std::string read_whole(const std::string& path);

}  // namespace fixture

namespace fixture {

// One whole engine run (set-up, process, teardown) on `archive`, with the recording host reset
// first. Returns the run's result, or -1 when set-up refused (no memory).
struct RunArgs {
    int display = 0, test = 0, list_format = 0, comment_only = 0;
    int recreate_dirs = 1, overwrite_all = 0, translate_crlf = 0;
    std::vector<std::string> names;  // none: every member
};
int run_engine(const std::string& archive, const RunArgs& args = {});
inline int list_archive(const std::string& archive, int format = 2) {
    RunArgs a;
    a.list_format = format;
    return run_engine(archive, a);
}

}  // namespace fixture
