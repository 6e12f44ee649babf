// Explode: decodes Implode data (ZIP method 6). See explode.h for the format and the results.
#include "decoders/explode.h"

#include <cstring>
#include <memory>

#include "decoders/repeat_pattern.h"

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

// The input side of one Explode run. The decoding loops keep their bit buffer in locals.
struct ExplodeInput {
    ByteSource& source;
    std::int64_t unfetched;          // compressed bytes not yet asked for; falls below 0 when
                                     // fetches find the data used up
    std::uint16_t holder = 0;        // the last byte fetched
    std::uint32_t empty_fetches = 0; // fetches that found the member's data used up

    ExplodeInput(ByteSource& from, std::int64_t size) : source(from), unfetched(size) {}

    // The next compressed byte; when the data are used up the holder keeps its old byte, which
    // the caller adds all the same, and the fetch is counted (see above).
    std::uint16_t fetch_byte() {
        --unfetched;
        const int byte = unfetched >= 0 ? source.next_byte() : kEndOfInput;
        if (byte == kEndOfInput) {
            ++empty_fetches;
        } else {
            holder = std::uint16_t(byte);
        }
        return holder;
    }
};

// The bit buffer of a decoding loop: `bits` holds `count` valid bits, the next one at bit 0.
// Bytes are fetched one at a time and only as far as the next step needs, so the number of
// compressed bytes taken (and with it the spare-input result) is exactly that of the format's
// own decoder.
struct BitBuffer {
    ExplodeInput& input;
    std::uint32_t bits = 0;
    int count = 0;

    explicit BitBuffer(ExplodeInput& from) : input(from) {}

