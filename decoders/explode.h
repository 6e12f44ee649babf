// Explode: decodes Implode data (ZIP method 6).
//
// The member's data start with two or three Shannon-Fano tree descriptions (literal tree when
// flags bit 2 is set, then the length tree and the distance tree), followed by a bit stream of
// literals and matches. Flags bit 1 selects the 8K dictionary (7 low distance bits read raw),
// clear the 4K one (6 bits). Tree codes are read with the input bits complemented; raw literals,
// low distance bits and the extra length bits are read as they stand.
//
// Decoded bytes go through the first 32,768 bytes of the work area (the window) and are handed
// to the sink whenever the window fills and once at the end. The work area holds nothing else of
// Explode's: the trees are heap tables.
//
// explode itself is declared in decoders/decoders.h; its results are those of decoders::Result
// (kOk, kInvalidData, kBadBlock for over-subscribed lengths, kOutOfMemory, kBadTreeLengths,
// kSpareInput).
#pragma once

#include <array>
#include <cstdint>

#include "decoders/decode_table.h"
#include "decoders/decoders.h"

namespace decoders {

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

}  // namespace decoders
