// Zip64 end record and locator; see zip64_records.h.
#include "engine/zip64_records.h"

#include "engine/records.h"

namespace engine {

namespace {

// Written out piece by piece like the engine's other signatures, so that a self-extracting
// program that holds this code never shows one whole to a search.
bool signature_at(const std::uint8_t* p, std::uint8_t third, std::uint8_t fourth) {
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == third && p[3] == fourth;
}

}  // namespace

bool parse_zip64_locator(std::span<const std::uint8_t, kZip64LocatorSize> bytes, Zip64Locator& out) {
    const std::uint8_t* b = bytes.data();
    if (!signature_at(b, 6, 7)) return false;
    out.record_disk = le32(b + 4);
    out.record_offset = le64_bounded(b + 8);
    out.total_disks = le32(b + 16);
    return true;
}

bool parse_zip64_end_record(std::span<const std::uint8_t, kZip64EndRecordSize> bytes,
                            Zip64EndRecord& out) {
    const std::uint8_t* b = bytes.data();
    if (!signature_at(b, 6, 6)) return false;
    out.record_size = le64_bounded(b + 4);
    out.version_made = b[12];
    out.made_by_host = b[13];
    out.needed_version = b[14];
    out.this_disk = le32(b + 16);
    out.directory_disk = le32(b + 20);
    out.entries_this_disk = le64_bounded(b + 24);
    out.total_entries = le64_bounded(b + 32);
    out.directory_size = le64_bounded(b + 40);
    out.directory_offset = le64_bounded(b + 48);
    return true;
}

}  // namespace engine
