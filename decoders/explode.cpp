// Explode: decodes Implode data (ZIP method 6). See explode.h for the format and the results.
#include "decoders/explode.h"

#include <cstring>
#include <memory>

#include "decoders/decoders.h"
#include "engine/archive_io.h"
#include "engine/records.h"

namespace decoders {

namespace {

// The longest code of an Implode tree is 16 bits; the widest root asked for is 9 bits.
constexpr int kLiteralRootBits = 9;
constexpr int kLengthRootBits = 7;
constexpr int kNarrowDistanceRootBits = 7;
constexpr int kWideDistanceRootBits = 8;

// A valid stream never makes the bit buffer fetch more than one byte beyond its end (no single
// look-ahead is wider than 9 bits, and every code has at least one real bit). Once the byte
// source has come up empty more often than this, the data were cut short: decoding the stale
// byte over and over would only fill the rest of the member with garbage.
constexpr std::uint32_t kEmptyFetchesAllowed = 4;

// State of one Explode run: the byte holder of read_compressed_byte and the lengths of the tree
// being read. The decoding loops keep their bit buffer in locals and write nothing back.
struct ExplodeState {
    std::uint16_t holder;          // the last byte read_compressed_byte delivered
    std::uint32_t empty_fetches;   // fetches that found the member's data used up
    std::uint16_t lengths[256];    // code lengths of the tree being read
};
ExplodeState st;

// Fetches one compressed byte into the holder; when the data are used up the holder keeps its
// old byte, which the caller adds all the same, and the fetch is counted (see above).
inline std::uint16_t fetch_byte() {
    if (engine::read_compressed_byte(st.holder) == 0) ++st.empty_fetches;
    return st.holder;
}

// The bit buffer of a decoding loop: `bits` holds `count` valid bits, the next one at bit 0.
// Bytes are fetched one at a time and only as far as the next step needs, so the number of
// compressed bytes taken (and with it the spare-input result) is exactly that of the format's
// own decoder.
struct BitBuffer {
    std::uint32_t bits = 0;
    int count = 0;

