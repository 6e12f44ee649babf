// Inflate; see inflate.h.
//
// One inflation is one Inflation object: its bit buffer (`inflate_bits` holds
// `inflate_bit_count` valid bits, the first-arriving in bit 0), the window position, and
// `phantom`, the number of bits at the top of the buffer that were made up after the member's
// compressed data ran out. Valid data never use a made-up bit, so the moment fewer than
// `phantom` bits are left, bits that do not exist have been decoded: the data ended early and
// the inflation ends with result 1. That is checked whenever the buffer is topped up, before
// the window is handed over, and after the last block, so truncated data neither decode
// without end nor hand made-up bytes to the output.
//
// Two forms share the code. The fast one (inflate) takes the member's bytes in runs of up
// to 4096 into a stage, tops the buffer up from there to at least 57 bits whenever a step needs
// more than it holds, decodes a literal/length and distance pair from one top-up with the bit
// buffer in registers, and copies matches wide; stored blocks go from the stage or the source
// straight into the window. The literal one (inflate_literal) fetches byte by byte as each
// step needs and copies by the chunk rule alone. Bytes fetched ahead are never given back (the
// extraction driver positions every member by its own offset), so the two differ only in how
// far ahead, and past the data's end, they fetch: results, messages and hand-overs are the same.
#include "decoders/inflate.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "decoders/decode_table.h"
#include "decoders/decoders.h"

namespace decoders {

namespace {

// Results inside a run, as the numbers of decoders::Result.
constexpr int kOk = int(Result::kOk);
constexpr int kBadData = int(Result::kInvalidData);
constexpr int kBadBlock = int(Result::kBadBlock);
constexpr int kIncompleteLiterals = int(Result::kIncompleteLiteralTree);
constexpr int kIncompleteDistances = int(Result::kIncompleteDistanceTree);
// The builder's over-subscribed and out-of-memory results are passed on as they are.
static_assert(kTableOversubscribed == kBadBlock && kTableOutOfMemory == int(Result::kOutOfMemory));

constexpr unsigned kWindowMask = kWindowSize - 1;
static_assert((kWindowSize & kWindowMask) == 0, "the window wraps by masking");

// Literal/length symbols 257 to 287; 286 and 287 get 99 extra bits so that they decode as
// invalid codes.
constexpr std::uint16_t length_base[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                           17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                           99, 115, 131, 163, 195, 227, 258, 0, 0};
constexpr std::uint16_t length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                            3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance codes 0 to 29.
constexpr std::uint16_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                             17,   25,   33,   49,   65,   97,    129,   193,
                                             257,  385,  513,  769,  1025,  1537, 2049, 3073,
                                             4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint16_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
static_assert(length_base[28] == 258 && length_extra[28] == 0, "symbol 285 is length 258");
static_assert(distance_base[29] + (1u << distance_extra[29]) - 1 == 32768, "reach of the window");

// Root widths asked of the table builder.
constexpr int kLiteralLookupBits = 9;
constexpr int kDistanceLookupBits = 6;
constexpr int kFixedLiteralLookupBits = 7;
constexpr int kFixedDistanceLookupBits = 5;
constexpr int kCodeLengthLookupBits = 7;

constexpr std::uint8_t kOpLinkAbove = 16;  // ops above this are links (or 99, invalid)

// The most bits one literal/length code, its extra bits, a distance code and its extra bits
// take together: 15 + 5 + 15 + 13.
constexpr unsigned kPairBits = 48;

inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    }
    return word;
}

// Releases a code's tables at the end of the scope that built them.
struct TableHolder {
    DecodeEntry* root = nullptr;
    TableHolder() = default;
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;
    ~TableHolder() { free_decode_table(root); }
};

template <bool kFast>
class Inflation {
  public:
    Inflation(WorkArea& work, const DecoderIo& io)
        : window(work.bytes), source(io.source), sink(io.sink) {}
    [[nodiscard]] int run();

  private:
    std::uint64_t inflate_bits = 0;  // pending input bits, first-arriving in bit 0
    unsigned inflate_bit_count = 0;  // valid bits in inflate_bits
    unsigned phantom = 0;            // how many of the top bits were made up after the data's end
    unsigned window_pos = 0;         // where the next decoded byte goes, 0 .. 32767
    std::uint16_t holder = 0;        // the last byte fetched
    std::uint8_t* const window;
    ByteSource& source;
    Sink& sink;

