// Builds small ZIP archives byte by byte for the extraction tests, including the broken ones:
// every field a test may want wrong can be set by hand. (Why there is a second builder beside
// this one: see archive_builder.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

struct Member {
    std::string name;                       // the central name
    std::optional<std::string> local_name;  // when the local header names it otherwise
    std::string data;                       // the member's bytes
    std::optional<std::string> compressed;  // the stored data bytes when not `data` itself
    std::uint16_t method = 0;
    std::optional<std::uint16_t> local_method;  // when the local header says otherwise
    std::uint16_t flags = 0;                // also in the local header
    std::uint8_t needed_version = 20;
    std::uint8_t needed_host = 0;
    std::uint8_t made_by_host = 0;
    std::uint16_t mod_time = 0x7A3C;        // 15:17:56
    std::uint16_t mod_date = 0x5A2F;        // 2025-01-15
    std::optional<std::uint32_t> crc;       // the recorded CRC when not the true one
    std::uint32_t external_attributes = 0x20;
    // Bit 3: the local header carries zeros for CRC and sizes, a descriptor follows the data.
    bool data_descriptor = false;
    std::optional<std::uint32_t> header_offset;  // the recorded local header offset, when wrong
    std::optional<std::uint32_t> recorded_compressed_size;  // in both headers, when wrong
    std::optional<std::uint32_t> recorded_size;  // the uncompressed size in both headers, when wrong
    bool omit_local = false;                // no local header nor data is written at all
    std::string extra;
    std::string comment;
};

struct Options {
    std::string prefix;                     // bytes before the archive (a self-extractor)
    std::string comment;                    // the archive comment
    int bad_central_signature_at = -1;      // that central header gets "PK\1\3"
};

// A stored member: its name and bytes, every other field as above.
Member stored(const std::string& name, const std::string& data);

std::uint32_t crc32_of(const std::string& bytes);

// The whole archive as bytes.
std::string build_zip(const std::vector<Member>& members, const Options& options = {});

// Writes bytes to a file; returns false on failure.
bool write_file(const std::string& path, const std::string& bytes);
// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

}  // namespace ziptest
