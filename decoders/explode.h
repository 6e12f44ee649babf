// Explode: decodes Implode data (ZIP method 6).
//
// The member's data start with two or three Shannon-Fano tree descriptions (literal tree when
// flags bit 2 is set, then the length tree and the distance tree), followed by a bit stream of
// literals and matches. Flags bit 1 selects the 8K dictionary (7 low distance bits read raw),
// clear the 4K one (6 bits). Tree codes are read with the input bits complemented; raw literals,
// low distance bits and the extra length bits are read as they stand.
//
// Decoded bytes go through the first 32,768 bytes of decoders::work_area (the window) and are
// handed to the engine's output buffer with copy_window_to_output whenever the window fills and
// once at the end. The work area holds nothing else of Explode's: the trees are heap tables.
//
// explode_data itself is declared in decoders/decoders.h.
#pragma once

#include <array>
#include <cstdint>

#include "decoders/decode_table.h"

namespace decoders {

// Results of explode_data and of its parts.
inline constexpr int kExplodeOk = 0;
inline constexpr int kExplodeInvalidCode = 1;      // invalid code, incomplete tree, data cut short
inline constexpr int kExplodeOversubscribed = 2;   // a tree's lengths are over-subscribed
inline constexpr int kExplodeOutOfMemory = 3;
inline constexpr int kExplodeBadTreeLengths = 4;   // description gives too many or too few lengths
inline constexpr int kExplodeSpareInput = 5;       // decoded, but compressed bytes left over or
                                                   // fetched past the end: counts as success

inline constexpr std::uint16_t kImplodeEightKFlag = 0x0002;      // general-purpose flag bit 1
inline constexpr std::uint16_t kImplodeLiteralTreeFlag = 0x0004;  // general-purpose flag bit 2

// Members of more compressed bytes than this get a distance tree root of 8 bits instead of 7.
inline constexpr std::int32_t kImplodeWideDistanceAbove = 200000;

// The constant base and extra-bit tables the trees are built from, indexed by code 0 to 63.
// The length tree's bases carry the shortest match (2 without a literal tree, 3 with one), the
// distance tree's the dictionary's step above the low bits read raw (64 for 4K, 128 for 8K).
// Code 63 of the length tree is followed by 8 extra bits; the distance tree is built with the
// same extra-bit table, whose values its decoding does not use.
namespace implode_tables {
template <std::uint16_t kFirst, std::uint16_t kStep>
constexpr std::array<std::uint16_t, 64> arithmetic() {
    std::array<std::uint16_t, 64> table{};
    for (int c = 0; c < 64; ++c) table[c] = std::uint16_t(kFirst + kStep * c);
    return table;
}
constexpr std::array<std::uint16_t, 64> length_extra() {
    std::array<std::uint16_t, 64> table{};
    table[63] = 8;
    return table;
}
}  // namespace implode_tables

inline constexpr auto implode_length_base_2 = implode_tables::arithmetic<2, 1>();
inline constexpr auto implode_length_base_3 = implode_tables::arithmetic<3, 1>();
inline constexpr auto implode_length_extra = implode_tables::length_extra();
inline constexpr auto implode_distance_base_4k = implode_tables::arithmetic<1, 64>();
inline constexpr auto implode_distance_base_8k = implode_tables::arithmetic<1, 128>();
static_assert(implode_length_base_2[63] == 65 && implode_length_base_3[63] == 66);
static_assert(implode_distance_base_4k[63] == 4033 && implode_distance_base_8k[63] == 8065);

// Reads one tree description from the member's data, byte by byte through
// engine::read_compressed_byte: a count byte (the description has count + 1 bytes), then per
// byte a run of ((high nibble) + 1) lengths of ((low nibble) + 1) bits. Fills lengths[0 ..
// expected). Returns kExplodeOk, or kExplodeBadTreeLengths when the description does not give
// exactly `expected` lengths (expected is 256 or 64).
[[nodiscard]] int read_tree_lengths(std::uint16_t* lengths, int expected);

// The four decoding loops, one per variant, run over trees built by explode_data. Each decodes
// engine::local_header.size bytes and returns kExplodeOk, kExplodeInvalidCode or
// kExplodeSpareInput.
struct ExplodeTrees {
    const DecodeEntry* literals;  // null in the raw-literal variants
    int literal_bits;
    const DecodeEntry* lengths;
    int length_bits;
    const DecodeEntry* distances;
    int distance_bits;
};
[[nodiscard]] int explode_literal_tree_8k(const ExplodeTrees& trees);
[[nodiscard]] int explode_literal_tree_4k(const ExplodeTrees& trees);
[[nodiscard]] int explode_raw_literal_8k(const ExplodeTrees& trees);
[[nodiscard]] int explode_raw_literal_4k(const ExplodeTrees& trees);

}  // namespace decoders
