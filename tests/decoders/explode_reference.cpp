// The step-by-step Explode; see explode_reference.h.
#include "tests/decoders/explode_reference.h"

#include <array>
#include <memory>

namespace implode_test {

namespace {

constexpr std::uint32_t kWindow = 32768;

struct Decoder {
    std::span<const std::uint8_t> in;
    std::size_t next_byte = 0;
    std::int64_t compressed_left = 0;  // falls below 0 with every fetch past the end
    std::uint8_t holder = 0;           // the last byte fetched; fetched again past the end
    int empty_fetches = 0;
    std::uint32_t bits = 0;
    int count = 0;

    std::array<std::uint8_t, kWindow> window{};
    std::uint32_t pos = 0;
    bool first_window = true;
    std::vector<std::uint8_t> out;

    std::uint8_t fetch() {
        if (compressed_left-- <= 0 || next_byte == in.size()) {
            ++empty_fetches;
            return holder;
        }
        return holder = in[next_byte++];
    }
    unsigned bit() {
        if (count == 0) {
            bits = fetch();
            count = 8;
        }
        const unsigned b = bits & 1u;
        bits >>= 1;
        --count;
        return b;
    }
    unsigned take(int n) {  // least significant bit first
        unsigned v = 0;
        for (int i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }
    void emit(std::uint8_t b) {
        window[pos++] = b;
        if (pos == kWindow) {
            out.insert(out.end(), window.begin(), window.end());
            pos = 0;
            first_window = false;
        }
    }
};

// A tree as its canonical code: symbols ordered by length, then by value.
struct Tree {
    std::array<int, 17> count{};
    std::vector<int> symbols;
};

// 0, or explode's result for a faulty description or code.
int read_tree(Decoder& d, int expected, Tree& tree) {
    std::vector<int> lengths;
    const int description = d.fetch() + 1;
    for (int i = 0; i < description; ++i) {
        const std::uint8_t byte = d.fetch();
        const int run = (byte >> 4) + 1;
        if (int(lengths.size()) + run > expected) return 4;
        lengths.insert(lengths.end(), std::size_t(run), (byte & 0x0F) + 1);
    }
    if (int(lengths.size()) != expected) return 4;
    std::int64_t space = 0;  // in units of 2^-16 of the code space
    for (int l : lengths) {
        ++tree.count[std::size_t(l)];
        space += std::int64_t(1) << (16 - l);
    }
    if (space > (1 << 16)) return 2;
    if (space < (1 << 16)) return 1;
    for (int l = 1; l <= 16; ++l)
        for (int s = 0; s < expected; ++s)
            if (lengths[std::size_t(s)] == l) tree.symbols.push_back(s);
    return 0;
}

// One code, a bit at a time: the first bit to arrive is the code's most significant, and every
// bit arrives complemented.
int decode(Decoder& d, const Tree& tree) {
    int code = 0, first = 0, index = 0;
    for (int l = 1; l <= 16; ++l) {
        code |= int(d.bit() ^ 1u);
        const int n = tree.count[std::size_t(l)];
        if (code - first < n) return tree.symbols[std::size_t(index + code - first)];
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return -1;  // a complete code never gets here
}

}  // namespace

ReferenceExplode explode_reference(std::span<const std::uint8_t> compressed, std::uint16_t flags,
                                   std::uint32_t size) {
    auto d = std::make_unique<Decoder>();
    d->in = compressed;
    d->compressed_left = std::int64_t(compressed.size());
    const bool eight_k = (flags & 2) != 0;
    const bool literal_tree = (flags & 4) != 0;
    const int low_bits = eight_k ? 7 : 6;
    const std::uint32_t shortest = literal_tree ? 3 : 2;

    Tree literals, lengths, distances;
    int result = literal_tree ? read_tree(*d, 256, literals) : 0;
    if (result == 0) result = read_tree(*d, 64, lengths);
    if (result == 0) result = read_tree(*d, 64, distances);
    if (result != 0) return {result, {}, d->empty_fetches};

    std::int64_t remaining = size;
    while (remaining > 0) {
        // As the real decoder does: data that ran dry more than a few fetches ago are cut short.
        if (d->empty_fetches > 4) return {1, std::move(d->out), d->empty_fetches};
        if (d->bit() == 1) {
            const int byte = literal_tree ? decode(*d, literals) : int(d->take(8));
            if (byte < 0) return {1, std::move(d->out), d->empty_fetches};
            --remaining;
            d->emit(std::uint8_t(byte));
            continue;
        }
        const std::uint32_t low = d->take(low_bits);
        const int distance_code = decode(*d, distances);
        const int length_code = decode(*d, lengths);
        if (distance_code < 0 || length_code < 0) return {1, std::move(d->out), d->empty_fetches};
        const std::uint32_t distance = (std::uint32_t(distance_code) << low_bits) + low + 1;
        std::uint32_t length = shortest + std::uint32_t(length_code);
        if (length_code == 63) length += d->take(8);
        remaining -= length;
        std::uint32_t source = (d->pos - distance) & (kWindow - 1);
        for (std::uint32_t i = 0; i < length; ++i) {
            // Before the first hand-over, what lies at or above the write position is not output.
            const bool before_start = d->first_window && source >= d->pos;
            d->emit(before_start ? 0 : d->window[source]);
            source = (source + 1) & (kWindow - 1);
        }
    }
    d->out.insert(d->out.end(), d->window.begin(), d->window.begin() + d->pos);
    return {d->compressed_left != 0 ? 5 : 0, std::move(d->out), d->empty_fetches};
}

}  // namespace implode_test
