// Tiny ZIP helpers for the Shrink, Reduce and Explode tests: read the first member's compressed
// bytes out of an archive, and wrap compressed bytes into a one-member archive that other tools
// can read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace shrink_test {

// The fields of a local header.
struct LocalFields {
    std::uint8_t needed_version = 0, needed_host = 0;
    std::uint16_t flags = 0, method = 0, mod_time = 0, mod_date = 0;
    std::uint32_t crc = 0, compressed_size = 0, size = 0;
    std::uint16_t name_length = 0, extra_length = 0;
};

struct ZipMember {
    LocalFields header;
    std::string name;
    std::vector<std::uint8_t> compressed;
};

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The member whose local header starts the archive (no data descriptor). Empty when the bytes
// do not hold one whole local header and its data.
std::optional<ZipMember> first_local_member(std::span<const std::uint8_t> archive);

// CRC-32 (reflected 0xEDB88320, preset and final complement), the one of
// tests/support/reference_crc32.h, so that the archives do not depend on the engine under test.
std::uint32_t crc32_of(std::span<const std::uint8_t> data);

// A one-member archive: local header, data, central header, end record. Version needed 1.0.
std::vector<std::uint8_t> one_member_zip(const std::string& name, std::uint16_t method,
                                         std::span<const std::uint8_t> compressed,
                                         std::span<const std::uint8_t> original);

}  // namespace shrink_test
