// The three ZIP records as the test archive builders write them, every field given by the caller:
// the builders differ in which fields a test may set wrong, not in how a record is laid out, so
// all of them lay their records out here. `Bytes` is std::string or std::vector<std::uint8_t>,
// whichever the builder hands out.
#pragma once

#include <cstdint>
#include <string>

namespace ziprecords {

// Little-endian, as every number in an archive.
template <class Bytes>
void put16(Bytes& s, std::uint32_t v) {
    s.push_back(typename Bytes::value_type(v & 0xFF));
    s.push_back(typename Bytes::value_type((v >> 8) & 0xFF));
}
template <class Bytes>
void put32(Bytes& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

template <class Bytes>
void put_bytes(Bytes& s, const std::string& bytes) {
    s.insert(s.end(), bytes.begin(), bytes.end());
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

template <class Bytes>
void append(Bytes& out, const MemberFields& f) {
    out.push_back(typename Bytes::value_type(f.needed_version));
    out.push_back(typename Bytes::value_type(f.needed_host));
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
template <class Bytes>
void append(Bytes& out, const LocalHeader& h) {
    put_bytes(out, std::string("PK\3\4", 4));
    append(out, h.fields);
    put16(out, std::uint32_t(h.name.size()));
    put16(out, std::uint32_t(h.extra.size()));
    put_bytes(out, h.name);
    put_bytes(out, h.extra);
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

template <class Bytes>
void append(Bytes& out, const CentralHeader& h) {
    put_bytes(out, h.signature);
    out.push_back(typename Bytes::value_type(h.made_by_version));
    out.push_back(typename Bytes::value_type(h.made_by_host));
    append(out, h.fields);
    put16(out, h.name_length);
    put16(out, h.extra_length);
    put16(out, h.comment_length);
    put16(out, h.disk);
    put16(out, h.internal_attributes);
    put32(out, h.external_attributes);
    put32(out, h.header_offset);
    put_bytes(out, h.name);
    put_bytes(out, h.extra);
    put_bytes(out, h.comment);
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

template <class Bytes>
void append(Bytes& out, const EndRecord& e) {
    put_bytes(out, std::string("PK\5\6", 4));
    put16(out, e.this_disk);
    put16(out, e.directory_disk);
    put16(out, e.entries_on_disk);
    put16(out, e.total_entries);
    put32(out, e.directory_size);
    put32(out, e.directory_offset);
    put16(out, e.comment_length);
    put_bytes(out, e.comment);
}

// An archive of one member at offset 0 whose data is `data` as stored, the name and extra field
// the same in both headers.
template <class Bytes, class Data>
Bytes one_member_archive(const MemberFields& f, const std::string& name, const std::string& extra,
                         const Data& data) {
    Bytes zip;
    append(zip, LocalHeader{f, name, extra});
    zip.insert(zip.end(), data.begin(), data.end());
    const std::uint32_t directory = std::uint32_t(zip.size());
    CentralHeader ch;
    ch.fields = f;
    ch.name = name;
    ch.name_length = std::uint16_t(name.size());
    ch.extra = extra;
    ch.extra_length = std::uint16_t(extra.size());
    append(zip, ch);
    EndRecord e;
    e.entries_on_disk = e.total_entries = 1;
    e.directory_offset = directory;
    e.directory_size = std::uint32_t(zip.size() - directory);
    append(zip, e);
    return zip;
}

}  // namespace ziprecords
