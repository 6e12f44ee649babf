// CRC-32, byte by byte and sliced by 8; see crc32.h.
#include "engine/crc32.h"

namespace engine {

namespace {
constexpr std::uint32_t bytewise(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    while (n--) crc = kCrcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}
constexpr std::uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(~bytewise(kCrcPreset, kCheck, 9) == 0xCBF43926u, "CRC-32 check value");

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
}  // namespace

std::uint32_t crc32_update_bytewise(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return bytewise(crc, data, n);
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    const auto& t = kCrcTables;
    while (n >= 8) {
        std::uint32_t lo = load_le32(data) ^ crc;
        std::uint32_t hi = load_le32(data + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        n -= 8;
    }
    return bytewise(crc, data, n);
}

}  // namespace engine
