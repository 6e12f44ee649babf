// Explode written step by step as the format's decoder is described, with nothing made fast and
// nothing shared with the real one: tree codes decoded a bit at a time from the canonical code
// of their lengths (no lookup tables), every match byte through the window one at a time, and
// the window's hand-overs as the bytes they carry. The tests hold the real decoder to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace implode_test {

struct ReferenceExplode {
    int result;                       // as explode's, as a number: 0, 1, 2, 4 or 5
    std::vector<std::uint8_t> bytes;  // what was handed over
    int empty_fetches;                // fetches that found the data used up
};

// flags: general-purpose bits 1 (8K dictionary) and 2 (literal tree); size: the recorded
// uncompressed size.
ReferenceExplode explode_reference(std::span<const std::uint8_t> compressed, std::uint16_t flags,
                                   std::uint32_t size);

}  // namespace implode_test
