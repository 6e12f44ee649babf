// The members of the encrypted archives that the peers wrote (tests/fixtures/encrypted), read
// here straight from their bytes so that the cipher tests need no engine run: sizes and CRC from
// the central directory (the peers' data descriptors leave them out of the local headers), the
// rest from the local header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace peer {

struct Member {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t mod_time = 0;  // the local header's
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> extra;  // the local header's
    std::vector<std::uint8_t> data;   // compressed_size bytes after the local header
};

// The folder of the fixtures, with a trailing slash.
std::string fixture_dir();

// A whole file, or an empty vector when it cannot be read.
std::vector<std::uint8_t> read_file(const std::string& path);

// The members of the archive at `path`; empty when the file is missing or not laid out as
// expected (the test then fails on the missing members).
std::vector<Member> read_members(const std::string& path);

// The plain bytes a member named `name` of the fixtures decrypts to.
std::vector<std::uint8_t> plain_of(const std::string& name);

// The plain bytes of a member's decrypted data by its method (stored, or Deflate through the
// engine's own Inflate); nothing when the method is another or the data do not inflate.
std::optional<std::vector<std::uint8_t>> decode(std::uint16_t method, const std::vector<std::uint8_t>& packed,
                                                std::uint32_t size);

// The fixtures' password.
inline const std::string kPassword = "correct horse";

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace peer
