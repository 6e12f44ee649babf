// A test encoder for Implode data (ZIP method 6), all four variants: 4K or 8K dictionary, with or
// without a literal tree. It writes the tree descriptions, then the literal-or-match bit stream,
// exactly in the form Explode reads them:
//
//   tree description   a byte n, then n + 1 bytes, each a run of ((high nibble) + 1) symbols
//                      whose code length is (low nibble) + 1; 256 literal lengths (literal tree
//                      only), then 64 length-code lengths, then 64 distance-code lengths
//   bit stream         least significant bit first; per item a flag bit (1 literal, 0 match)
//     literal          literal-tree code, or 8 raw bits
//     match            6 (4K) or 7 (8K) raw low bits of distance - 1, the distance code of the
//                      bits above them, the length code of length - shortest match (2 without a
//                      literal tree, 3 with one), and for length code 63 8 raw extra bits
//
// Tree codes are canonical codes of the lengths (shorter codes first, within a length in symbol
// order), sent first bit first and complemented. Raw bits are sent as they stand.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace implode_test {

struct Variant {
    bool eight_k;       // 8K dictionary (flags bit 1), else 4K
    bool literal_tree;  // three trees (flags bit 2), else raw literals

    std::uint16_t flags() const {
        return std::uint16_t((eight_k ? 2 : 0) | (literal_tree ? 4 : 0));
    }
    int low_bits() const { return eight_k ? 7 : 6; }
    std::uint32_t max_distance() const { return eight_k ? 8192 : 4096; }
    std::uint32_t min_length() const { return literal_tree ? 3 : 2; }
    std::uint32_t max_length() const { return min_length() + 63 + 255; }
};

inline constexpr Variant kAllVariants[] = {
    {false, false}, {true, false}, {false, true}, {true, true}};

// One item of the stream: a literal byte, or a match of `length` bytes `distance` bytes back.
// A match may reach before the first byte of the output (the decoder then writes zero bytes).
struct Item {
    bool is_match;
    std::uint8_t literal;
    std::uint32_t distance;  // 1 .. max_distance
    std::uint32_t length;    // min_length .. max_length
};
inline Item literal(std::uint8_t byte) { return {false, byte, 0, 0}; }
inline Item match(std::uint32_t distance, std::uint32_t length) {
    return {true, 0, distance, length};
}

// Code lengths of the three trees (1 .. 16 each). A caller may set them by hand to write trees
// that are incomplete or over-subscribed.
struct Trees {
    std::array<std::uint8_t, 256> literals;
    std::array<std::uint8_t, 64> lengths;
    std::array<std::uint8_t, 64> distances;
};

// Lengths of a complete prefix code over every symbol, fitted to the frequencies (every symbol
// counts at least once, so each gets a code) and limited to 16 bits.
template <std::size_t N>
std::array<std::uint8_t, N> code_lengths_for(const std::array<std::uint64_t, N>& frequencies);

// Trees fitted to the items.
Trees trees_for(std::span<const Item> items, Variant variant);

// Finds literals and matches in `data` (greedy, hash chains; matches stay inside the data and
// the dictionary).
std::vector<Item> find_items(std::span<const std::uint8_t> data, Variant variant);

// One tree description for the given lengths, runs of up to 16 equal lengths per byte.
std::vector<std::uint8_t> describe_tree(std::span<const std::uint8_t> lengths);

// The member's compressed data: tree descriptions, then the items.
std::vector<std::uint8_t> encode_items(std::span<const Item> items, Variant variant,
                                       const Trees& trees);
std::vector<std::uint8_t> encode_items(std::span<const Item> items, Variant variant);

// find_items + encode_items.
std::vector<std::uint8_t> implode(std::span<const std::uint8_t> data, Variant variant);

// The bytes the items decode to (zero bytes for the part of a match before the first byte).
std::vector<std::uint8_t> expand_items(std::span<const Item> items);

// A ZIP archive of members stored with method 6: local headers and data, the central
// directory and the end record; no data descriptors.
struct ZipMember {
    const char* name;
    std::span<const std::uint8_t> content;     // for the sizes and the CRC
    std::span<const std::uint8_t> compressed;  // what the member holds
    std::uint16_t flags;
};
std::vector<std::uint8_t> zip_members(std::span<const ZipMember> members);
std::vector<std::uint8_t> zip_one_member(const char* name, std::span<const std::uint8_t> content,
                                         std::span<const std::uint8_t> compressed,
                                         std::uint16_t flags);

// The standard CRC-32 (reflected 0xEDB88320, preset and final complement).
std::uint32_t crc32_of(std::span<const std::uint8_t> data);

// Data for round trips: text-like runs, repeats near and far, and noise, from a seed.
std::vector<std::uint8_t> mixed_data(std::size_t size, std::uint32_t seed);

}  // namespace implode_test