    void need(int n) {
        while (count < n) {
            bits |= std::uint32_t(fetch_byte()) << count;
            count += 8;
        }
    }
    void drop(int n) {
        bits >>= n;
        count -= n;
    }
    std::uint32_t take(int n) {
        need(n);
        const std::uint32_t value = bits & low_bit_mask[n];
        drop(n);
        return value;
    }
};

// Reads one tree code, with the input bits complemented, following sub-table links. Returns the
// final slot, or null for an invalid code.
inline const DecodeEntry* read_code(const DecodeEntry* table, int width, BitBuffer& in) {
    in.need(width);
    const DecodeEntry* e = table + (~in.bits & low_bit_mask[width]);
    while (e->op > kOpLiteral) {
        if (e->op == kOpInvalid) return nullptr;
        in.drop(e->bits);
        const int n = e->op - kOpLiteral;
        in.need(n);
        e = e->link + (~in.bits & low_bit_mask[n]);
    }
    in.drop(e->bits);
    return e;
}

// Hands the full window over; from then on every match source lies in real output.
inline void hand_over_full_window(std::uint32_t& pos, bool& first_window) {
    copy_window_to_output(kWindowSize);
    pos = 0;
    first_window = false;
}

// Copies a match chunk by chunk where it meets the window's end or reaches before the member's
// first byte. While the window has not been handed over yet, the part of a match that lies
// before the first byte is written as zero bytes (that part of the window holds another
// member's data, or nothing).
[[gnu::noinline]] void copy_match_in_chunks(std::uint32_t source, std::uint32_t length,
                                            std::uint32_t& pos, bool& first_window) {
    std::uint8_t* const window = work_area;
    while (length > 0) {
        source &= kWindowSize - 1;
        std::uint32_t chunk = kWindowSize - (source > pos ? source : pos);
        if (chunk > length) chunk = length;
        if (first_window && source >= pos) {
            std::memset(window + pos, 0, chunk);
        } else if (std::uint16_t(pos - source) >= chunk) {
            // Either apart, or the source lies above the destination: a forward move is right.
            std::memmove(window + pos, window + source, chunk);
        } else {
            // The source overlaps the destination from below: repeat the bytes just written.
            std::uint8_t* to = window + pos;
            const std::uint8_t* from = window + source;
            for (std::uint32_t i = 0; i < chunk; ++i) to[i] = from[i];
        }
        pos += chunk;
        source += chunk;
        length -= chunk;
        if (pos == kWindowSize) hand_over_full_window(pos, first_window);
    }
}

// Copies one match of `length` bytes whose source is `distance` bytes back.
static_assert(kWorkAreaSize >= kWindowSize + 7, "8-byte match steps need spare bytes");
inline void copy_match(std::uint32_t distance, std::uint32_t length, std::uint32_t& pos,
                       bool& first_window) {
    const std::uint32_t source = std::uint16_t(pos - distance) & (kWindowSize - 1);
    if (source >= pos || pos + length > kWindowSize) {
        copy_match_in_chunks(source, length, pos, first_window);
        return;
    }
    // The common case: the source lies in this window's output below the destination and the
    // match ends inside the window. With a distance of 8 or more, 8-byte steps repeat the output
    // exactly; the last step may write up to 7 bytes past the match, into the work area's 8
    // spare bytes behind the window or where the output goes next, which no match reads (the
    // farthest distance is 8,192 of the window's 32,768 bytes).
    std::uint8_t* to = work_area + pos;
    const std::uint8_t* from = work_area + source;
    if (distance >= 8) {
        for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
        for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
    }
    pos += length;
    if (pos == kWindowSize) hand_over_full_window(pos, first_window);
}

// One decoding loop; kLowBits is 7 for the 8K dictionary and 6 for the 4K one. The length tree
// carries the shortest match in its bases (3 with a literal tree, 2 without) and the distance
// tree the dictionary's step, so neither appears here.
template <bool kLiteralTree, int kLowBits>
int explode_loop(const ExplodeTrees& trees) {
    std::uint8_t* const window = work_area;
    BitBuffer in;
    std::uint32_t pos = 0;
    bool first_window = true;
    // Signed and wider than the 32-bit size, so that a member of 2 GiB or more decodes in full
    // and a last match that overshoots still ends the loop.
    std::int64_t remaining = engine::local_header.size;

    while (remaining > 0) {
        if (st.empty_fetches > kEmptyFetchesAllowed) return kExplodeInvalidCode;
        if (in.take(1) != 0) {
            std::uint8_t byte;
            if constexpr (kLiteralTree) {
                const DecodeEntry* e = read_code(trees.literals, trees.literal_bits, in);
                if (e == nullptr) return kExplodeInvalidCode;
                byte = std::uint8_t(e->value);
            } else {
                byte = std::uint8_t(in.take(8));
            }
            --remaining;
            window[pos++] = byte;
            if (pos == kWindowSize) hand_over_full_window(pos, first_window);
        } else {
            const std::uint32_t low = in.take(kLowBits);
            const DecodeEntry* d = read_code(trees.distances, trees.distance_bits, in);
            if (d == nullptr) return kExplodeInvalidCode;
            const DecodeEntry* l = read_code(trees.lengths, trees.length_bits, in);
            if (l == nullptr) return kExplodeInvalidCode;
            std::uint32_t length = l->value;
            if (l->op != 0) length += in.take(l->op);
            remaining -= length;
            copy_match(low + d->value, length, pos, first_window);
        }
    }
    copy_window_to_output(pos);
    return engine::compressed_left != 0 ? kExplodeSpareInput : kExplodeOk;
}

// Releases a tree's tables when the run ends, whichever way.
struct TreeDeleter {
    void operator()(DecodeEntry* root) const { (void)free_decode_table(root); }
};
using Tree = std::unique_ptr<DecodeEntry, TreeDeleter>;

// Reads one tree description and builds its tables. An incomplete tree is released and counts
// as an invalid code; over-subscription and lack of memory keep their own results.
int read_tree(int symbols, int simple_count, const std::uint16_t* bases, int requested_bits,
              Tree& tree, int& lookup_bits) {
    int result = read_tree_lengths(st.lengths, symbols);
    if (result != kExplodeOk) return result;
    DecodeEntry* root = nullptr;
    lookup_bits = requested_bits;
    result = build_decode_table(st.lengths, symbols, simple_count, bases,
                                bases == nullptr ? nullptr : implode_length_extra.data(), &root,
                                &lookup_bits);
    tree.reset(root);
    switch (result) {
        case kTableComplete:
            // Every symbol has a length of 1 to 16, so a complete code always has a table.
            return root == nullptr ? kExplodeInvalidCode : kExplodeOk;
        case kTableIncomplete:
            return kExplodeInvalidCode;
        case kTableOversubscribed:
            return kExplodeOversubscribed;
        default:
            return kExplodeOutOfMemory;
    }
}

}  // namespace

int read_tree_lengths(std::uint16_t* lengths, int expected) {
    const int description_bytes = fetch_byte() + 1;
    int stored = 0;
    for (int i = 0; i < description_bytes; ++i) {
        const std::uint16_t byte = fetch_byte();
        const std::uint16_t bit_length = std::uint16_t((byte & 0x0F) + 1);
        const int run = ((byte >> 4) & 0x0F) + 1;
        if (stored + run > expected) return kExplodeBadTreeLengths;
        for (int r = 0; r < run; ++r) lengths[stored++] = bit_length;
    }
    return stored == expected ? kExplodeOk : kExplodeBadTreeLengths;
}

int explode_literal_tree_8k(const ExplodeTrees& trees) { return explode_loop<true, 7>(trees); }
int explode_literal_tree_4k(const ExplodeTrees& trees) { return explode_loop<true, 6>(trees); }
int explode_raw_literal_8k(const ExplodeTrees& trees) { return explode_loop<false, 7>(trees); }
int explode_raw_literal_4k(const ExplodeTrees& trees) { return explode_loop<false, 6>(trees); }

int explode_data() {
    const std::uint16_t flags = engine::local_header.flags;
    const bool eight_k = (flags & kImplodeEightKFlag) != 0;
    const bool literal_tree = (flags & kImplodeLiteralTreeFlag) != 0;
    // The compressed size is the byte count left before the trees are read.
    const int distance_bits = engine::compressed_left > kImplodeWideDistanceAbove
                                  ? kWideDistanceRootBits
                                  : kNarrowDistanceRootBits;
    st.holder = 0;
    st.empty_fetches = 0;

    ExplodeTrees trees{};
    Tree literals, lengths, distances;
    int result;
    if (literal_tree) {
        result = read_tree(256, 256, nullptr, kLiteralRootBits, literals, trees.literal_bits);
        if (result != kExplodeOk) return result;
        trees.literals = literals.get();
    }
    result = read_tree(64, 0,
                       literal_tree ? implode_length_base_3.data() : implode_length_base_2.data(),
                       kLengthRootBits, lengths, trees.length_bits);
    if (result != kExplodeOk) return result;
    trees.lengths = lengths.get();
    result = read_tree(64, 0,
                       eight_k ? implode_distance_base_8k.data() : implode_distance_base_4k.data(),
                       distance_bits, distances, trees.distance_bits);
    if (result != kExplodeOk) return result;
    trees.distances = distances.get();

    if (literal_tree)
        return eight_k ? explode_literal_tree_8k(trees) : explode_literal_tree_4k(trees);
    return eight_k ? explode_raw_literal_8k(trees) : explode_raw_literal_4k(trees);
}

}  // namespace decoders
