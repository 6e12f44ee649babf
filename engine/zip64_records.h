// The two records a Zip64 archive adds in front of the end-of-central-directory record: the
// Zip64 end record (the directory's 64-bit count, size and offset) and, just before the end
// record, its locator (where the Zip64 end record lies). An archive whose counts, sizes or
// offsets fit their 16- and 32-bit fields may carry them too; the values in the end record are
// then either the same or the markers 0xFFFF / 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndRecordSize = 56;  // without its extensible data

struct Zip64Locator {
    std::uint32_t record_disk = 0;    // disk holding the Zip64 end record
    std::uint64_t record_offset = 0;  // its offset, counted from the start of the archive
    std::uint32_t total_disks = 0;
};

struct Zip64EndRecord {
    std::uint64_t record_size = 0;  // bytes after this field (44, more with extensible data)
    std::uint8_t version_made = 0;
    std::uint8_t made_by_host = 0;
    std::uint8_t needed_version = 0;
    std::uint32_t this_disk = 0;
    std::uint32_t directory_disk = 0;
    std::uint64_t entries_this_disk = 0;
    std::uint64_t total_entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
};

// Parse the 20 bytes of a locator / the first 56 bytes of a Zip64 end record. False when the
// signature is not there (the bytes are then something else: no Zip64 record in this archive,
// or not at this place).
[[nodiscard]] bool parse_zip64_locator(std::span<const std::uint8_t, kZip64LocatorSize> bytes,
                                       Zip64Locator& out);
[[nodiscard]] bool parse_zip64_end_record(std::span<const std::uint8_t, kZip64EndRecordSize> bytes,
                                          Zip64EndRecord& out);

}  // namespace engine
