// The extra field of a central or local header: a run of blocks, each a 2-byte tag, a 2-byte
// data length and the data. This unit reads the blocks today's writers put there and that
// change what the engine does with a member:
//
//   0x0001  Zip64 extended information: the 64-bit sizes, offset and disk that replace header
//           fields stored as 0xFFFFFFFF (0xFFFF for the disk)
//   0x000A  NTFS times (100 ns units since 1601, UTC)
//   0x5455  extended timestamp (seconds since 1970, UTC)
//   0x6375  Unicode comment (UTF-8), tied to the header's comment by its CRC-32
//   0x7075  Unicode path (UTF-8), tied to the header's name by its CRC-32
//   0x9901  AES encryption: vendor version, key strength and the real compression method
//
// Every other block is passed over. Nothing here reads the archive: the caller hands over the
// field's bytes and what the header already said, and gets plain values back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

inline constexpr std::uint16_t kTagZip64 = 0x0001;
inline constexpr std::uint16_t kTagNtfs = 0x000A;
inline constexpr std::uint16_t kTagExtendedTime = 0x5455;
inline constexpr std::uint16_t kTagUnicodeComment = 0x6375;
inline constexpr std::uint16_t kTagUnicodePath = 0x7075;
inline constexpr std::uint16_t kTagAes = 0x9901;

// A header field stored as this value has its real value in the Zip64 block.
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFFu;

// Which header the field belongs to. The two carry the Zip64 block in different forms.
enum class HeaderKind { central, local };

// What the header itself holds, as stored; the Zip64 block is read against it.
struct HeaderValues {
    std::uint32_t size = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t header_offset = 0;  // central headers only
    std::uint16_t disk_start = 0;     // central headers only
};

// Part of the field's bytes: [offset, offset + length). Meaningful only together with the very
// bytes that were parsed, and only while they live.
struct FieldText {
    bool present = false;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    std::string_view in(std::span<const std::uint8_t> field) const {
        return {reinterpret_cast<const char*>(field.data()) + offset, length};
    }
};

// A point in time, UTC: seconds since 1970-01-01 00:00:00 and the fraction below them.
struct UtcTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 .. 999,999,999
};

inline constexpr std::uint16_t kAesVendorAe1 = 1;  // the CRC is stored and checked
inline constexpr std::uint16_t kAesVendorAe2 = 2;  // the CRC is not stored (0); the MAC alone checks

struct AesInfo {
    std::uint16_t vendor_version = 0;  // kAesVendorAe1 or kAesVendorAe2
    std::uint8_t strength = 0;         // 1: 128-bit key, 2: 192-bit, 3: 256-bit
    std::uint16_t real_method = 0;     // the compression method of the decrypted data
};

// Result of parsing, worst first wins in `status`:
inline constexpr int kExtraOk = 0;
inline constexpr int kExtraMalformed = 1;   // a block runs past the field's end; blocks after it are lost
inline constexpr int kExtraZip64Short = 2;  // the header asks for Zip64 values the block does not hold

struct ExtraFields {
    int status = kExtraOk;

    // The header's values with the Zip64 block applied: a field stored as the marker takes the
    // block's value; every other field keeps the header's. zip64 tells whether a block was there.
    bool zip64 = false;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t header_offset = 0;
    std::uint32_t disk_start = 0;

    // The name and the member comment in UTF-8, present only when their CRC-32 ties them to the
    // header's own bytes (a block left behind by a tool that renamed the member is ignored).
    FieldText unicode_name;
    FieldText unicode_comment;  // see unicode_comment_matches: the comment follows the field
    std::uint32_t unicode_comment_crc = 0;

    // Modification time from the NTFS block, else from the extended timestamp block.
    bool has_mod_time = false;
    UtcTime mod_time;

    bool aes = false;
    AesInfo aes_info;
};

// Parses `field` (the whole extra field of one header) of a header of `kind` whose stored
// values are `header` and whose name is `name` (the bytes the header holds, used to check a
// Unicode path block). Never reads outside `field`. The result's status says whether something
// was wrong; the values found before the fault are still given.
[[nodiscard]] ExtraFields parse_extra_fields(std::span<const std::uint8_t> field, HeaderKind kind,
                                             const HeaderValues& header, std::string_view name);

// True when the parsed Unicode comment belongs to `comment` (the header's comment bytes, which
// are read after the extra field).
[[nodiscard]] bool unicode_comment_matches(const ExtraFields& fields, std::string_view comment);

}  // namespace engine
