// Unreduce written step by step as the format's decoder is described, with nothing made fast:
// a 32-bit reservoir topped up to 25 bits a byte at a time, every byte through the window one
// at a time, and the window's hand-overs as the bytes they carry. The tests hold the real
// decoder to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace reduce_test {

std::vector<std::uint8_t> unreduce_reference(std::span<const std::uint8_t> compressed, int factor,
                                             std::int32_t size);

}  // namespace reduce_test
