// CRC-32 of ISO-HDLC / IEEE 802.3: reflected polynomial 0xEDB88320, register preset to
// 0xFFFFFFFF, result complemented. The register is kept uncomplemented between blocks:
//   crc = kCrcPreset; crc = crc32_update(crc, block...); ...; value = ~crc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;

// The standard 256-entry table for the polynomial, followed by the 7 further tables of
// slicing-by-8 (table k advances a byte that lies k bytes ahead of the register's end).
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_crc_tables(std::uint32_t poly) {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? poly ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

inline constexpr auto kCrcTables = make_crc_tables(0xEDB88320u);
inline constexpr const std::array<std::uint32_t, 256>& kCrcTable = kCrcTables[0];
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du,
              "not the standard CRC-32 table");

// The literal byte loop: register = table[(register ^ byte) & 0xFF] ^ (register >> 8). Kept as
// the reference the fast form is tested against.
std::uint32_t crc32_update_bytewise(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

// The same result, eight bytes per step.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

}  // namespace engine