    // The fast form takes the member's bytes in runs: stage[stage_pos .. stage_end) are fetched
    // and not yet in the bit buffer.
    static constexpr unsigned kStageSize = kFast ? 4096 : 1;
    std::uint8_t stage[kStageSize];
    unsigned stage_pos = 0;
    unsigned stage_end = 0;
    bool source_ended = false;

    // Tops the bit buffer up to 57 bits or more, byte by byte from the stage, which is refilled
    // from the byte source; past the end of the data with made-up zeros.
    void top_up_slow() {
        while (inflate_bit_count <= 56) {
            if (stage_pos == stage_end && !source_ended) {
                stage_pos = 0;
                stage_end = unsigned(source.read(stage, kStageSize));
                source_ended = stage_end == 0;
            }
            if (stage_pos < stage_end) {
                inflate_bits |= std::uint64_t(stage[stage_pos++]) << inflate_bit_count;
            } else {
                phantom += 8;
            }
            inflate_bit_count += 8;
        }
    }

    // The same in one step when the stage holds 8 bytes: as many whole bytes as fit into the
    // buffer b of n bits. False when the stage holds fewer (top_up_slow's case).
    [[nodiscard]] bool top_up_fast(std::uint64_t& b, unsigned& n) {
        if (stage_end - stage_pos < 8) return false;
        const unsigned k = (63 - n) >> 3;
        const std::uint64_t word = load_le64(stage + stage_pos);
        b |= (word & ((std::uint64_t(1) << (8 * k)) - 1)) << n;
        n += 8 * k;
        stage_pos += k;
        return true;
    }

    // True when bits that do not exist have been taken.
    [[nodiscard]] bool overran() const { return inflate_bit_count < phantom; }

    // Adds the member's next byte above the valid bits. When the data have ended the holder is
    // unchanged and its bits are added all the same; they only count as made up.
    void fetch_byte() {
        const int byte = source.next_byte();
        if (byte == kEndOfInput) {
            phantom += 8;
        } else {
            holder = std::uint16_t(byte);
        }
        inflate_bits |= std::uint64_t(holder) << inflate_bit_count;
        inflate_bit_count += 8;
    }

    // Makes sure n bits (n <= 16) are held. False when the data have ended under a step that
    // has already used made-up bits.
    [[nodiscard]] bool ensure(unsigned n) {
        if (inflate_bit_count >= n) return true;
        if (overran()) return false;
        if constexpr (kFast) {
            if (!top_up_fast(inflate_bits, inflate_bit_count)) top_up_slow();
        } else {
            while (inflate_bit_count < n) fetch_byte();
        }
        return true;
    }

    void drop(unsigned n) {
        inflate_bits >>= n;
        inflate_bit_count -= n;
    }

    [[nodiscard]] bool take(unsigned n, unsigned& value) {
        if (!ensure(n)) return false;
        value = unsigned(inflate_bits) & low_bit_mask[n];
        drop(n);
        return true;
    }

    // Hands the full window over. False (nothing handed over) when made-up bits were decoded.
    [[nodiscard]] bool hand_over_window() {
        if (overran()) return false;
        sink.put(window, kWindowSize);
        window_pos = 0;
        return true;
    }

    [[nodiscard]] bool emit(std::uint8_t byte) {
        window[window_pos] = byte;
        if (++window_pos == kWindowSize) return hand_over_window();
        return true;
    }

    // Reads one code with its tables; the final slot's bits are dropped. Null when the code is
    // invalid or the data ended.
    const DecodeEntry* read_code(const DecodeEntry* root, int root_bits) {
        if (root == nullptr) return nullptr;  // a code without any lengths has no codes
        if (!ensure(unsigned(root_bits))) return nullptr;
        const DecodeEntry* e = &root[unsigned(inflate_bits) & low_bit_mask[root_bits]];
        while (e->op > kOpLinkAbove) {
            if (e->op == kOpInvalid) return nullptr;
            drop(e->bits);
            const unsigned n = e->op - 16u;
            if (!ensure(n)) return nullptr;
            e = &e->link[unsigned(inflate_bits) & low_bit_mask[n]];
        }
        drop(e->bits);
        return e;
    }

    [[nodiscard]] bool copy_match(unsigned length, unsigned distance);
    [[nodiscard]] int inflate_next_block(bool& last);
    [[nodiscard]] int copy_stored_block();
    [[nodiscard]] int decode_fixed_block();
    [[nodiscard]] int decode_dynamic_block();
    [[nodiscard]] int decode_block_data(const DecodeEntry* literals, int literal_bits,
                                        const DecodeEntry* distances, int distance_bits);
    [[nodiscard]] int decode_block_data_fast(const DecodeEntry* literals, int literal_bits,
                                             const DecodeEntry* distances, int distance_bits);
};

