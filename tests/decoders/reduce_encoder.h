// A test encoder for Reduce data (ZIP methods 2 to 5, compression factor = method - 1).
//
// Two stages, as the format is built:
//   escape stage    the bytes become an expanded stream in which 144 (DLE) introduces either a
//                   literal 144 (144, 0) or a match: 144, V, [a length byte when V's low bits
//                   are all ones], the distance's low byte. V holds the length less 3 in its low
//                   (8 - factor) bits and the distance's high bits above them; distance - 1 =
//                   high * 256 + low byte. Lengths run from 3 to mask + 258, distances from 1
//                   to 512, 1024, 2048 or 4096 for factors 1 to 4.
//   follower stage  a follower set per byte value (byte 255 first: 6 bits of count, 8 bits per
//                   entry), chosen from the stream's own statistics; then each byte of the
//                   stream, given the byte before it (0 at the start): 8 raw bits when that
//                   byte's set is empty, else a 0 bit and its index in the set, or a 1 bit and 8
//                   raw bits.
// Bits are sent least significant first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace reduce_test {

struct ReduceStats {
    int matches = 0;          // length/distance pairs
    int long_matches = 0;     // pairs that needed the extra length byte
    int escaped_literals = 0; // literal 144s
    int largest_set = 0;      // entries in the largest follower set
    int sets_used = 0;        // byte values with a non-empty set
};

struct ReduceOptions {
    int factor = 4;          // 1 to 4
    bool matches = true;     // look for length/distance pairs
    int max_set = 63;        // the largest follower set allowed (0: no sets at all)
};

// Follower sets and the expanded stream's bytes, as the decoder reads them.
std::vector<std::uint8_t> follower_stage(std::span<const std::uint8_t> expanded, int max_set = 63,
                                         ReduceStats* stats = nullptr);

// The expanded stream for data.
std::vector<std::uint8_t> escape_stage(std::span<const std::uint8_t> data, int factor, bool matches,
                                       ReduceStats* stats = nullptr);

inline std::vector<std::uint8_t> reduce(std::span<const std::uint8_t> data,
                                        const ReduceOptions& options = {},
                                        ReduceStats* stats = nullptr) {
    return follower_stage(escape_stage(data, options.factor, options.matches, stats),
                          options.max_set, stats);
}

}  // namespace reduce_test
