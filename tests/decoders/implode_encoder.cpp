/*
 * Compresses bytes into streams of ZIP's Implode method and wraps compressed bytes in small
 * archives, as input for decoder tests. implode() chains the steps: find_items() splits the data
 * into literals and matches, trees_for() turns symbol counts into code lengths, and encode_items()
 * writes the tree descriptions and then the items' bits. A test can enter at a later step with
 * items or trees of its own. expand_items() gives the output an item list stands for without going
 * through bits, and mixed_data() makes repeatable input. Nothing is kept between calls.
 */
#include "tests/decoders/implode_encoder.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <stdexcept>

#include "tests/decoders/bit_writer.h"
#include "tests/engine/zip_records.h"
#include "tests/support/reference_crc32.h"

namespace implode_test {

namespace {

// A tree description stores length - 1 in four bits, so 16 is the longest length it can express.
constexpr int kMaxCodeBits = 16;

// Huffman code lengths for positive weights (no limit applied).
template <std::size_t N>
std::array<std::uint8_t, N> huffman_lengths(const std::array<std::uint64_t, N>& weights) {
    struct Node {
        std::uint64_t weight;
        int parent;
    };
    std::vector<Node> nodes;
    // N leaves and N - 1 joined nodes make 2N - 1 in all.
    nodes.reserve(2 * N);
    using Entry = std::pair<std::uint64_t, int>;  // weight, node; smallest first
    // Equal weights are ordered by node number, which makes the lengths the same on every build.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (std::size_t i = 0; i < N; ++i) {
        nodes.push_back({weights[i], -1});
        queue.push({weights[i], int(i)});
    }
    // Joins the two lightest nodes until one root is left. Weights {1, 1, 2}: nodes 0 and 1 join
    // into node 3 (weight 2), then 2 and 3 into the root, giving lengths {2, 2, 1}.
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        const int joined = int(nodes.size());
        nodes.push_back({a.first + b.first, -1});
        nodes[a.second].parent = joined;
        nodes[b.second].parent = joined;
        queue.push({a.first + b.first, joined});
    }
    std::array<std::uint8_t, N> lengths{};
    for (std::size_t i = 0; i < N; ++i) {
        int depth = 0;
        for (int n = int(i); nodes[n].parent >= 0; n = nodes[n].parent) ++depth;
        // The cap keeps the depth within a byte and still far above 16, so code_lengths_for() sees
        // that the tree is too deep.
        lengths[i] = std::uint8_t(std::min(depth, 255));
    }
    return lengths;
}

// Bits go out least significant first; a tree code, though, goes out from its first bit (the
// most significant of the canonical code), and every bit of it complemented.
struct BitWriter : test_bits::BitWriter {
    // The 3-bit code 110 goes out as the bits 0, 0, 1: first bit first, each inverted.
    void put_code(std::uint32_t code, int bits) {
        for (int i = bits - 1; i >= 0; --i) put(~(code >> i) & 1u, 1);
    }
};

// Canonical codes of the lengths: shorter codes first, within one length in symbol order.
template <std::size_t N>
std::array<std::uint32_t, N> canonical_codes(const std::array<std::uint8_t, N>& lengths) {
    // Lengths index this array directly, so they must not exceed kMaxCodeBits.
    std::array<std::uint32_t, kMaxCodeBits + 2> count{};
    for (auto l : lengths) ++count[l];
    // Symbols without a code must not push up the first code of length 1.
    count[0] = 0;
    std::array<std::uint32_t, kMaxCodeBits + 2> next{};
    std::uint32_t code = 0;
    // Lengths {2, 1, 2}: length 1 starts at 0 and length 2 at (0 + 1) << 1 = 2, so the symbols get
    // the codes 10, 0 and 11.
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<std::uint32_t, N> codes{};
    for (std::size_t s = 0; s < N; ++s)
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
}

struct MatchCodes {
    std::uint32_t low;          // raw low bits of distance - 1
    std::uint32_t distance;     // distance code
    std::uint32_t length;       // length code
    std::uint32_t extra;        // 8 extra bits after length code 63
};

// With 6 low bits and a minimum length of 2, distance 1000 gives d = 999: low bits 39 and distance
// code 15. Length 70 gives l = 68: length code 63 and extra 5.
MatchCodes match_codes(const Item& item, Variant variant) {
    if (item.distance < 1 || item.distance > variant.max_distance() ||
        item.length < variant.min_length() || item.length > variant.max_length())
        throw std::invalid_argument("match outside the variant's range");
    const std::uint32_t d = item.distance - 1;
    const std::uint32_t l = item.length - variant.min_length();
    return {d & ((1u << variant.low_bits()) - 1), d >> variant.low_bits(), std::min(l, 63u),
            l >= 63 ? l - 63 : 0};
}

