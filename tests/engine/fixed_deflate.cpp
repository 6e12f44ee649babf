/*
 * Encodes bytes as Deflate with the fixed Huffman codes. A greedy loop tries a few distances at
 * each position and hands a Writer either a literal or a match; the Writer turns these into code
 * and extra bits, opens the block when constructed and ends it in finish(), which must come last.
 */
#include "tests/engine/fixed_deflate.h"

#include <cstdint>
#include <cstring>

#include "tests/decoders/bit_writer.h"

namespace test_deflate {

namespace {

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Writer {
public:
    Writer() { bits_.put(1, 1), bits_.put(1, 2); }  // the final block, fixed codes
    void literal(int symbol) {
        if (symbol < 144) code(0x30 + symbol, 8);
        else if (symbol < 256) code(0x190 + symbol - 144, 9);
        else if (symbol < 280) code(symbol - 256, 7);
        else code(0xC0 + symbol - 280, 8);
    }
    // Takes lengths 3 to 258 and distances 1 to 32,768; smaller values would run the searches
    // below index 0. Length 20 finds base 19 at index 12: symbol 269, then 1 in two extra bits.
    void match(int length, int distance) {
        int l = 28;
        while (kLengthBase[l] > length) --l;
        literal(257 + l);
        bits_.put(std::uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
        int d = 29;
        while (kDistanceBase[d] > distance) --d;
        code(d, 5);
        bits_.put(std::uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
    }
    std::string finish() {
        literal(256);
        auto bytes = bits_.finish();
        return std::string(bytes.begin(), bytes.end());
    }

private:
    // Huffman codes go most significant bit first.
    void code(int value, int length) {
        // Sent one bit at a time from the top, so distance code 13 goes out as 0, 1, 1, 0, 1.
        for (int i = length - 1; i >= 0; --i) bits_.put(std::uint32_t(value >> i) & 1u, 1);
    }
    test_bits::BitWriter bits_;
};

}  // namespace

std::string fixed_deflate(const std::string& data) {
    static constexpr int kDistances[] = {1, 2, 3, 4, 7, 16, 100, 1000, 4096, 32768};
    Writer w;
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n;) {
        int best = 0, best_distance = 0;
        for (int d : kDistances) {
            // The distances ascend, so the first one reaching before the data ends the search.
            if (std::size_t(d) > i) break;
            int len = 0;
            while (len < 258 && i + std::size_t(len) < n && data[i + len] == data[i + len - d]) ++len;
            // A tie keeps the nearer distance. A match may overlap itself: 300 equal bytes become
            // a literal, then lengths 258 and 41 at distance 1.
            if (len > best) best = len, best_distance = d;
        }
        if (best >= 3) {
            w.match(best, best_distance);
            i += std::size_t(best);
        } else {
            w.literal(static_cast<unsigned char>(data[i]));
            ++i;
        }
    }
    return w.finish();
}

std::string reaching_back() {
    Writer w;
    w.literal('r');
    w.match(258, 32768);
    return w.finish();
}

}  // namespace test_deflate
