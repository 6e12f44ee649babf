#include "tests/engine/extraction_zip_builder.h"

#include <fstream>
#include <iterator>

namespace ziptest {

namespace {

void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

}  // namespace

std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

std::string build_zip(const std::vector<Member>& members, const Options& options) {
    std::string out = options.prefix;
    std::vector<std::uint32_t> offsets;
    for (const Member& m : members) {
        offsets.push_back(std::uint32_t(out.size() - options.prefix.size()));
        if (m.omit_local) continue;
        const std::string& stored = m.compressed ? *m.compressed : m.data;
        std::uint32_t crc = m.crc ? *m.crc : crc32_of(m.data);
        std::uint16_t flags = std::uint16_t(m.flags | (m.data_descriptor ? 8 : 0));
        const std::string& lname = m.local_name ? *m.local_name : m.name;
        out += "PK\x03\x04";
        out += char(m.needed_version);
        out += char(m.needed_host);
        put16(out, flags);
        put16(out, m.local_method ? *m.local_method : m.method);
        put16(out, m.mod_time);
        put16(out, m.mod_date);
        put32(out, m.data_descriptor ? 0 : crc);
        std::uint32_t compressed_size =
            m.recorded_compressed_size ? *m.recorded_compressed_size : std::uint32_t(stored.size());
        put32(out, m.data_descriptor ? 0 : compressed_size);
        put32(out, m.data_descriptor ? 0 : std::uint32_t(m.data.size()));
        put16(out, std::uint32_t(lname.size()));
        put16(out, std::uint32_t(m.extra.size()));
        out += lname;
        out += m.extra;
        out += stored;
        if (m.data_descriptor) {
            out += "PK\x07\x08";
            put32(out, crc);
            put32(out, std::uint32_t(stored.size()));
            put32(out, std::uint32_t(m.data.size()));
        }
    }
    std::uint32_t directory_offset = std::uint32_t(out.size() - options.prefix.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        const std::string& stored = m.compressed ? *m.compressed : m.data;
        std::uint32_t crc = m.crc ? *m.crc : crc32_of(m.data);
        out += int(i) == options.bad_central_signature_at ? std::string("PK\x01\x03", 4)
                                                           : std::string("PK\x01\x02", 4);
        out += char(20);
        out += char(m.made_by_host);
        out += char(m.needed_version);
        out += char(m.needed_host);
        put16(out, std::uint16_t(m.flags | (m.data_descriptor ? 8 : 0)));
        put16(out, m.method);
        put16(out, m.mod_time);
        put16(out, m.mod_date);
        put32(out, crc);
        put32(out, m.recorded_compressed_size ? *m.recorded_compressed_size : std::uint32_t(stored.size()));
        put32(out, std::uint32_t(m.data.size()));
        put16(out, std::uint32_t(m.name.size()));
        put16(out, std::uint32_t(m.extra.size()));
        put16(out, std::uint32_t(m.comment.size()));
        put16(out, 0);
        put16(out, 0);
        put32(out, m.external_attributes);
        put32(out, m.header_offset ? *m.header_offset : offsets[i]);
        out += m.name;
        out += m.extra;
        out += m.comment;
    }
    std::uint32_t directory_size =
        std::uint32_t(out.size() - options.prefix.size()) - directory_offset;
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(members.size()));
    put16(out, std::uint32_t(members.size()));
    put32(out, directory_size);
    put32(out, directory_offset);
    put16(out, std::uint32_t(options.comment.size()));
    out += options.comment;
    return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace ziptest
