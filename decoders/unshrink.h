// Unshrink: ZIP method 1. LZW codes of 9 to 13 bits, least significant bit first; code 256
// announces a control command (1: widen the codes by one bit, 2: partial clearing of the string
// table). Decoded strings are gathered into 2,048-byte blocks for the sink; there is no sliding
// window.
//
// unshrink itself is declared in decoders/decoders.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
//   prefix_code[c]    c >= 257: the code of c's string without its last byte, or
//                     kShrinkFreeCode; 0 for c < 256. Always kShrinkFreeCode or 0 .. 8191.
//   suffix_byte[c]    the last byte of c's string; c itself for c < 256
//   decode_stack      a string's bytes, last byte first, growing down from kShrinkTableTop
//   string_length[c]  the length of c's string where it is known to be fixed, else 0: 1 for the
//                     bytes (and 256, which reads as byte 0); for a code above 256, set when it is
//                     defined on a code of known length, so that its string is the chain of
//                     defined codes down to a byte and can be written straight into place. The
//                     partial clearing puts it back to 0 for the codes it frees, and for every
//                     code when a code it left alone may have lost part of its chain.
struct UnshrinkTables {
    std::int16_t prefix_code[kShrinkEntries];
    std::uint8_t suffix_byte[kShrinkEntries];
    std::uint8_t decode_stack[kShrinkEntries];
    std::uint16_t string_length[kShrinkEntries];
};
static_assert(sizeof(UnshrinkTables) <= kWorkAreaSize, "the four tables fit the work area");

UnshrinkTables& unshrink_tables(WorkArea& work);

// Sets the tables up as a run starts: bytes are their own strings, every other code is free.
void reset_unshrink_tables(UnshrinkTables& t);

// The bits of the member's data as Unshrink and Unreduce read them: held in a register and
// filled up to 49 .. 56 bits whenever a code needs more than it holds, from runs of the member's
// bytes taken from the source a few thousand at a time, eight bytes at once where the run holds
// them. The register takes exactly the bytes that one byte at a time would: whether a last,
// partly covered code is taken depends on whether the member's last byte was already in the
// register when the code was asked for, and that must not change with the speed of the reading.
// Invariant: `count` bits are valid, the oldest in bit 0; the bits above them are the data's
// next bits as far as the register reaches, and zero past the end of the data.
static_assert(std::endian::native == std::endian::little, "the reservoir loads bytes as a word");
struct BitReservoir {
    static constexpr std::size_t kRunSize = 4096;

    ByteSource& source;
    std::uint64_t bits = 0;
    int count = 0;                 // negative once a code was taken with bits missing
    const std::uint8_t* next;      // run[next .. end) holds bytes not yet in `bits`
    const std::uint8_t* end;
    bool source_ended = false;     // the source has said its data end
    std::uint8_t run[kRunSize];

    explicit BitReservoir(ByteSource& from) : source(from), next(run), end(run) {}
    BitReservoir(const BitReservoir&) = delete;
    BitReservoir& operator=(const BitReservoir&) = delete;

    // Adds bytes while they come and `count` is 48 or less; false when not a single byte could
    // be added. Once `count` is negative the data are known to have ended.
    bool top_up() {
        if (count < 0 || count > 48) return false;
        if (end - next >= 8) {
            const int added = (56 - count) >> 3;  // bytes that bring count to 49 .. 56
            std::uint64_t word;
            std::memcpy(&word, next, 8);
            bits |= word << count;  // least significant byte first; the rest is the next bytes
            next += added;
            count += 8 * added;
            return true;
        }
        return top_up_slowly();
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

  private:
    bool top_up_slowly();
};

// Partial clearing: frees every code from 257 up to below next_free_code that is not the prefix
// of another such code, and returns the lowest free code (kShrinkTableTop when none is free).
// Codes at or above next_free_code are left alone (string_length aside, see above).
[[nodiscard]] int prune_leaf_codes(UnshrinkTables& t, int next_free_code);

}  // namespace decoders