template <bool kFast>
int Inflation<kFast>::run() {
    bool last = false;
    do {
        const int result = inflate_next_block(last);
        // Whatever made-up bits seemed to say (a block type 3, over-subscribed lengths), the
        // data ended early.
        if (result != kOk) return overran() ? kBadData : result;
    } while (!last);
    // The last block's end code must lie within the data, not in made-up bits.
    if (overran()) return kBadData;
    sink.put(window, window_pos);
    return kOk;
}

template <bool kFast>
int Inflation<kFast>::inflate_next_block(bool& last) {
    unsigned last_flag, type;
    if (!take(1, last_flag) || !take(2, type)) return kBadData;
    last = last_flag != 0;
    switch (type) {
    case 0: return copy_stored_block();
    case 1: return decode_fixed_block();
    case 2: return decode_dynamic_block();
    default: return kBadBlock;
    }
}

template <bool kFast>
int Inflation<kFast>::copy_stored_block() {
    drop(inflate_bit_count % 8);
    unsigned length, complement;
    if (!take(16, length) || !take(16, complement)) return kBadData;
    if ((~complement & 0xffffu) != length) return kBadData;
    if constexpr (kFast) {
        // Whole bytes are left in the buffer now: those first, then the staged ones, then the
        // rest straight from the source into the window.
        for (; length > 0 && inflate_bit_count >= 8; --length) {
            if (inflate_bit_count <= phantom) return kBadData;  // the next byte was made up
            if (!emit(std::uint8_t(inflate_bits))) return kBadData;
            drop(8);
        }
        while (length > 0) {
            unsigned chunk = kWindowSize - window_pos;
            if (chunk > length) chunk = length;
            if (stage_pos < stage_end) {
                if (chunk > stage_end - stage_pos) chunk = stage_end - stage_pos;
                std::memcpy(window + window_pos, stage + stage_pos, chunk);
                stage_pos += chunk;
                window_pos += chunk;
                length -= chunk;
                if (window_pos == kWindowSize && !hand_over_window()) return kBadData;
                continue;
            }
            const std::size_t got =
                source_ended ? 0 : source.read(window + window_pos, chunk);
            window_pos += unsigned(got);
            length -= unsigned(got);
            if (got < chunk) return kBadData;  // the data ended inside the block
            if (window_pos == kWindowSize && !hand_over_window()) return kBadData;
        }
    } else {
        for (; length > 0; --length) {
            if (!ensure(8)) return kBadData;
            if (!emit(std::uint8_t(inflate_bits))) return kBadData;
            drop(8);
        }
    }
    return kOk;
}

template <bool kFast>
int Inflation<kFast>::decode_fixed_block() {
    std::uint16_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    TableHolder literals;
    int literal_bits = kFixedLiteralLookupBits;
    int result = build_decode_table(lengths, 288, 257, length_base, length_extra, &literals.root,
                                    &literal_bits);
    if (result != kTableComplete) return result;

    for (int s = 0; s < 30; ++s) lengths[s] = 5;
    TableHolder distances;
    int distance_bits = kFixedDistanceLookupBits;
    // Incomplete (codes 30 and 31 are missing) is expected: those two decode as invalid.
    result = build_decode_table(lengths, 30, 0, distance_base, distance_extra, &distances.root,
                                &distance_bits);
    if (result > kTableIncomplete) return result;

    return decode_block_data(literals.root, literal_bits, distances.root, distance_bits) == kOk
               ? kOk
               : kBadData;
}

