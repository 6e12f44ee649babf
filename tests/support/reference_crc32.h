// CRC-32 (reflected 0xEDB88320, preset and final complement), written here from its definition
// so that the test archives and the checks on decoded bytes do not depend on the engine's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace test_support {

inline std::uint32_t reference_crc32(std::span<const std::uint8_t> data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace test_support
