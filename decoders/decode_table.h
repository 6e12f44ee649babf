// Multi-level lookup tables for canonical prefix codes (Deflate and Implode).
//
// A code is described by one length per symbol. build_decode_table turns the lengths into a root
// table of 2^lookup_bits entries and sub-tables for longer codes; a decoder looks a code up with
// one table access per level, the first-arriving bit in the lowest bit of the index.
#pragma once

#include <cstdint>

namespace decoders {

// One slot of a table.
//   op 16        literal: a simple symbol below 256, value = the symbol
//   op 15        end of block: a simple symbol of 256 or more, value = the symbol
//   op 99        invalid code
//   op 17 .. 32  link: continue in `link`, indexed by (op - 16) further bits
//   op < 15      a non-simple symbol followed by op extra bits, value = its base
struct DecodeEntry {
    std::uint8_t op;
    std::uint8_t bits;  // input bits this slot consumes at its level
    union {
        std::uint16_t value;
        DecodeEntry* link;
    };
};

inline constexpr std::uint8_t kOpLiteral = 16;
inline constexpr std::uint8_t kOpEndOfBlock = 15;
inline constexpr std::uint8_t kOpInvalid = 99;

// Results of build_decode_table.
inline constexpr int kTableComplete = 0;        // also: no lengths, or longest length 1
inline constexpr int kTableIncomplete = 1;      // built; the caller frees it
inline constexpr int kTableOversubscribed = 2;  // nothing allocated
inline constexpr int kTableOutOfMemory = 3;     // whatever was allocated has been released

inline constexpr int kMaxCodeLength = 16;
inline constexpr int kMaxSymbols = 288;

// The shape of the code that `count` code lengths describe: how many codes have each length,
// the shortest and the longest length used (both 0 when every length is 0), and the code space
// left over after every code, counted in codes of the longest length (0 for a complete code).
struct CodeShape {
    int length_count[kMaxCodeLength + 1] = {};
    int min_length = 0;
    int max_length = 0;
    int slack = 0;
};

// kTableOversubscribed, with `shape` unusable, for more than kMaxSymbols lengths, a length above
// kMaxCodeLength or lengths that ask for more codes than there is room for; kTableComplete
// otherwise, whatever the slack. Every table builder measures its code through this one check.
int measure_code(const std::uint16_t* lengths, int count, CodeShape& shape);

// n-bit field = bits & low_bit_mask[n], n = 0 .. 16.
extern const std::uint16_t low_bit_mask[17];

// lengths: `count` code lengths (0 = unused symbol), count <= 288. Symbols below simple_count are
// simple; symbol s >= simple_count gets value = bases[s - simple_count] and
// op = extra_bits[s - simple_count] (bases and extra_bits may be null when all are simple).
// table_out receives the root (null when every length is 0); lookup_bits is the requested root
// width on entry and the width used on return.
[[nodiscard]] int build_decode_table(const std::uint16_t* lengths, int count, int simple_count,
                                     const std::uint16_t* bases, const std::uint16_t* extra_bits,
                                     DecodeEntry** table_out, int* lookup_bits);

// Releases every table of the code whose root is given (null releases nothing). Returns 0.
// Tables are taken with platform::take_memory, so the platform's fault plan can fail any of them.
int free_decode_table(DecodeEntry* root);

}  // namespace decoders
