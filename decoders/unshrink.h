// Unshrink: ZIP method 1. LZW codes of 9 to 13 bits, least significant bit first, read from the
// engine's shared bit reservoir; code 256 announces a control command (1: widen the codes by one
// bit, 2: partial clearing of the string table). Decoded strings go straight to
// engine::output_buffer; there is no sliding window.
//
// unshrink_data itself is declared in decoders/decoders.h.
#pragma once

#include <cstdint>

#include "decoders/decoders.h"
#include "engine/archive_io.h"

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

// The member's compressed bytes taken from the engine in runs of up to 256
// (engine::read_compressed_bytes delivers them as that many read_compressed_byte calls would).
struct CompressedByteRun {
    std::uint8_t bytes[256];
    std::uint16_t next = 0;  // bytes[next .. filled) not yet handed out
    std::uint16_t filled = 0;

    // The next byte, or -1 at the end of the member's data.
    int get() {
        if (next == filled) {
            filled = std::uint16_t(engine::read_compressed_bytes(bytes, sizeof bytes));
            next = 0;
            if (filled == 0) return -1;
        }
        return bytes[next++];
    }
};

// The engine's shared bit reservoir as Unshrink and Unreduce hold it during a run: in registers
// (the bytes it is filled from live apart, so that nothing takes its address) and filled up to
// 56 bits instead of 25. A code is taken only when `count` covers it or the data hold no further
// byte, so which bits form each code, and where a run ends, are the same as with the engine's
// top_up_bit_buffer; only how far ahead the member's bytes are read differs.
// Invariant: `count` bits are valid, the oldest in bit 0, and everything above them is zero.
struct SharedBitReservoir {
    CompressedByteRun& source;
    std::uint64_t bits = 0;
    int count = 0;  // negative once a code was taken with bits missing

    explicit SharedBitReservoir(CompressedByteRun& from) : source(from) {}

    // Adds bytes while they come; false when not a single byte could be added (the engine's
    // end flag). Once `count` is negative the data are known to have ended.
    bool top_up() {
        if (count < 0) return false;
        bool added = false;
        while (count <= 48) {
            const int byte = source.get();
            if (byte < 0) break;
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
// of another such code, and lowers next_free_code to the lowest free code (kShrinkTableTop when
// none is free). Codes at or above next_free_code are left alone.
void prune_leaf_codes();

}  // namespace decoders
