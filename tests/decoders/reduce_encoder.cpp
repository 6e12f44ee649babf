// The Reduce test encoder; see reduce_encoder.h.
#include "tests/decoders/reduce_encoder.h"

#include <algorithm>
#include <array>

#include "tests/decoders/shrink_encoder.h"

namespace reduce_test {

namespace {

// Turns plain bytes into Reduce data in two passes, each of which can also run alone. escape_stage
// replaces repeats with length/distance pairs found through hash chains; follower_stage counts
// which byte follows which in that result, picks a set for each preceding byte by its cost in
// bits, and writes the sets ahead of the coded bytes. The passes share nothing but the caller's
// ReduceStats, whose counts are added to and not reset, so figures for one run need a fresh one.
constexpr int kEscape = 144;

// Smallest width that holds the indexes 0 to n - 1, but at least one bit: n = 1 and 2 give 1, n =
// 3 gives 2, n = 63 gives 6. The cost estimate and the output both use it and so agree.
int index_bits(int n) {
    int b = 1;
    while ((1 << b) < n) ++b;
    return b;
}

}  // namespace

std::vector<std::uint8_t> escape_stage(std::span<const std::uint8_t> data, int factor, bool matches,
                                       ReduceStats* stats) {
    ReduceStats local;
    ReduceStats& st = stats ? *stats : local;
    const std::uint32_t length_mask = 0xFFu >> factor;
    const std::uint32_t max_distance = 256u << factor;  // 512, 1024, 2048, 4096
    // The mask value announces a further byte of up to 255, so factor 4 reaches 15 + 255 + 3 =
    // 273.
    const std::uint32_t max_length = length_mask + 255 + 3;
    constexpr std::uint32_t kChainDepth = 48;

    std::vector<std::uint8_t> out;
    out.reserve(data.size() + data.size() / 8);
    // Hash chains over three-byte prefixes: head[h] is the latest position with hash h, and
    // chain[p] the one before it with the same hash.
    std::vector<std::int64_t> head(1 << 14, -1);
    std::vector<std::int64_t> chain(data.size(), -1);
    // Reads three bytes, so p + 2 must be inside the data. Different triples can share a hash,
    // which is why the search compares the bytes themselves.
    auto hash = [&](std::size_t p) {
        return ((data[p] << 8) ^ (data[p + 1] << 4) ^ data[p + 2]) & ((1 << 14) - 1);
    };
    auto insert = [&](std::size_t p) {
        if (p + 2 >= data.size()) return;
        const int h = hash(p);
        chain[p] = head[h];
        head[h] = std::int64_t(p);
    };

    std::size_t p = 0;
    while (p < data.size()) {
        std::uint32_t best_length = 0, best_distance = 0;
        if (matches && p + 2 < data.size()) {
            const std::uint32_t limit = std::uint32_t(std::min<std::size_t>(max_length, data.size() - p));
            std::uint32_t depth = 0;
            for (std::int64_t q = head[hash(p)]; q >= 0 && depth < kChainDepth; q = chain[q], ++depth) {
                const std::uint32_t distance = std::uint32_t(p - std::size_t(q));
                // A chain runs from the newest position to the oldest, so distances only grow and
                // the rest of it is too far as well.
                if (distance > max_distance) break;
                // The comparison may run past p into the match itself: in a run of one byte,
                // distance 1 covers the whole run.
                std::uint32_t length = 0;
                while (length < limit && data[std::size_t(q) + length] == data[p + length]) ++length;
                // Length 3 with a distance up to 256 would make V zero, which reads as a
                // literal 144.
                if (length == 3 && distance <= 256) continue;
                // Strictly longer, so among equal lengths the nearest position wins.
                if (length >= 3 && length > best_length) {
                    best_length = length;
                    best_distance = distance;
                    if (length == limit) break;
                }
            }
        }
        if (best_length >= 3) {
            // With factor 4, distance 1000 and length 20: 999 = 3 * 256 + 231 and extra = 17,
            // which is not below 15, so the bytes are 144, 3 << 4 | 15 = 63, 17 - 15 = 2, 231.
            const std::uint32_t high = (best_distance - 1) >> 8;
            const std::uint32_t low = (best_distance - 1) & 0xFF;
            const std::uint32_t extra = best_length - 3;
            out.push_back(kEscape);
            if (extra < length_mask) {
                out.push_back(std::uint8_t(high << (8 - factor) | extra));
            } else {
                out.push_back(std::uint8_t(high << (8 - factor) | length_mask));
                out.push_back(std::uint8_t(extra - length_mask));
                ++st.long_matches;
            }
            out.push_back(std::uint8_t(low));
            ++st.matches;
            // Positions inside the match are entered too, so that later matches can start there.
            for (std::uint32_t i = 0; i < best_length; ++i) insert(p + i);
            p += best_length;
        } else {
            out.push_back(data[p]);
            if (data[p] == kEscape) {
                out.push_back(0);
                ++st.escaped_literals;
            }
            insert(p);
            ++p;
        }
    }
    return out;
}

// max_set must not exceed 63, as the count field has six bits. With 0, or an empty stream, the 256
// zero counts still take 192 bytes.
std::vector<std::uint8_t> follower_stage(std::span<const std::uint8_t> expanded, int max_set,
                                         ReduceStats* stats) {
    ReduceStats local;
    ReduceStats& st = stats ? *stats : local;

    // How often each byte follows each byte (the stream starts after a 0).
    std::vector<std::array<std::uint64_t, 256>> freq(256);
    for (auto& row : freq) row.fill(0);
    int last = 0;
    for (std::uint8_t c : expanded) {
        ++freq[last][c];
        last = c;
    }

    // For each byte: its followers by falling frequency, and the set size that costs the
    // fewest bits (set bytes in the header included).
    std::array<std::vector<std::uint8_t>, 256> sets;
    std::array<std::array<int, 256>, 256> index_of;
    for (int x = 0; x < 256; ++x) {
        std::vector<std::uint8_t> order;
        for (int c = 0; c < 256; ++c)
            if (freq[x][c] > 0) order.push_back(std::uint8_t(c));
        // Stable, so equally frequent followers stay in ascending byte order and the output is
        // reproducible.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint8_t a, std::uint8_t b) { return freq[x][a] > freq[x][b]; });
        std::uint64_t total = 0;
        for (std::uint8_t c : order) total += freq[x][c];
        const int most = std::min<int>(max_set, int(order.size()));
        // The starting cost is that of no set, 8 bits a byte. A byte followed ten times by the
        // same value costs 80 bits raw, but 10 * 2 + 8 = 28 with a set of one.
        std::uint64_t best_cost = 8 * total;
        int best_k = 0;
        for (int k = 1; k <= most; ++k) {
            std::uint64_t in_set = 0;
            for (int i = 0; i < k; ++i) in_set += freq[x][order[std::size_t(i)]];
            const std::uint64_t cost = in_set * std::uint64_t(1 + index_bits(k)) +
                                       (total - in_set) * 9 + 8 * std::uint64_t(k);
            if (cost < best_cost) {
                best_cost = cost;
                best_k = k;
            }
        }
        sets[std::size_t(x)].assign(order.begin(), order.begin() + best_k);
        index_of[std::size_t(x)].fill(-1);
        for (int i = 0; i < best_k; ++i) index_of[std::size_t(x)][order[std::size_t(i)]] = i;
        if (best_k > 0) ++st.sets_used;
        st.largest_set = std::max(st.largest_set, best_k);
    }

    shrink_test::BitWriter out;
    for (int x = 255; x >= 0; --x) {
        out.put(std::uint32_t(sets[std::size_t(x)].size()), 6);
        for (std::uint8_t c : sets[std::size_t(x)]) out.put(c, 8);
    }
    // Must start from 0 as the counting pass did, or the sets would be applied to the wrong
    // preceding bytes.
    last = 0;
    for (std::uint8_t c : expanded) {
        const auto& set = sets[std::size_t(last)];
        if (set.empty()) {
            out.put(c, 8);
        } else if (const int i = index_of[std::size_t(last)][c]; i >= 0) {
            out.put(0, 1);
            out.put(std::uint32_t(i), index_bits(int(set.size())));
        } else {
            out.put(1, 1);
            out.put(c, 8);
        }
        last = c;
    }
    return out.finish();
}

}  // namespace reduce_test
