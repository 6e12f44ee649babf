// The three ZIP records as the test archive builders write them, every field given by the caller:
// the builders differ in which fields a test may set wrong, not in how a record is laid out, so
// both lay their records out here.
#pragma once

#include <cstdint>
#include <string>

namespace ziprecords {

// Little-endian, as every number in an archive.
inline void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The fields both headers carry, in the same order, from the version needed to the size.
struct MemberFields {
    std::uint8_t needed_version = 20;
    std::uint8_t needed_host = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t mod_time = 0;
    std::uint16_t mod_date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
};

inline void append(std::string& out, const MemberFields& f) {
    out += char(f.needed_version);
    out += char(f.needed_host);
    put16(out, f.flags);
    put16(out, f.method);
    put16(out, f.mod_time);
    put16(out, f.mod_date);
    put32(out, f.crc);
    put32(out, f.compressed_size);
    put32(out, f.size);
}

struct LocalHeader {
    MemberFields fields;
    std::string name;
    std::string extra;
};

// The header with its name and extra field; the member's data is the caller's to add.
inline void append(std::string& out, const LocalHeader& h) {
    out += std::string("PK\3\4", 4);
    append(out, h.fields);
    put16(out, std::uint32_t(h.name.size()));
    put16(out, std::uint32_t(h.extra.size()));
    out += h.name;
    out += h.extra;
}

struct CentralHeader {
    std::string signature = std::string("PK\1\2", 4);
    std::uint8_t made_by_version = 20;
    std::uint8_t made_by_host = 0;
    MemberFields fields;
    // The recorded lengths, which a builder may set apart from the strings written.
    std::uint16_t name_length = 0;
    std::uint16_t extra_length = 0;
    std::uint16_t comment_length = 0;
    std::uint16_t disk = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t header_offset = 0;
    std::string name;
    std::string extra;
    std::string comment;
};

inline void append(std::string& out, const CentralHeader& h) {
    out += h.signature;
    out += char(h.made_by_version);
    out += char(h.made_by_host);
    append(out, h.fields);
    put16(out, h.name_length);
    put16(out, h.extra_length);
    put16(out, h.comment_length);
    put16(out, h.disk);
    put16(out, h.internal_attributes);
    put32(out, h.external_attributes);
    put32(out, h.header_offset);
    out += h.name;
    out += h.extra;
    out += h.comment;
}

struct EndRecord {
    std::uint16_t this_disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    std::uint16_t comment_length = 0;  // recorded, may differ from the comment written
    std::string comment;
};

inline void append(std::string& out, const EndRecord& e) {
    out += std::string("PK\5\6", 4);
    put16(out, e.this_disk);
    put16(out, e.directory_disk);
    put16(out, e.entries_on_disk);
    put16(out, e.total_entries);
    put32(out, e.directory_size);
    put32(out, e.directory_offset);
    put16(out, e.comment_length);
    out += e.comment;
}

}  // namespace ziprecords