template <bool kFast>
int Inflation<kFast>::decode_dynamic_block() {
    unsigned literal_count, distance_count, code_length_count;
    if (!take(5, literal_count) || !take(5, distance_count) || !take(4, code_length_count))
        return kBadData;
    literal_count += 257;
    distance_count += 1;
    code_length_count += 4;
    if (literal_count > 286 || distance_count > 30) return kBadData;

    std::uint16_t lengths[286 + 30];
    for (int i = 0; i < 19; ++i) lengths[code_length_order[i]] = 0;
    for (unsigned i = 0; i < code_length_count; ++i) {
        unsigned length;
        if (!take(3, length)) return kBadData;
        lengths[code_length_order[i]] = std::uint16_t(length);
    }

    {
        TableHolder code_lengths;
        int code_length_bits = kCodeLengthLookupBits;
        const int result = build_decode_table(lengths, 19, 19, nullptr, nullptr,
                                              &code_lengths.root, &code_length_bits);
        if (result == kTableIncomplete) return kBadData;
        if (result != kTableComplete) return result;
        if (code_lengths.root == nullptr) return kBadData;  // no code-length codes at all

        // The code-length codes are at most 7 bits: no sub-tables, and the slot's value is used
        // as it stands (a lone one-bit code reads its missing code as the same symbol).
        const unsigned total = literal_count + distance_count;
        const unsigned mask = low_bit_mask[code_length_bits];
        std::uint16_t previous = 0;
        for (unsigned i = 0; i < total;) {
            if (!ensure(unsigned(code_length_bits))) return kBadData;
            const DecodeEntry& slot = code_lengths.root[unsigned(inflate_bits) & mask];
            drop(slot.bits);
            const unsigned symbol = slot.value;
            unsigned repeat, fill;
            if (symbol < 16) {
                lengths[i++] = previous = std::uint16_t(symbol);
                continue;
            }
            if (symbol == 16) {
                if (!take(2, repeat)) return kBadData;
                repeat += 3;
                fill = previous;
            } else if (symbol == 17) {
                if (!take(3, repeat)) return kBadData;
                repeat += 3;
                fill = previous = 0;
            } else {
                if (!take(7, repeat)) return kBadData;
                repeat += 11;
                fill = previous = 0;
            }
            if (i + repeat > total) return kBadData;
            while (repeat-- > 0) lengths[i++] = std::uint16_t(fill);
        }
    }
    // Lengths read from made-up bits describe nothing: no tree message for them.
    if (overran()) return kBadData;

    TableHolder literals;
    int literal_bits = kLiteralLookupBits;
    int result = build_decode_table(lengths, int(literal_count), 257, length_base, length_extra,
                                    &literals.root, &literal_bits);
    if (result == kTableIncomplete) return kIncompleteLiterals;
    if (result != kTableComplete) return result;

    TableHolder distances;
    int distance_bits = kDistanceLookupBits;
    result = build_decode_table(lengths + literal_count, int(distance_count), 0, distance_base,
                                distance_extra, &distances.root, &distance_bits);
    if (result == kTableIncomplete) return kIncompleteDistances;
    if (result != kTableComplete) return result;

    return decode_block_data(literals.root, literal_bits, distances.root, distance_bits) == kOk
               ? kOk
               : kBadData;
}

// Copies a match of `length` bytes from `distance` back, in chunks that stop at the window's end
// for either position. A chunk whose source overlaps the destination from below repeats the
// bytes just written (byte by byte in effect); any other chunk is a block move.
template <bool kFast>
bool Inflation<kFast>::copy_match(unsigned length, unsigned distance) {
    unsigned source = std::uint16_t(window_pos - distance);
    while (length > 0) {
        source &= kWindowMask;
        unsigned chunk = kWindowSize - (source > window_pos ? source : window_pos);
        if (chunk > length) chunk = length;
        std::uint8_t* to = window + window_pos;
        const std::uint8_t* from = window + source;
        const unsigned gap = std::uint16_t(window_pos - source);
        if (gap >= chunk) {
            // Either no overlap, or the source lies above the destination (a forward move).
            std::memmove(to, from, chunk);
        } else if (kFast && gap == 1) {
            std::memset(to, *from, chunk);
        } else if (kFast && gap >= 8) {
            // Eight bytes at a time never read a byte that this copy still has to write.
            unsigned n = 0;
            for (; n + 8 <= chunk; n += 8) std::memcpy(to + n, from + n, 8);
            for (; n < chunk; ++n) to[n] = from[n];
        } else {
            for (unsigned n = 0; n < chunk; ++n) to[n] = from[n];
        }
        window_pos += chunk;
        source += chunk;
        length -= chunk;
        if (window_pos == kWindowSize && !hand_over_window()) return false;
    }
    return true;
}

template <bool kFast>
int Inflation<kFast>::decode_block_data(const DecodeEntry* literals, int literal_bits,
                                        const DecodeEntry* distances, int distance_bits) {
    if constexpr (kFast)
        return decode_block_data_fast(literals, literal_bits, distances, distance_bits);
    for (;;) {
        const DecodeEntry* e = read_code(literals, literal_bits);
        if (e == nullptr) return kBadData;
        if (e->op == kOpLiteral) {
            if (!emit(std::uint8_t(e->value))) return kBadData;
            continue;
        }
        if (e->op == kOpEndOfBlock) return kOk;
        unsigned extra;
        if (!take(e->op, extra)) return kBadData;
        const unsigned length = e->value + extra;
        const DecodeEntry* d = read_code(distances, distance_bits);
        if (d == nullptr) return kBadData;
        if (!take(d->op, extra)) return kBadData;
        if (!copy_match(length, d->value + extra)) return kBadData;
    }
}