// Reads min_length bytes, which the caller must have. Two bytes map to their exact pair; three are
// squeezed into 16 bits, so different strings may share a value and find_items() has to compare
// the bytes.
std::uint32_t hash_at(const std::uint8_t* p, std::uint32_t min_length) {
    if (min_length == 2) return std::uint32_t(p[0]) << 8 | p[1];
    return ((std::uint32_t(p[0]) << 10) ^ (std::uint32_t(p[1]) << 5) ^ p[2]) & 0xFFFF;
}

}  // namespace

template <std::size_t N>
std::array<std::uint8_t, N> code_lengths_for(const std::array<std::uint64_t, N>& frequencies) {
    std::array<std::uint64_t, N> weights;
    // The + 1 gives unseen symbols a weight too, so each symbol gets a code of at least one bit; a
    // tree description has no way to say "no code".
    for (std::size_t i = 0; i < N; ++i) weights[i] = frequencies[i] + 1;
    // Halving brings the weights closer together and so makes the tree flatter: 100 goes to 51,
    // 26, 14, 8, 5, 3 and 2, while 1 stays 1. Once only 1s and 2s are left the tree is nearly
    // balanced, so the loop ends.
    for (;;) {
        const auto lengths = huffman_lengths(weights);
        if (*std::max_element(lengths.begin(), lengths.end()) <= kMaxCodeBits) return lengths;
        // Too deep: flatten the weights and try again.
        for (auto& w : weights) w = (w >> 1) + 1;
    }
}
// The template's body is in this source file, so the two sizes in use are instantiated here for
// callers elsewhere.
template std::array<std::uint8_t, 256> code_lengths_for(const std::array<std::uint64_t, 256>&);
template std::array<std::uint8_t, 64> code_lengths_for(const std::array<std::uint64_t, 64>&);

// An empty item list leaves all weights equal, which gives 8-bit literal codes and 6-bit length
// and distance codes. Literals are counted for raw variants as well, where encode_items() does not
// use their tree.
Trees trees_for(std::span<const Item> items, Variant variant) {
    std::array<std::uint64_t, 256> literals{};
    std::array<std::uint64_t, 64> lengths{};
    std::array<std::uint64_t, 64> distances{};
    for (const Item& item : items) {
        if (!item.is_match) {
            ++literals[item.literal];
            continue;
        }
        const MatchCodes codes = match_codes(item, variant);
        ++lengths[codes.length];
        ++distances[codes.distance];
    }
    return {code_lengths_for(literals), code_lengths_for(lengths), code_lengths_for(distances)};
}

std::vector<Item> find_items(std::span<const std::uint8_t> data, Variant variant) {
    // Bounds the work per position; a longer match further down the chain may be missed, which
    // costs size but not correctness.
    constexpr int kChainLimit = 24;
    const std::uint32_t min_length = variant.min_length();
    const std::size_t n = data.size();
    // head holds the newest position of each hash value and previous links a position to the next
    // older one with the same value; -1 ends the chain.
    std::vector<std::int32_t> head(1 << 16, -1);
    std::vector<std::int32_t> previous(n, -1);
    std::vector<Item> items;
    auto insert = [&](std::size_t at) {
        // The last min_length - 1 positions are left out, as hashing them would read past the
        // data.
        if (at + min_length > n) return;
        const std::uint32_t h = hash_at(&data[at], min_length);
        previous[at] = head[h];
        head[h] = std::int32_t(at);
    };
    std::size_t pos = 0;
    while (pos < n) {
        std::uint32_t best_length = 0;
        std::uint32_t best_distance = 0;
        if (pos + min_length <= n) {
            const std::uint32_t longest =
                std::uint32_t(std::min<std::size_t>(variant.max_length(), n - pos));
            std::int32_t candidate = head[hash_at(&data[pos], min_length)];
            for (int tries = 0; candidate >= 0 && tries < kChainLimit; ++tries) {
                const std::uint32_t distance = std::uint32_t(pos - std::size_t(candidate));
                // A chain runs from newest to oldest, so the distances after this one are larger
                // still.
                if (distance > variant.max_distance()) break;
                std::uint32_t length = 0;
                // The comparison may run past pos into the bytes being matched: in "aaaa" the
                // second byte starts a match of distance 1 and length 3.
                while (length < longest && data[candidate + length] == data[pos + length])
                    ++length;
                // Strictly longer, so among equal lengths the nearest one, found first, wins.
                if (length > best_length) {
                    best_length = length;
                    best_distance = distance;
                    if (length == longest) break;
                }
                candidate = previous[candidate];
            }
        }
        if (best_length >= min_length) {
            items.push_back(match(best_distance, best_length));
            // Positions inside the match are entered too, so later matches can start there.
            // Entering comes after the search, so a position never finds itself.
            for (std::uint32_t i = 0; i < best_length; ++i) insert(pos + i);
            pos += best_length;
        } else {
            items.push_back(literal(data[pos]));
            insert(pos);
            ++pos;
        }
    }
    return items;
}

