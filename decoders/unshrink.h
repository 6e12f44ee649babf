// Unshrink: ZIP method 1. LZW codes of 9 to 13 bits, least significant bit first, read from the
// engine's shared bit reservoir; code 256 announces a control command (1: widen the codes by one
// bit, 2: partial clearing of the string table). Decoded strings go straight to
// engine::output_buffer; there is no sliding window.
//
// unshrink_data itself is declared in decoders/decoders.h.
#pragma once

#include <cstdint>

#include "decoders/decoders.h"

namespace decoders {

inline constexpr int kShrinkControlCode = 256;  // announces a command code
inline constexpr int kShrinkFirstCode = 257;    // lowest code a string can be defined for
inline constexpr int kShrinkTableTop = 8192;    // codes 257 .. 8191 can be defined
inline constexpr int kShrinkEntries = 8194;
inline constexpr int kShrinkStartWidth = 9;
inline constexpr int kShrinkMaxWidth = 13;  // widening stops here (only corrupt data ask for more)
inline constexpr std::int16_t kShrinkFreeCode = -1;  // prefix_code of a code with no string

// The string table and the decode stack, laid out over work_area.
//   prefix_code[c]  c >= 257: the code of c's string without its last byte, or kShrinkFreeCode;
//                   0 for c < 256. Always kShrinkFreeCode or 0 .. 8191.
//   suffix_byte[c]  the last byte of c's string; c itself for c < 256
//   decode_stack    a string's bytes, last byte first, growing down from kShrinkTableTop
struct UnshrinkTables {
    std::int16_t prefix_code[kShrinkEntries];
    std::uint8_t suffix_byte[kShrinkEntries];
    std::uint8_t decode_stack[kShrinkEntries];
};
static_assert(sizeof(UnshrinkTables) == kWorkAreaSize, "the three tables fill the work area");

UnshrinkTables& unshrink_tables();

// State of one run; written only by unshrink_data and prune_leaf_codes.
struct UnshrinkState {
    int code_width = kShrinkStartWidth;       // bits per code, 9 .. 13
    int next_free_code = kShrinkFirstCode;    // lowest free code, or kShrinkTableTop when full
    int previous_code = 0;                    // the code decoded last
    std::uint8_t latest_first_byte = 0;       // first byte of the string decoded last
};
extern UnshrinkState unshrink_state;

// Partial clearing: frees every code from 257 up to below next_free_code that is not the prefix
// of another such code, and lowers next_free_code to the lowest free code (kShrinkTableTop when
// none is free). Codes at or above next_free_code are left alone.
void prune_leaf_codes();

}  // namespace decoders