    void need(int n) {
        while (count < n) {
            bits |= std::uint32_t(input.fetch_byte()) << count;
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

// The window and where the next byte goes. Invariant: bytes[0 .. pos) holds the bytes written
// since the last hand-over; first_window stays true until the window has been handed over once.
struct Window {
    Sink& sink;
    std::uint8_t* bytes;
    std::uint32_t pos = 0;
    bool first_window = true;
};

// Hands the full window over; from then on every match source lies in real output.
inline void hand_over_full_window(Window& w) {
    w.sink.put(w.bytes, kWindowSize);
    w.pos = 0;
    w.first_window = false;
}

// Copies a match chunk by chunk where it meets the window's end or reaches before the member's
// first byte. While the window has not been handed over yet, the part of a match that lies
// before the first byte is written as zero bytes (that part of the window holds another
// member's data, or nothing).
[[gnu::noinline]] void copy_match_in_chunks(std::uint32_t source, std::uint32_t length,
                                            Window& w) {
    std::uint8_t* const window = w.bytes;
    std::uint32_t& pos = w.pos;
    while (length > 0) {
        source &= kWindowSize - 1;
        std::uint32_t chunk = kWindowSize - (source > pos ? source : pos);
        if (chunk > length) chunk = length;
        if (w.first_window && source >= pos) {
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
        if (pos == kWindowSize) hand_over_full_window(w);
    }
}

// Copies one match of `length` bytes whose source is `distance` bytes back.
static_assert(kWorkAreaSize >= kWindowSize + 7, "8-byte match steps need spare bytes");
inline void copy_match(std::uint32_t distance, std::uint32_t length, Window& w) {
    std::uint32_t& pos = w.pos;
    const std::uint32_t source = std::uint16_t(pos - distance) & (kWindowSize - 1);
    if (source >= pos || pos + length > kWindowSize) {
        copy_match_in_chunks(source, length, w);
        return;
    }
    // The common case: the source lies in this window's output below the destination and the
    // match ends inside the window. With a distance of 8 or more, 8-byte steps repeat the output
    // exactly; the last step may write up to 7 bytes past the match, into the work area's 8
    // spare bytes behind the window or where the output goes next, which no match reads (the
    // farthest distance is 8,192 of the window's 32,768 bytes).
    std::uint8_t* to = w.bytes + pos;
    const std::uint8_t* from = w.bytes + source;
    if (distance >= 8) {
        for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        repeat_pattern(to, distance, length);
    }
    pos += length;
    if (pos == kWindowSize) hand_over_full_window(w);
}

// The trees of a run, built by explode.
struct ExplodeTrees {
    const DecodeEntry* literals;  // null in the raw-literal variants
    int literal_bits;
    const DecodeEntry* lengths;
    int length_bits;
    const DecodeEntry* distances;
    int distance_bits;
};

// One decoding loop; kLowBits is 7 for the 8K dictionary and 6 for the 4K one. The length tree
// carries the shortest match in its bases (3 with a literal tree, 2 without) and the distance
// tree the dictionary's step, so neither appears here.
// Decodes `size` bytes; kOk, kInvalidData or kSpareInput.
template <bool kLiteralTree, int kLowBits>
Result explode_loop(const ExplodeTrees& trees, ExplodeInput& input, Window& w, std::uint64_t size) {
    std::uint8_t* const window = w.bytes;
    BitBuffer in(input);
    std::uint32_t& pos = w.pos;
    // Signed and wider than the 32-bit size, so that a member of 2 GiB or more decodes in full
    // and a last match that overshoots still ends the loop.
    std::int64_t remaining = std::int64_t(size);

    while (remaining > 0) {
        if (input.empty_fetches > kEmptyFetchesAllowed) return Result::kInvalidData;
        if (in.take(1) != 0) {
            std::uint8_t byte;
            if constexpr (kLiteralTree) {
                const DecodeEntry* e = read_code(trees.literals, trees.literal_bits, in);
                if (e == nullptr) return Result::kInvalidData;
                byte = std::uint8_t(e->value);
            } else {
                byte = std::uint8_t(in.take(8));
            }
            --remaining;
            window[pos++] = byte;
            if (pos == kWindowSize) hand_over_full_window(w);
        } else {
            const std::uint32_t low = in.take(kLowBits);
            const DecodeEntry* d = read_code(trees.distances, trees.distance_bits, in);
            if (d == nullptr) return Result::kInvalidData;
            const DecodeEntry* l = read_code(trees.lengths, trees.length_bits, in);
            if (l == nullptr) return Result::kInvalidData;
            std::uint32_t length = l->value;
            if (l->op != 0) length += in.take(l->op);
            remaining -= length;
            copy_match(low + d->value, length, w);
        }
    }
    w.sink.put(window, pos);
    return input.unfetched != 0 ? Result::kSpareInput : Result::kOk;
}

// Releases a tree's tables when the run ends, whichever way.
struct TreeDeleter {
    void operator()(DecodeEntry* root) const { (void)free_decode_table(root); }
};
using Tree = std::unique_ptr<DecodeEntry, TreeDeleter>;

// Reads one tree description from the member's data, byte by byte: a count byte (the
// description has count + 1 bytes), then per byte a run of ((high nibble) + 1) lengths of
// ((low nibble) + 1) bits. Fills lengths[0 .. expected). Returns kOk, or kBadTreeLengths when
// the description does not give exactly `expected` lengths (expected is 256 or 64).
Result read_tree_lengths(ExplodeInput& input, std::uint16_t* lengths, int expected) {
    const int description_bytes = input.fetch_byte() + 1;
    int stored = 0;
    for (int i = 0; i < description_bytes; ++i) {
        const std::uint16_t byte = input.fetch_byte();
        const std::uint16_t bit_length = std::uint16_t((byte & 0x0F) + 1);
        const int run = ((byte >> 4) & 0x0F) + 1;
        if (stored + run > expected) return Result::kBadTreeLengths;
        for (int r = 0; r < run; ++r) lengths[stored++] = bit_length;
    }
    return stored == expected ? Result::kOk : Result::kBadTreeLengths;
}

// Reads one tree description and builds its tables. An incomplete tree is released and counts
// as an invalid code; over-subscription and lack of memory keep their own results.
Result read_tree(ExplodeInput& input, int symbols, int simple_count, const std::uint16_t* bases,
                 int requested_bits, Tree& tree, int& lookup_bits) {
    std::uint16_t lengths[256];
    const Result read = read_tree_lengths(input, lengths, symbols);
    if (read != Result::kOk) return read;
    DecodeEntry* root = nullptr;
    lookup_bits = requested_bits;
    const int built = build_decode_table(lengths, symbols, simple_count, bases,
                                         bases == nullptr ? nullptr : implode_length_extra.data(),
                                         &root, &lookup_bits);
    tree.reset(root);
    switch (built) {
        case kTableComplete:
            // Every symbol has a length of 1 to 16, so a complete code always has a table.
            return root == nullptr ? Result::kInvalidData : Result::kOk;
        case kTableIncomplete:
            return Result::kInvalidData;
        case kTableOversubscribed:
            return Result::kBadBlock;
        default:
            return Result::kOutOfMemory;
    }
}

}  // namespace

Result explode(WorkArea& work, const DecoderIo& io) {
    work.read_before_start = false;  // what lies before the first byte reads as zeros
    const std::uint16_t flags = io.member.flags;
    const bool eight_k = (flags & kImplodeEightKFlag) != 0;
    const bool literal_tree = (flags & kImplodeLiteralTreeFlag) != 0;
    // The compressed size is the byte count left before the trees are read.
    const int distance_bits = io.member.compressed_size > kImplodeWideDistanceAbove
                                  ? kWideDistanceRootBits
                                  : kNarrowDistanceRootBits;
    ExplodeInput input(io.source, io.member.compressed_size);

    ExplodeTrees trees{};
    Tree literals, lengths, distances;
    Result result;
    if (literal_tree) {
        result = read_tree(input, 256, 256, nullptr, kLiteralRootBits, literals, trees.literal_bits);
        if (result != Result::kOk) return result;
        trees.literals = literals.get();
    }
    result = read_tree(input, 64, 0,
                       literal_tree ? implode_length_base_3.data() : implode_length_base_2.data(),
                       kLengthRootBits, lengths, trees.length_bits);
    if (result != Result::kOk) return result;
    trees.lengths = lengths.get();
    result = read_tree(input, 64, 0,
                       eight_k ? implode_distance_base_8k.data() : implode_distance_base_4k.data(),
                       distance_bits, distances, trees.distance_bits);
    if (result != Result::kOk) return result;
    trees.distances = distances.get();

    Window w{io.sink, work.bytes};
    const std::uint64_t size = io.member.size;
    if (literal_tree)
        return eight_k ? explode_loop<true, 7>(trees, input, w, size)
                       : explode_loop<true, 6>(trees, input, w, size);
    return eight_k ? explode_loop<false, 7>(trees, input, w, size)
                   : explode_loop<false, 6>(trees, input, w, size);
}

}  // namespace decoders
