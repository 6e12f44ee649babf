#include "tests/engine/archive_builder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/crc32.h"

namespace fixture {

namespace {
void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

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

std::uint32_t crc_of(const std::string& bytes) {
    return ~engine::crc32_update_bytewise(engine::kCrcPreset,
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
}

Built build(const std::vector<Entry>& entries, const Layout& layout) {
    Built out;
    std::string& z = out.bytes;
    z = layout.prefix;
    const std::size_t base = z.size();
    std::vector<std::uint32_t> offsets;
    for (const Entry& e : entries) {
        const std::string& packed = e.packed ? *e.packed : e.data;
        offsets.push_back(std::uint32_t(z.size() - base));
        z += std::string("PK\3\4", 4);
        z += char(e.needed_version);
        z += char(0);
        put16(z, e.flags);
        put16(z, e.method);
        put16(z, e.mod_time);
        put16(z, e.mod_date);
        put32(z, e.crc.value_or(crc_of(e.data)));
        put32(z, e.compressed_size.value_or(std::uint32_t(packed.size())));
        put32(z, e.size.value_or(std::uint32_t(e.data.size())));
        put16(z, std::uint32_t(e.name.size()));
        put16(z, 0);
        z += e.name;
        z += packed;
    }
    out.directory_start = z.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string& packed = e.packed ? *e.packed : e.data;
        z += std::string("PK\1\2", 4);
        z += char(20);
        z += char(e.made_by_host);
        z += char(e.needed_version);
        z += char(0);
        put16(z, e.flags);
        put16(z, e.method);
        put16(z, e.mod_time);
        put16(z, e.mod_date);
        put32(z, e.crc.value_or(crc_of(e.data)));
        put32(z, e.compressed_size.value_or(std::uint32_t(packed.size())));
        put32(z, e.size.value_or(std::uint32_t(e.data.size())));
        put16(z, e.name_length.value_or(std::uint16_t(e.name.size())));
        put16(z, e.extra_length.value_or(std::uint16_t(e.extra.size())));
        put16(z, e.comment_length.value_or(std::uint16_t(e.comment.size())));
        put16(z, 0);
        put16(z, 0);
        put32(z, 0x20);
        put32(z, offsets[i]);
        z += e.name;
        z += e.extra;
        z += e.comment;
    }
    const std::size_t directory_size = z.size() - out.directory_start;
    z += layout.after_directory;
    out.end_record_start = z.size();
    z += std::string("PK\5\6", 4);
    put16(z, layout.this_disk);
    put16(z, layout.directory_disk);
    put16(z, layout.total_entries.value_or(std::uint16_t(entries.size())));
    put16(z, layout.total_entries.value_or(std::uint16_t(entries.size())));
    put32(z, layout.directory_size.value_or(std::uint32_t(directory_size)));
    put32(z, layout.directory_offset.value_or(std::uint32_t(out.directory_start - base)));
    put16(z, layout.comment_length.value_or(std::uint16_t(layout.comment.size())));
    z += layout.comment;
    return out;
}

std::string scratch_dir() {
    static std::mt19937_64 rng{std::random_device{}()};
    auto p = std::filesystem::temp_directory_path() / ("vespunar_test_" + std::to_string(rng()));
    std::filesystem::create_directories(p);
    cleanup.dirs.push_back(p);
    return p.string();
}

std::string write_temp(const std::string& name, const std::string& bytes) {
    static std::string dir = scratch_dir();
    std::string path = (std::filesystem::path(dir) / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace fixture

#include "engine/engine_entry.h"
#include "tests/support/recording_host.h"

namespace fixture {

int run_engine(const std::string& archive, const RunArgs& args) {
    recording::reset();
    std::vector<const char*> names;
    for (const auto& n : args.names) names.push_back(n.c_str());
    names.push_back(nullptr);
    int result = -1;
    if (engine::engine_setup(std::int16_t(args.display), std::int16_t(args.test),
                             std::int16_t(args.list_format), 1, std::int16_t(args.comment_only),
                             std::int16_t(args.recreate_dirs), std::int16_t(args.overwrite_all),
                             std::int16_t(args.translate_crlf), args.names.empty() ? 0 : 1,
                             archive.c_str(), names.data()))
        result = engine::engine_process();
    engine::engine_teardown();
    return result;
}

}  // namespace fixture
