// The step-by-step Unreduce; see unreduce_reference.h.
#include "tests/decoders/unreduce_reference.h"

#include <memory>

namespace reduce_test {

namespace {

// Undoes both stages of Reduce in one loop: follower sets turn bits into expanded bytes, and a
// four-state machine turns those into literals and matches. All output goes through emit into a
// window that is appended to out when full, its old bytes staying in place for later matches. The
// sets share the bit reservoir with the stream, so they must be read first.
struct Decoder {
    std::span<const std::uint8_t> in;
    std::size_t next_byte = 0;
    std::uint32_t bits = 0;
    int count = 0;

    std::uint8_t window[16384];
    std::uint32_t pos = 0;
    bool first_window = true;
    std::vector<std::uint8_t> out;

    // Past the end of the input the missing bits read as zero; count may then go negative, but no
    // byte is left to be shifted by it.
    unsigned read(int n) {
        if (count < n)
            while (count < 25 && next_byte < in.size()) {
                bits |= std::uint32_t(in[next_byte++]) << count;
                count += 8;
            }
        const unsigned v = bits & ((1u << n) - 1);
        bits >>= n;
        count -= n;
        return v;
    }
    void hand_over_if_full() {
        if (pos < 16384) return;
        out.insert(out.end(), window, window + 16384);
        pos = 0;
        first_window = false;
    }
    void emit(std::uint8_t b) {
        window[pos++] = b;
        hand_over_if_full();
    }
};

int index_bits(int n) {
    int b = 1;
    while ((1 << b) < n) ++b;
    return b;
}

}  // namespace

std::vector<std::uint8_t> unreduce_reference(std::span<const std::uint8_t> compressed, int factor,
                                             std::int32_t size) {
    auto d = std::make_unique<Decoder>();
    d->in = compressed;
    const unsigned length_mask = 0xFFu >> factor;
    const unsigned shift = 8 - factor, distance_mask = (1u << factor) - 1;

    int count[256];
    // Zeroed because an index can pass the count: three followers take a 2-bit index, and index 3
    // then reads 0.
    std::uint8_t sets[256][64] = {};
    for (int x = 255; x >= 0; --x) {
        count[x] = int(d->read(6));
        for (int i = 0; i < count[x]; ++i) sets[x][i] = std::uint8_t(d->read(8));
    }
    int state = 0;
    unsigned v = 0, len = 0, last = 0;
    std::int32_t remaining = size;
    while (remaining > 0) {
        unsigned c;
        // An empty set has no flag bit, so the count must be tested before read(1).
        if (count[last] == 0 || d->read(1) == 1)
            c = d->read(8);
        else
            c = sets[last][d->read(index_bits(count[last]))];
        if (state == 0) {
            if (c == 144) {
                state = 1;
            } else {
                --remaining;
                d->emit(std::uint8_t(c));
            }
        } else if (state == 1) {
            if (c == 0) {
                --remaining;
                d->emit(144);
                state = 0;
            } else {
                v = c;
                len = v & length_mask;
                state = len == length_mask ? 2 : 3;
            }
        } else if (state == 2) {
            len += c;
            state = 3;
        } else {
            // With factor 4, V = 0xF7 and c = 0xFF give length 7 + 3 = 10 and distance 15 * 256 +
            // 255 + 1 = 4096.
            const std::uint32_t length = len + 3;
            const std::uint32_t distance = ((v >> shift) & distance_mask) * 256 + c + 1;
            remaining -= std::int32_t(length);
            // Byte by byte; a byte before the start of the output reads as zero.
            std::uint32_t source = (d->pos - distance) & 16383;
            for (std::uint32_t i = 0; i < length; ++i) {
                // Tested for each byte, because emit moves pos and can end the first window in
                // mid-match.
                const bool before_start = d->first_window && source >= d->pos;
                d->emit(before_start ? 0 : d->window[source]);
                source = (source + 1) & 16383;
            }
            state = 0;
        }
        // Each expanded byte selects the next set, including V, length and distance bytes.
        last = c;
    }
    d->out.insert(d->out.end(), d->window, d->window + d->pos);
    return d->out;
}

}  // namespace reduce_test
