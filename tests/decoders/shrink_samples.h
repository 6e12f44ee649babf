// Sample data for the Shrink and Reduce tests and benchmarks, reproducible from a seed.
//   text_like    words from a small vocabulary with punctuation and line ends (compresses well)
//   binary_like  mostly random bytes with short repeated stretches and runs of 0 and 144
//   runs         long runs of single bytes and of short patterns (long chains, long matches)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shrink_test {

std::vector<std::uint8_t> text_like(std::size_t size, std::uint32_t seed = 1);
std::vector<std::uint8_t> binary_like(std::size_t size, std::uint32_t seed = 1);
std::vector<std::uint8_t> runs(std::size_t size, std::uint32_t seed = 1);

}  // namespace shrink_test
