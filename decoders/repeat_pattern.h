// A short-distance match copy shared by the decoders whose windows are written byte by byte.
#pragma once

#include <cstdint>
#include <cstring>

namespace decoders {

// Repeats the `distance` (2 .. 15) bytes before `to` over `length` bytes: byte by byte until a
// whole number of the pattern's periods, 8 bytes or more, lies behind, then in 8-byte steps from
// that far back. Up to 7 bytes past the end are written.
inline void repeat_pattern(std::uint8_t* to, std::uint32_t distance, std::uint32_t length) {
    const std::uint32_t period = distance * ((8 + distance - 1) / distance);
    const std::uint8_t* const from = to - distance;
    std::uint32_t i = 0;
    const std::uint32_t head = period - distance < length ? period - distance : length;
    for (; i < head; ++i) to[i] = from[i];
    for (; i < length; i += 8) std::memcpy(to + i, to + i - period, 8);
}

}  // namespace decoders
