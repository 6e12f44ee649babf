/*
 * Turns a list of member descriptions into the bytes of one archive, held in a single string. A
 * first pass appends local headers and data and notes where each member began; a second appends
 * the central directory from the same descriptions and those offsets; the end record closes it.
 * Both passes take their fields from one helper, so the two headers agree unless a member asks for
 * a difference. Offsets count from the end of the prefix.
 */
#include "tests/engine/extraction_zip_builder.h"

#include <fstream>
#include <iterator>

#include "tests/engine/zip_records.h"
#include "tests/support/reference_crc32.h"

namespace ziptest {

Member stored(const std::string& name, const std::string& data) {
    Member m;
    m.name = name;
    m.data = data;
    return m;
}

std::uint32_t crc32_of(const std::string& bytes) {
    return test_support::reference_crc32(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// As the central header records the member; the local header may say otherwise.
ziprecords::MemberFields central_fields(const Member& m) {
    const std::string& stored = m.compressed ? *m.compressed : m.data;
    ziprecords::MemberFields f;
    f.needed_version = m.needed_version;
    f.needed_host = m.needed_host;
    f.flags = std::uint16_t(m.flags | (m.data_descriptor ? 8 : 0));
    f.method = m.method;
    f.mod_time = m.mod_time;
    f.mod_date = m.mod_date;
    // The CRC covers the uncompressed bytes, even when other bytes are stored for the member.
    f.crc = m.crc ? *m.crc : crc32_of(m.data);
    // An override changes the recorded number only; the bytes written after the local header stay
    // the same.
    f.compressed_size = m.recorded_compressed_size ? *m.recorded_compressed_size : std::uint32_t(stored.size());
    f.size = m.recorded_size ? *m.recorded_size : std::uint32_t(m.data.size());
    return f;
}

}  // namespace

std::string build_zip(const std::vector<Member>& members, const Options& options) {
    using ziprecords::put32;
    std::string out = options.prefix;
    std::vector<std::uint32_t> offsets;
    for (const Member& m : members) {
        // Noted before the omit_local check, so offsets[i] still belongs to members[i] in the
        // second pass. With a 100-byte prefix the first member gets 0.
        offsets.push_back(std::uint32_t(out.size() - options.prefix.size()));
        if (m.omit_local) continue;
        const std::string& stored = m.compressed ? *m.compressed : m.data;
        ziprecords::LocalHeader h;
        h.fields = central_fields(m);
        // Kept before the local fields are zeroed, because the descriptor after the data needs it.
        const std::uint32_t crc = h.fields.crc;
        if (m.local_method) h.fields.method = *m.local_method;
        if (m.data_descriptor) h.fields.crc = h.fields.compressed_size = h.fields.size = 0;
        h.name = m.local_name ? *m.local_name : m.name;
        h.extra = m.extra;
        ziprecords::append(out, h);
        out += stored;
        if (m.data_descriptor) {
            out += "PK\x07\x08";
            put32(out, crc);
            // The descriptor carries the real lengths, not the recorded_* overrides, while its CRC
            // does follow an override.
            put32(out, std::uint32_t(stored.size()));
            put32(out, std::uint32_t(m.data.size()));
        }
    }
    std::uint32_t directory_offset = std::uint32_t(out.size() - options.prefix.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        ziprecords::CentralHeader h;
        if (int(i) == options.bad_central_signature_at) h.signature = std::string("PK\x01\x03", 4);
        h.made_by_host = m.made_by_host;
        h.fields = central_fields(m);
        // Lengths are cut to 16 bits, so name, extra field and comment must each stay below 65,536
        // bytes.
        h.name_length = std::uint16_t(m.name.size());
        h.extra_length = std::uint16_t(m.extra.size());
        h.comment_length = std::uint16_t(m.comment.size());
        h.external_attributes = m.external_attributes;
        h.header_offset = m.header_offset ? *m.header_offset : offsets[i];
        h.name = m.name;
        h.extra = m.extra;
        h.comment = m.comment;
        ziprecords::append(out, h);
    }
    ziprecords::EndRecord end;
    end.entries_on_disk = std::uint16_t(members.size());
    end.total_entries = std::uint16_t(members.size());
    // Both terms leave out the prefix: with a 10-byte prefix, a directory from byte 110 to 210 has
    // offset 100 and size 100.
    end.directory_size = std::uint32_t(out.size() - options.prefix.size()) - directory_offset;
    end.directory_offset = directory_offset;
    end.comment_length = std::uint16_t(options.comment.size());
    end.comment = options.comment;
    ziprecords::append(out, end);
    return out;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state, so it ends here as false too.
    return bool(f);
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace ziptest
