// Unreduce (ZIP methods 2 to 5).
//
// The run is bounded by the member's uncompressed size alone; the end of the compressed data is
// not looked at, so bits past it read as zero. Bits come through the register-held form of the
// bit reservoir shared with Unshrink (decoders/unshrink.h). A follower index
// past a set's count reads what the 64-byte row holds there, so every index stays inside its row.
#include "decoders/unreduce.h"

#include <cstring>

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

inline void emit(Window& w, std::uint8_t byte) {
    w.bytes[w.pos++] = byte;
    hand_over_if_full(w);
}

void copy_match(Window& w, std::uint32_t source, std::uint32_t length) {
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
    work.read_before_start = false;  // what lies before the first byte reads as zeros
    const int factor = io.member.method - 1;
    if (factor < 1 || factor > 4) return Result::kOk;  // dispatch sends only methods 2 to 5
    const unsigned length_mask = kLengthMask[factor];
    const unsigned distance_shift = kDistanceShift[factor];
    const unsigned distance_mask = kDistanceMask[factor];

    BitReservoir in(io.source);
    read_follower_sets(work, in);
    const std::uint8_t* const follower_count = work.follower_count;

    Window w{io.sink, work.bytes, 0, true};
    int state = 0;
    unsigned v = 0;       // the byte after a DLE
    unsigned len = 0;     // match length less 3, being assembled
    unsigned last = 0;    // the last byte of the expanded stream; selects the follower set
    // Counted wide: a member of 2 GiB or more must not look like one with nothing to produce.
    std::int64_t remaining = std::int64_t(io.member.size);

    // Once the data are used up, further codes are made of zero bits. A member cut short would
    // otherwise be padded with them up to its recorded size (up to 4 GiB of garbage); a few
    // bytes' worth is more than any valid stream ever reads past its end, so stop there and let
    // the CRC report the damage.
    constexpr int kOverrunLimitBits = -64;

    while (remaining > 0 && in.count > kOverrunLimitBits) {
        unsigned c;
        const int count = follower_count[last];
        if (count == 0 || in.read_any(1) != 0)
            c = unsigned(in.read_any(8));
        else
            c = follower_set(work, int(last))[in.read_any(kIndexBits.bits[count])];

        switch (state) {
        case 0:
            if (c != kReduceEscape) {
                --remaining;
                emit(w, std::uint8_t(c));
            } else {
                state = 1;
            }
            break;
        case 1:
            if (c == 0) {
                --remaining;
                emit(w, std::uint8_t(kReduceEscape));
                state = 0;
            } else {
                v = c;
                len = v & length_mask;
                state = len == length_mask ? 2 : 3;
            }
            break;
        case 2:
            len += c;
            state = 3;
            break;
        default: {
            const std::uint32_t length = len + 3;
            const std::uint32_t distance = ((v >> distance_shift) & distance_mask) * 256 + c + 1;
            const std::uint16_t source = std::uint16_t(w.pos - distance);
            // A match longer than what is still expected is copied whole; the loop then ends.
            remaining -= std::int64_t(length);
            copy_match(w, source, length);
            state = 0;
            break;
        }
        }
        last = c;
    }
    io.sink.put(w.bytes, w.pos);
    return Result::kOk;
}

}  // namespace decoders
