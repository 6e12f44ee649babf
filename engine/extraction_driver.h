// The extraction driver: walks the central directory in batches and hands each wanted member to
// decode_member. Serves the extract, display and test runs.
//
// First pass: up to 64 central headers are read and the wanted members that can be decoded are
// kept as MemberInfo. Second pass: for each kept member the local header is read, the output
// file settled (extract runs: name mapping, the replace question) and the member decoded. The
// input position is saved before the second pass and put back after it, so that collecting
// continues right after the last central header read.
#pragma once

#include <cstdint>

#include "engine/engine_entry.h"

namespace engine {

inline constexpr int kBatchSize = 64;

// What the second pass keeps of a central header.
struct MemberInfo {
    std::uint16_t fat_attributes;   // attribute word the extracted file gets
    std::int16_t host;              // host system that made the member (10: anything above 10)
    std::uint64_t header_offset;    // of the local header, from the start of the archive
    std::uint64_t compressed_size;  // from the central header (Zip64 extra field applied)
    std::uint32_t crc;              // from the central header
    std::uint64_t size;             // uncompressed size, from the central header
    std::uint16_t method;           // compression method, from the central header
    bool encrypted;                 // bit 0 of the central flags
    // The central name, as listed and selected: the name the member is extracted under.
    char name[kMemberNameSize];
    bool name_utf8;                 // how name's bytes are to be read
    bool name_from_unicode_path;    // name is the central Unicode path block's
    bool has_mod_time;              // the central extra field gives mod_time
    UtcTime mod_time;               // the modification time it gives
};

// Reads the local header of the member at the input position into local_header, its name into
// member_name and its extra field (Zip64 sizes applied, and for a data descriptor the central
// values in `slot`; *local_unicode_path tells whether a Unicode path block gave the name).
// Returns 0 when the member can be decoded; otherwise 1, after the message, with *result raised
// by what the member costs.
[[nodiscard]] int read_local_header(Run& run, const MemberInfo& slot, bool* local_unicode_path, int* result);

// Input positioned at the first central header. Returns the run's result code.
[[nodiscard]] int extract_members(Run& run);

}  // namespace engine
