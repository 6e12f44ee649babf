// A test encoder for Shrink data (ZIP method 1): LZW with codes of 9 to 13 bits, least
// significant bit first, and the control code 256 followed by a command code (1: the codes grow
// by one bit; 2: partial clearing, which frees every defined code from 257 up to below the next
// free code that is not the prefix of another such code).
//
// The encoder keeps its own copy of the string table as the decoder will see it, definitions
// included: after the first code, each code read defines the next free code as (previous code,
// first byte of this code's string), after any commands that came before the code. It widens
// only when a code it must send does not fit the current width.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/decoders/bit_writer.h"

namespace shrink_test {

using test_bits::BitWriter;

struct ShrinkOptions {
    bool clear_when_full = true;  // a partial clearing once every code up to 8191 is defined
    int clear_every = 0;          // also one after every N codes sent (0: never)
};

struct ShrinkStats {
    int widenings = 0;   // 256,1 commands sent
    int clearings = 0;   // 256,2 commands sent
    int codes = 0;       // data codes sent
    int full_codes = 0;  // data codes sent while every code was defined
};

std::vector<std::uint8_t> shrink(std::span<const std::uint8_t> data, const ShrinkOptions& options = {},
                                 ShrinkStats* stats = nullptr);

}  // namespace shrink_test
