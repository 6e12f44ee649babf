// The ZIP helpers of the Shrink and Reduce tests; see shrink_zip.h.
#include "tests/decoders/shrink_zip.h"

#include <fstream>
#include <iterator>

#include "tests/engine/zip_records.h"
#include "tests/support/reference_crc32.h"

namespace shrink_test {

namespace {

// Takes the first member out of a ZIP archive, builds archives of one member, and moves whole
// files to and from memory. Reading relies on the local header alone and does not consult the
// central directory. Building writes the local header, the data, the central header and the end
// record in that order, since the later records hold offsets and sizes of what came before.
constexpr std::uint32_t kLocalSignature = 0x04034b50;

// Offsets inside a local header.
constexpr std::size_t kLhVersion = 4, kLhFlags = 6, kLhMethod = 8, kLhTime = 10, kLhDate = 12,
                      kLhCrc = 14, kLhCompressed = 18, kLhSize = 22, kLhNameLength = 26,
                      kLhExtraLength = 28, kLhFixed = 30;

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
// Each half is widened before the shift, so the top bit cannot overflow a signed int. The bytes 50
// 4b 03 04 give 0x04034b50; the caller makes sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }

}  // namespace

// A file that cannot be opened gives nullopt, an empty one an empty vector.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::optional<ZipMember> first_local_member(std::span<const std::uint8_t> archive) {
    // The size test must come first: it keeps the signature and the fixed fields within the
    // archive.
    if (archive.size() < kLhFixed || le32(archive.data()) != kLocalSignature) return std::nullopt;
    const std::uint8_t* p = archive.data();
    ZipMember m{};
    m.header.needed_version = p[kLhVersion];
    m.header.needed_host = p[kLhVersion + 1];
    m.header.flags = le16(p + kLhFlags);
    m.header.method = le16(p + kLhMethod);
    m.header.mod_time = le16(p + kLhTime);
    m.header.mod_date = le16(p + kLhDate);
    m.header.crc = le32(p + kLhCrc);
    m.header.compressed_size = le32(p + kLhCompressed);
    m.header.size = le32(p + kLhSize);
    m.header.name_length = le16(p + kLhNameLength);
    m.header.extra_length = le16(p + kLhExtraLength);
    const std::size_t data_at = kLhFixed + m.header.name_length + m.header.extra_length;
    // This covers the name and the extra field as well as the data, so both copies below stay
    // inside the archive.
    if (archive.size() < data_at + m.header.compressed_size) return std::nullopt;
    m.name.assign(reinterpret_cast<const char*>(p + kLhFixed), m.header.name_length);
    m.compressed.assign(p + data_at, p + data_at + m.header.compressed_size);
    return m;
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data) { return test_support::reference_crc32(data); }

// The compressed bytes go in as given and must already be in the method's format; the CRC and the
// full size come from the original. The casts keep 32 bits of each size and 16 of the name's
// length, so larger values do not fit.
std::vector<std::uint8_t> one_member_zip(const std::string& name, std::uint16_t method,
                                         std::span<const std::uint8_t> compressed,
                                         std::span<const std::uint8_t> original) {
    ziprecords::MemberFields fields;
    fields.needed_version = 10;
    fields.method = method;
    // Hours start at bit 11: 12 << 11.
    fields.mod_time = 0x6000;  // 12:00
    // Years count from 1980: 45 << 9 | 1 << 5 | 1.
    fields.mod_date = 0x5A21;  // 2025-01-01
    fields.crc = crc32_of(original);
    fields.compressed_size = std::uint32_t(compressed.size());
    fields.size = std::uint32_t(original.size());

    std::vector<std::uint8_t> out;
    ziprecords::LocalHeader local;
    local.fields = fields;
    local.name = name;
    ziprecords::append(out, local);
    out.insert(out.end(), compressed.begin(), compressed.end());

    // Taken before the central header is appended, so it is the directory's offset; the size below
    // is measured after. With a 5-byte name and 20 bytes of data it is 30 + 5 + 20 = 55.
    const std::uint32_t central_at = std::uint32_t(out.size());
    ziprecords::CentralHeader central;
    central.made_by_version = 10;
    central.fields = fields;
    central.name_length = std::uint16_t(name.size());
    central.name = name;
    ziprecords::append(out, central);

    ziprecords::EndRecord end;
    end.entries_on_disk = end.total_entries = 1;
    end.directory_size = std::uint32_t(out.size()) - central_at;
    end.directory_offset = central_at;
    ziprecords::append(out, end);
    return out;
}

}  // namespace shrink_test