// Each byte holds run - 1 in the high four bits and length - 1 in the low four. 256 lengths of 8
// make sixteen bytes 0xF7 behind a count byte of 15, the number of entries less one. Lengths must
// be 1 to 16.
std::vector<std::uint8_t> describe_tree(std::span<const std::uint8_t> lengths) {
    std::vector<std::uint8_t> out(1);  // the count byte, set below
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 1;
        while (run < 16 && i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        out.push_back(std::uint8_t((run - 1) << 4 | ((lengths[i] - 1) & 0x0F)));
        i += run;
    }
    out[0] = std::uint8_t(out.size() - 2);
    return out;
}

std::vector<std::uint8_t> encode_items(std::span<const Item> items, Variant variant,
                                       const Trees& trees) {
    std::vector<std::uint8_t> out;
    auto append = [&out](const std::vector<std::uint8_t>& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // The decoder tells the trees apart by order alone: literals if the variant has them, then
    // lengths, then distances.
    if (variant.literal_tree) append(describe_tree(trees.literals));
    append(describe_tree(trees.lengths));
    append(describe_tree(trees.distances));

    const auto literal_codes = canonical_codes(trees.literals);
    const auto length_codes = canonical_codes(trees.lengths);
    const auto distance_codes = canonical_codes(trees.distances);
    BitWriter bits;
    for (const Item& item : items) {
        if (!item.is_match) {
            bits.put(1, 1);
            if (variant.literal_tree)
                bits.put_code(literal_codes[item.literal], trees.literals[item.literal]);
            else
                bits.put(item.literal, 8);
            continue;
        }
        const MatchCodes codes = match_codes(item, variant);
        // A match starts with a 0 bit, a literal with a 1. The distance, low bits first, goes
        // before the length, the reverse of the order of the trees.
        bits.put(0, 1);
        bits.put(codes.low, variant.low_bits());
        bits.put_code(distance_codes[codes.distance], trees.distances[codes.distance]);
        bits.put_code(length_codes[codes.length], trees.lengths[codes.length]);
        // Length code 63 is always followed by the eight bits, even when extra is 0, because the
        // decoder reads them whenever it meets that code.
        if (codes.length == 63) bits.put(codes.extra, 8);
    }
    append(bits.finish());
    return out;
}

std::vector<std::uint8_t> encode_items(std::span<const Item> items, Variant variant) {
    return encode_items(items, variant, trees_for(items, variant));
}

std::vector<std::uint8_t> implode(std::span<const std::uint8_t> data, Variant variant) {
    return encode_items(find_items(data, variant), variant);
}

// Copies byte by byte because a match may overlap its own output. Positions before the start read
// as 0: the literal 'a' and a match of distance 3, length 4 give a, 0, 0, a, 0. A distance must be
// at least 1.
std::vector<std::uint8_t> expand_items(std::span<const Item> items) {
    std::vector<std::uint8_t> out;
    for (const Item& item : items) {
        if (!item.is_match) {
            out.push_back(item.literal);
            continue;
        }
        for (std::uint32_t i = 0; i < item.length; ++i) {
            const std::size_t here = out.size();
            out.push_back(here >= item.distance ? out[here - item.distance] : 0);
        }
    }
    return out;
}

std::uint32_t crc32_of(std::span<const std::uint8_t> data) { return test_support::reference_crc32(data); }

std::vector<std::uint8_t> zip_members(std::span<const ZipMember> members) {
    constexpr std::uint16_t kTime = 12 << 11 | 30 << 5;               // 12:30:00
    constexpr std::uint16_t kDate = (2024 - 1980) << 9 | 6 << 5 | 1;  // 2024-06-01
    // Fills both the local and the central header, so the two agree. The CRC and size come from
    // content and nothing checks that compressed decodes to it, so a damaged stream can carry the
    // values of the good data.
    auto fields = [&](const ZipMember& m) {
        ziprecords::MemberFields f;
        f.needed_version = 10;
        f.flags = m.flags;
        f.method = 6;
        f.mod_time = kTime;
        f.mod_date = kDate;
        f.crc = crc32_of(m.content);
        f.compressed_size = std::uint32_t(m.compressed.size());
        f.size = std::uint32_t(m.content.size());
        return f;
    };
    std::vector<std::uint8_t> zip;
    std::vector<std::uint32_t> offsets;
    for (const ZipMember& m : members) {
        // Taken before the local header is appended, since the central directory points at the
        // header's first byte. Offsets and sizes are cut to 32 bits, so the archive must stay
        // below 4 GiB.
        offsets.push_back(std::uint32_t(zip.size()));
        ziprecords::LocalHeader h;
        h.fields = fields(m);
        h.name = m.name;
        ziprecords::append(zip, h);
        zip.insert(zip.end(), m.compressed.begin(), m.compressed.end());
    }
    const std::uint32_t central_offset = std::uint32_t(zip.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ZipMember& m = members[i];
        ziprecords::CentralHeader h;
        h.made_by_version = 10;  // host 0: MS-DOS
        h.fields = fields(m);
        h.name_length = std::uint16_t(std::strlen(m.name));
        h.header_offset = offsets[i];
        h.name = m.name;
        ziprecords::append(zip, h);
    }
    ziprecords::EndRecord end;
    end.entries_on_disk = end.total_entries = std::uint16_t(members.size());
    // Computed before the end record is appended, which is not part of the directory's size.
    end.directory_size = std::uint32_t(zip.size()) - central_offset;
    end.directory_offset = central_offset;
    ziprecords::append(zip, end);
    return zip;
}

std::vector<std::uint8_t> zip_one_member(const char* name, std::span<const std::uint8_t> content,
                                         std::span<const std::uint8_t> compressed,
                                         std::uint16_t flags) {
    const ZipMember member{name, content, compressed, flags};
    return zip_members({&member, 1});
}

std::vector<std::uint8_t> mixed_data(std::size_t size, std::uint32_t seed) {
    static constexpr const char* kWords[] = {
        "the ", "archive ", "member ", "window ", "of ", "and ", "data ", "tree ", "length ",
        "distance ", "literal ", "code ", "bytes ", "output ", "in ", "a ", "to ", "is ",
        "dictionary ", "\r\n", ", ", ". ", "compressed ", "size "};
    // A xorshift state of 0 would stay 0 for good; the + 1 keeps seed 0 from giving it.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {  // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::vector<std::uint8_t> out;
    out.reserve(size + 400);
    while (out.size() < size) {
        switch (next() % 5) {
            case 0:
            case 1: {  // text
                const int words = 5 + int(next() % 40);
                for (int i = 0; i < words; ++i) {
                    const char* w = kWords[next() % std::size(kWords)];
                    out.insert(out.end(), w, w + std::strlen(w));
                }
                break;
            }
            case 2: {  // a repeat of earlier output, near or far, short or long
                // With nothing to copy yet, the switch is left and the loop draws another kind.
                if (out.empty()) break;
                const std::uint32_t reach = next() % 3 == 0 ? 12000 : 300;
                // A reach of 12000 goes beyond an 8 KiB window, so some repeats are too far away
                // to become matches.
                const std::size_t distance = 1 + next() % std::min<std::size_t>(reach, out.size());
                // Two draws, one after the other: as operands of one expression their order
                // would be the compiler's choice, and the data with it.
                const std::uint32_t longest = next() % 4 == 0 ? 400 : 30;
                const std::size_t length = 2 + next() % longest;
                for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
                break;
            }
            case 3: {  // noise
                const int bytes = 1 + int(next() % 64);
                for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(next()));
                break;
            }
            default: {  // a run of one byte
                // Drawn before the run's length in a statement of its own, which fixes the order
                // of the two draws.
                const std::uint8_t byte = std::uint8_t(next());
                out.insert(out.end(), 1 + next() % 200, byte);
                break;
            }
        }
    }
    // The last block usually runs past size; this cuts it to the exact length.
    out.resize(size);
    return out;
}

}  // namespace implode_test
