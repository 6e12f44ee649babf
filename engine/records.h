// Records of the ZIP format that more than one unit reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// A local header, read at header_offset + archive_shift: 30 bytes, then the name and the extra
// field. The extraction driver fills `local_header` for the member being decoded; the member
// decoding and the decoders read it (method, flags, sizes, crc, time and date).
struct LocalHeader {
    std::uint8_t needed_version;
    std::uint8_t needed_host;
    std::uint16_t flags;            // bit 1, bit 2: Implode variants; bit 3: data descriptor
    std::uint16_t method;
    std::uint16_t mod_time;         // DOS time as stored
    std::uint16_t mod_date;         // DOS date as stored
    std::uint32_t crc;              // the central one when bit 3 is set
    // 64-bit once a Zip64 extra field has given the values the 32-bit fields could not hold.
    std::uint64_t compressed_size;  // the central one when bit 3 is set
    std::uint64_t size;             // uncompressed size; the central one when bit 3 is set and this is 0
    std::uint16_t name_length;
    std::uint16_t extra_length;
};

// Offsets inside a local header, counted from its signature.
inline constexpr std::size_t kLhNeededVersion = 4;
inline constexpr std::size_t kLhNeededHost = 5;
inline constexpr std::size_t kLhFlags = 6;
inline constexpr std::size_t kLhMethod = 8;
inline constexpr std::size_t kLhModTime = 10;
inline constexpr std::size_t kLhModDate = 12;
inline constexpr std::size_t kLhCrc = 14;
inline constexpr std::size_t kLhCompressedSize = 18;
inline constexpr std::size_t kLhSize = 22;
inline constexpr std::size_t kLhNameLength = 26;
inline constexpr std::size_t kLhExtraLength = 28;
inline constexpr std::size_t kLocalHeaderSize = 30;
static_assert(kLhExtraLength + 2 == kLocalHeaderSize, "the name follows the last field");

// The end-of-central-directory record: 22 bytes, then the archive comment.
inline constexpr std::size_t kEndRecordSize = 22;
// The fields are wide enough for the values of a Zip64 end record, which replace the record's
// own when the archive has one.
// Offsets inside it, counted from its signature.
inline constexpr std::size_t kEndThisDisk = 4;
inline constexpr std::size_t kEndDirectoryDisk = 6;
inline constexpr std::size_t kEndEntriesThisDisk = 8;
inline constexpr std::size_t kEndTotalEntries = 10;
inline constexpr std::size_t kEndDirectorySize = 12;
inline constexpr std::size_t kEndDirectoryOffset = 16;
inline constexpr std::size_t kEndCommentLength = 20;
static_assert(kEndCommentLength + 2 == kEndRecordSize, "the comment follows the last field");
struct EndRecord {
    std::uint32_t this_disk;
    std::uint32_t directory_disk;
    std::uint64_t entries_this_disk;  // read, not used
    std::uint64_t total_entries;
    std::uint64_t directory_size;
    std::uint64_t directory_offset;
    std::uint16_t comment_length;
    bool zip64;                       // the values come from a Zip64 end record
};

// A central header: 46 bytes (4 of them the signature the caller has matched), then the name,
// the extra field and the member comment.
inline constexpr std::size_t kCentralHeaderSize = 46;
// Offsets inside it, counted from its signature.
inline constexpr std::size_t kCdVersionMade = 4;
inline constexpr std::size_t kCdMadeByHost = 5;
inline constexpr std::size_t kCdNeededVersion = 6;
inline constexpr std::size_t kCdNeededHost = 7;
inline constexpr std::size_t kCdFlags = 8;
inline constexpr std::size_t kCdMethod = 10;
inline constexpr std::size_t kCdModTime = 12;
inline constexpr std::size_t kCdModDate = 14;
inline constexpr std::size_t kCdCrc = 16;
inline constexpr std::size_t kCdCompressedSize = 20;
inline constexpr std::size_t kCdSize = 24;
inline constexpr std::size_t kCdNameLength = 28;
inline constexpr std::size_t kCdExtraLength = 30;
inline constexpr std::size_t kCdCommentLength = 32;
inline constexpr std::size_t kCdDiskStart = 34;
inline constexpr std::size_t kCdInternalAttributes = 36;
inline constexpr std::size_t kCdExternalAttributes = 38;
inline constexpr std::size_t kCdHeaderOffset = 42;
static_assert(kCdHeaderOffset + 4 == kCentralHeaderSize, "the name follows the last field");
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagPatchedData = 0x0020;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;  // name and comment are UTF-8, not 437
struct CentralHeader {
    std::uint8_t version_made;
    std::uint8_t made_by_host;
    std::uint8_t needed_version;  // tens and units: 20 means 2.0
    std::uint8_t needed_host;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t mod_time;
    std::uint16_t mod_date;
    std::uint32_t crc;
    // The sizes, offset and disk with the Zip64 extra field applied (interpret_central_extra).
    std::uint64_t compressed_size;
    std::uint64_t size;
    std::uint16_t name_length;
    std::uint16_t extra_length;
    std::uint16_t comment_length;
    std::uint32_t disk_start;           // read, not used
    std::uint16_t internal_attributes;  // read, not used
    std::uint32_t external_attributes;
    std::uint64_t header_offset;
    // Derived when the header is read:
    std::int16_t host;          // made_by_host, kHostOther for anything above it
    std::int16_t method_index;  // method, kMethodOther for anything above it
};

inline constexpr std::int16_t kHostOther = 10;
inline constexpr std::int16_t kMethodOther = 10;  // the listing names methods 0 .. 9

inline bool name_is_utf8(const CentralHeader& h) { return (h.flags & kFlagUtf8Name) != 0; }

// Little-endian field readers over record bytes.
inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// A 64-bit size, offset or count of a Zip64 record, held at 2^60 at most. No file comes near
// that; bounding every larger value keeps its sums with archive_shift inside 64 signed bits, so
// a damaged value fails as a seek past the end of the file does, never as an overflow.
inline constexpr std::uint64_t kLargestRecordedValue = std::uint64_t(1) << 60;
inline std::uint64_t le64_bounded(const std::uint8_t* p) {
    std::uint64_t v = std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
    return v < kLargestRecordedValue ? v : kLargestRecordedValue;
}

}  // namespace engine
