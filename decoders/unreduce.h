// Unreduce: ZIP methods 2 to 5 (compression factors 1 to 4). The compressed data start with a
// follower set per byte value; every byte of the expanded stream is then either 8 raw bits or an
// index into the set of the byte before it. The expanded stream is read with the escape byte 144
// (DLE), which introduces a length/distance pair into a 16,384-byte window.
//
// unreduce itself is declared in decoders/decoders.h.
#pragma once

#include <cstdint>

#include "decoders/decoders.h"

namespace decoders {

inline constexpr std::uint32_t kReduceWindowSize = 16384;
inline constexpr int kFollowerRowSize = 64;
inline constexpr int kReduceEscape = 144;

static_assert(kReduceWindowSize + 256 * kFollowerRowSize <= kWorkAreaSize,
              "window and follower rows share the work area");

// The window is work.bytes[0 .. 16384); row x of the follower sets (the bytes that may follow x)
// is the 64 bytes at work.bytes + 16384 + 64 x, with work.follower_count[x] entries (0 to 63).
inline std::uint8_t* follower_set(WorkArea& work, int x) {
    return work.bytes + kReduceWindowSize + std::size_t(x) * kFollowerRowSize;
}

// Bits of a follower index for a set of n entries: the smallest b >= 1 with 2^b >= n.
constexpr int follower_index_bits(int n) {
    int b = 1;
    while ((1 << b) < n) ++b;
    return b;
}
static_assert(follower_index_bits(1) == 1 && follower_index_bits(2) == 1);
static_assert(follower_index_bits(3) == 2 && follower_index_bits(32) == 5);
static_assert(follower_index_bits(33) == 6 && follower_index_bits(63) == 6);

struct BitReservoir;

// Reads the follower sets at the start of the member's data, for byte 255 down to 0: a 6-bit
// count, then 8 bits for each entry.
void read_follower_sets(WorkArea& work, BitReservoir& in);

}  // namespace decoders
