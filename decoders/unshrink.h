// Unshrink: ZIP method 1. LZW codes of 9 to 13 bits, least significant bit first; code 256
// announces a control command (1: widen the codes by one bit, 2: partial clearing of the string
// table). Decoded strings are gathered into 2,048-byte blocks for the sink; there is no sliding
// window.
//
// unshrink itself is declared in decoders/decoders.h.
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

// The string table and the decode stack, laid out over the work area.
//   prefix_code[c]  c >= 257: the code of c's string without its last byte, or kShrinkFreeCode;
//                   0 for c < 256. Always kShrinkFreeCode or 0 .. 8191.
//   suffix_byte[c]  the last byte of c's string; c itself for c < 256
//   decode_stack    a string's bytes, last byte first, growing down from kShrinkTableTop
struct UnshrinkTables {
    std::int16_t prefix_code[kShrinkEntries];
    std::uint8_t suffix_byte[kShrinkEntries];
    std::uint8_t decode_stack[kShrinkEntries];
};
static_assert(sizeof(UnshrinkTables) <= kWorkAreaSize, "the three tables fit the work area");

UnshrinkTables& unshrink_tables(WorkArea& work);

// Sets the tables up as a run starts: bytes are their own strings, every other code is free.
void reset_unshrink_tables(UnshrinkTables& t);

// The bits of the member's data as Unshrink and Unreduce read them: held in a register and
// filled up to 56 bits. A code is taken only when `count` covers it or the data hold no further
// byte, so which bits form each code, and where a run ends, do not depend on how far ahead the
// member's bytes are read.
// Invariant: `count` bits are valid, the oldest in bit 0, and everything above them is zero.
struct BitReservoir {
    ByteSource& source;
    std::uint64_t bits = 0;
    int count = 0;  // negative once a code was taken with bits missing

    explicit BitReservoir(ByteSource& from) : source(from) {}

    // Adds bytes while they come; false when not a single byte could be added. Once `count` is
    // negative the data are known to have ended.
    bool top_up() {
        if (count < 0) return false;
        bool added = false;
        while (count <= 48) {
            const int byte = source.next_byte();
            if (byte == kEndOfInput) break;
            bits |= std::uint64_t(byte) << count;
            count += 8;
            added = true;
        }
        return added;
    }

    // An n-bit code (n <= 16); bits missing after a partial top-up read as zero.
    int take(int n) {
        const int code = int(bits & ((1u << n) - 1u));
        bits >>= n;
        count -= n;
        return code;
    }

    // Takes an n-bit code into `code`; false when the data ended before it (the code is
    // dropped). A code that the data cover only in part is taken.
    bool read(int n, int& code) {
        if (count < n && !top_up()) return false;
        code = take(n);
        return true;
    }

    // n bits whether or not the data cover them.
    int read_any(int n) {
        if (count < n) (void)top_up();
        return take(n);
    }
};

// Partial clearing: frees every code from 257 up to below next_free_code that is not the prefix
// of another such code, and returns the lowest free code (kShrinkTableTop when none is free).
// Codes at or above next_free_code are left alone.
[[nodiscard]] int prune_leaf_codes(UnshrinkTables& t, int next_free_code);

}  // namespace decoders
