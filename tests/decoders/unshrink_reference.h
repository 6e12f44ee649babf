// Unshrink written step by step as the format's decoder is described, with nothing made fast:
// a 32-bit reservoir topped up to 25 bits a byte at a time, the partial clearing with a mark in
// bit 15 of each candidate, and a byte-by-byte copy of each string. It keeps the decoder's
// limits on corrupt data (width at most 13, free prefixes stay free, a chain longer than the
// stack ends the run). The tests hold the real decoder to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace shrink_test {

std::vector<std::uint8_t> unshrink_reference(std::span<const std::uint8_t> compressed);

}  // namespace shrink_test