// Copies a match that wraps neither position: `to` and `from` inside the window with
// from + gap == to. Exact: nothing beyond the match's last byte is written, since the window
// ahead of the output still holds the oldest history that later matches may reach.
inline void copy_short_match(std::uint8_t* to, const std::uint8_t* from, unsigned length,
                             unsigned gap) {
    if (gap >= 8) {
        // Eight bytes at a time only read bytes already final: each lies 8 or more behind.
        // The last step is moved back to end exactly on the match's end; it rewrites a few
        // bytes with the values they already hold.
        if (length >= 8) {
            unsigned i = 0;
            for (; i + 8 < length; i += 8) std::memcpy(to + i, from + i, 8);
            std::uint64_t tail;
            std::memcpy(&tail, from + length - 8, 8);
            std::memcpy(to + length - 8, &tail, 8);
            return;
        }
        if (gap >= length && length >= 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + length - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + length - 4, &tail, 4);
            return;
        }
    } else if (gap == 1) {
        std::memset(to, *from, length);
        return;
    }
    for (unsigned i = 0; i < length; ++i) to[i] = from[i];
}

// The same loop with the bit buffer and the window position in registers: one top-up covers a
// whole literal/length and distance pair, so the steps inside need no checks of their own.
template <bool kFast>
int Inflation<kFast>::decode_block_data_fast(const DecodeEntry* literals, int literal_bits,
                                             const DecodeEntry* distances, int distance_bits) {
    if (literals == nullptr) return kBadData;
    const unsigned literal_mask = low_bit_mask[literal_bits];
    const unsigned distance_mask = low_bit_mask[distance_bits];
    std::uint8_t* const out = window;
    std::uint64_t b = inflate_bits;
    unsigned n = inflate_bit_count;
    unsigned pos = window_pos;
    const auto save = [&] {
        inflate_bits = b;
        inflate_bit_count = n;
        window_pos = pos;
    };
    for (;;) {
        if (n < kPairBits) {
            if (!top_up_fast(b, n)) {
                // Made-up zeros only come from the slow top-up, once the stage has run dry.
                if (n < phantom) return kBadData;  // made-up bits were decoded
                inflate_bits = b;
                inflate_bit_count = n;
                top_up_slow();
                b = inflate_bits;
                n = inflate_bit_count;
            }
        }
        const DecodeEntry* e = &literals[unsigned(b) & literal_mask];
        unsigned op = e->op;
        while (op > kOpLinkAbove) {
            if (op == kOpInvalid) return kBadData;
            b >>= e->bits;
            n -= e->bits;
            e = &e->link[unsigned(b) & low_bit_mask[op - 16]];
            op = e->op;
        }
        b >>= e->bits;
        n -= e->bits;
        if (op == kOpLiteral) {
            out[pos] = std::uint8_t(e->value);
            if (++pos == kWindowSize) {
                save();
                if (!hand_over_window()) return kBadData;
                pos = 0;
            }
            continue;
        }
        if (op == kOpEndOfBlock) {
            save();
            return kOk;
        }
        const unsigned length = e->value + (unsigned(b) & low_bit_mask[op]);
        b >>= op;
        n -= op;
        if (distances == nullptr) return kBadData;
        e = &distances[unsigned(b) & distance_mask];
        op = e->op;
        while (op > kOpLinkAbove) {
            if (op == kOpInvalid) return kBadData;
            b >>= e->bits;
            n -= e->bits;
            e = &e->link[unsigned(b) & low_bit_mask[op - 16]];
            op = e->op;
        }
        b >>= e->bits;
        n -= e->bits;
        const unsigned distance = e->value + (unsigned(b) & low_bit_mask[op]);
        b >>= op;
        n -= op;

        const unsigned source = (pos - distance) & kWindowMask;
        if (source < pos && pos + length < kWindowSize) {
            // The usual case: neither position wraps within the match.
            copy_short_match(out + pos, out + source, length, pos - source);
            pos += length;
        } else {
            save();
            if (!copy_match(length, distance)) return kBadData;
            pos = window_pos;
        }
    }
}

}  // namespace

Result inflate(WorkArea& work, const DecoderIo& io) {
    Inflation<true> inflation(work, io);
    return Result(inflation.run());
}

Result inflate_literal(WorkArea& work, const DecoderIo& io) {
    Inflation<false> inflation(work, io);
    return Result(inflation.run());
}

}  // namespace decoders
