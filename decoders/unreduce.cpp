// Unreduce (ZIP methods 2 to 5).
//
// The run is bounded by the member's uncompressed size alone; the end of the compressed data is
// not looked at, so bits past it read as zero. Bits come through the register-held form of the
// bit reservoir shared with Unshrink (decoders/unshrink.h). A follower index
// past a set's count reads what the 64-byte row holds there, so every index stays inside its row;
// those bytes are what the work area held before the run, and the run says so in
// WorkArea::read_before_start.
#include "decoders/unreduce.h"

#include <cstring>

#include "decoders/repeat_pattern.h"
#include "decoders/unshrink.h"

namespace decoders {

namespace {

// Indexed by compression factor (1 to 4).
constexpr std::uint16_t kLengthMask[5] = {0, 127, 63, 31, 15};
constexpr std::uint16_t kDistanceShift[5] = {0, 7, 6, 5, 4};
constexpr std::uint16_t kDistanceMask[5] = {0, 1, 3, 7, 15};

constexpr auto make_index_bits() {
    struct Table { std::uint8_t bits[64]; } t{};
    for (int n = 1; n < 64; ++n) t.bits[n] = std::uint8_t(follower_index_bits(n));
    return t;
}
constexpr auto kIndexBits = make_index_bits();

// The window and where the next byte goes. Invariant: window[0 .. pos) holds the bytes written
// since the last hand-over; first_window stays true until the window has been handed over once,
// and until then nothing lies before window[0].
struct Window {
    Sink& sink;
    std::uint8_t* bytes;
    std::uint32_t pos;
    bool first_window;
};

inline void hand_over_if_full(Window& w) {
    if (w.pos == kReduceWindowSize) {
        w.sink.put(w.bytes, kReduceWindowSize);
        w.pos = 0;
        w.first_window = false;
    }
}

// Copies a match chunk by chunk where it meets the window's end or reaches before the member's
// first byte.
[[gnu::noinline]] void copy_match_in_chunks(Window& w, std::uint32_t source, std::uint32_t length) {
    while (length > 0) {
        source &= kReduceWindowSize - 1;
        std::uint32_t chunk = kReduceWindowSize - (source > w.pos ? source : w.pos);
        if (chunk > length) chunk = length;
        if (w.first_window && source >= w.pos) {
            // The match reaches before the start of the output, which reads as zeros.
            std::memset(w.bytes + w.pos, 0, chunk);
        } else if (std::uint16_t(w.pos - source) >= chunk) {
            std::memmove(w.bytes + w.pos, w.bytes + source, chunk);
        } else {
            // The source overlaps the destination from below: repeat the bytes just written.
            for (std::uint32_t i = 0; i < chunk; ++i) w.bytes[w.pos + i] = w.bytes[source + i];
        }
        source += chunk;
        w.pos += chunk;
        length -= chunk;
        hand_over_if_full(w);
    }
}

// Copies one match of `length` bytes whose source is `distance` (1 .. 4096) bytes back.
// The common case, a source in this window's output and room behind the match, copies in
// 16-byte steps (a source nearer than that repeats its pattern in 8-byte steps); the last step
// may write up to 15 bytes past the match, where the output goes
// next: no match reads there before it is written, since the farthest distance is a quarter of
// the window. The follower rows above the window are never reached.
constexpr std::uint32_t kCopyStep = 16;
inline void copy_match(Window& w, std::uint32_t distance, std::uint32_t length) {
    if (distance > w.pos || w.pos + length + kCopyStep > kReduceWindowSize) {
        copy_match_in_chunks(w, std::uint16_t(w.pos - distance), length);
        return;
    }
    std::uint8_t* const to = w.bytes + w.pos;
    const std::uint8_t* const from = to - distance;
    if (distance >= kCopyStep) {
        for (std::uint32_t i = 0; i < length; i += kCopyStep) std::memcpy(to + i, from + i, kCopyStep);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        repeat_pattern(to, distance, length);
    }
    w.pos += length;
}

// How the byte after `last` is coded, per value of `last`: a set of `count` entries read with
// a 0 bit and an index of `index_bits` bits, or (flag 1, or no set at all) 8 raw bits.
struct FollowerCode {
    std::uint8_t has_set;     // 1 when the set has entries: raw bytes then carry a flag bit
    std::uint8_t count;       // entries in the set
    std::uint8_t index_mask;  // (1 << index_bits) - 1
    std::uint8_t set_bits;    // 1 + index_bits
};

}  // namespace

void read_follower_sets(WorkArea& work, BitReservoir& in) {
    for (int x = 255; x >= 0; --x) {
        const int count = in.read_any(6);
        work.follower_count[x] = std::uint8_t(count);
        std::uint8_t* row = follower_set(work, x);
        for (int i = 0; i < count; ++i) row[i] = std::uint8_t(in.read_any(8));
    }
}

Result unreduce(WorkArea& work, const DecoderIo& io) {
    work.read_before_start = false;
    const int factor = io.member.method - 1;
    if (factor < 1 || factor > 4) return Result::kOk;  // dispatch sends only methods 2 to 5
    const unsigned length_mask = kLengthMask[factor];
    const unsigned distance_shift = kDistanceShift[factor];
    const unsigned distance_mask = kDistanceMask[factor];

    BitReservoir in(io.source);
    read_follower_sets(work, in);
    FollowerCode codes[256];
    for (int x = 0; x < 256; ++x) {
        const int count = work.follower_count[x];
        const int index_bits = count == 0 ? 0 : kIndexBits.bits[count];
        codes[x] = {std::uint8_t(count != 0), std::uint8_t(count), std::uint8_t((1u << index_bits) - 1u),
                    std::uint8_t(1 + index_bits)};
    }
    const std::uint8_t* const rows = follower_set(work, 0);

    Window w{io.sink, work.bytes, 0, true};
    unsigned last = 0;  // the last byte of the expanded stream; selects the follower set
    // An index at or past its set's count reads what the row held before this member.
    bool read_stale_row = false;
    // Counted wide: a member of 2 GiB or more must not look like one with nothing to produce.
    std::int64_t remaining = std::int64_t(io.member.size);

    // Once the data are used up, further codes are made of zero bits. A member cut short would
    // otherwise be padded with them up to its recorded size (up to 4 GiB of garbage); a few
    // bytes' worth is more than any valid stream ever reads past its end, so stop there and let
    // the CRC report the damage. Checked before every byte of the expanded stream.
    constexpr int kOverrunLimitBits = -64;

    // The loop keeps the register and the write position in locals: the reservoir and the
    // window are handed to the functions that refill and hand over, and bytes stored through a
    // byte pointer would otherwise make the compiler reload them after every store.
    std::uint64_t bits = in.bits;
    int count = in.count;
    std::uint8_t* const window = w.bytes;
    std::uint32_t pos = 0;

    // The next byte of the expanded stream. The flag bit and the index or raw byte after it are
    // taken as one field of up to 9 bits, without a branch on the flag.
    auto next_byte = [&]() -> unsigned {
        if (count < 9) {
            in.bits = bits;
            in.count = count;
            (void)in.top_up();
            bits = in.bits;
            count = in.count;
        }
        const FollowerCode code = codes[last];
        const unsigned field = unsigned(bits);
        const bool raw = code.has_set == 0 || (field & 1u) != 0;
        const unsigned index = (field >> 1) & code.index_mask;
        const unsigned from_set = rows[last * kFollowerRowSize + index];
        const unsigned c = raw ? (field >> code.has_set) & 0xFFu : from_set;
        const int n = raw ? 8 + code.has_set : code.set_bits;
        read_stale_row |= !raw && index >= code.count;
        bits >>= n;
        count -= n;
        last = c;
        return c;
    };
    auto put = [&](unsigned byte) {
        window[pos++] = std::uint8_t(byte);
        if (pos == kReduceWindowSize) {
            w.pos = pos;
            hand_over_if_full(w);
            pos = w.pos;
        }
    };

    while (remaining > 0 && count > kOverrunLimitBits) {
        const unsigned c = next_byte();
        if (c != kReduceEscape) {
            --remaining;
            put(c);
            continue;
        }
        if (count <= kOverrunLimitBits) break;
        const unsigned v = next_byte();
        if (v == 0) {
            --remaining;
            put(kReduceEscape);
            continue;
        }
        unsigned len = v & length_mask;  // match length less 3
        if (len == length_mask) {
            if (count <= kOverrunLimitBits) break;
            len += next_byte();
        }
        if (count <= kOverrunLimitBits) break;
        const unsigned low = next_byte();
        const std::uint32_t length = len + 3;
        const std::uint32_t distance = ((v >> distance_shift) & distance_mask) * 256 + low + 1;
        // A match longer than what is still expected is copied whole; the loop then ends.
        remaining -= std::int64_t(length);
        w.pos = pos;
        copy_match(w, distance, length);
        hand_over_if_full(w);
        pos = w.pos;
    }
    w.pos = pos;
    io.sink.put(w.bytes, w.pos);
    work.read_before_start = read_stale_row;
    return Result::kOk;
}

}  // namespace decoders
