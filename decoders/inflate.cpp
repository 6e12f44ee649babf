// Inflate and Deflate64; see inflate.h.
//
// One inflation is one Inflation object: its bit buffer (`inflate_bits` holds
// `inflate_bit_count` valid bits, the first-arriving in bit 0), the window position, and
// `phantom`, the number of bits at the top of the buffer that were made up after the member's
// compressed data ran out. Valid data never use a made-up bit, so the moment fewer than
// `phantom` bits are left, bits that do not exist have been decoded: the data ended early and
// the inflation ends with kInvalidData. That is checked whenever the buffer is topped up, before
// the window is handed over, and after the last block, so truncated data neither decode without
// end nor hand made-up bytes to the output.
//
// Two forms share the code. The fast one (inflate) takes the member's bytes in runs of up to
// 4096 into a stage and decodes through packed tables (FastEntry). While the stage holds plenty
// of bytes and the window plenty of room, its inner loop refills the bit buffer eight bytes at a
// time and decodes literals and matches with no checks of either end; near the ends it falls
// back to a careful loop that tops up and hands over exactly as the literal form does. Stored
// blocks go from the stage or the source straight into the window. The literal one
// (inflate_literal) fetches byte by byte as each step needs, reads codes through the generic
// tables of decode_table.h and copies by the chunk rule alone. Bytes fetched ahead are never
// given back (the engine positions every member by its own offset), so the two differ only in
// how far ahead, and past the data's end, they fetch: results and hand-overs are the same.
//
// Bits above the valid ones in the fast form's buffer are either zero or the very bits of the
// bytes that follow in the stage (an eight-byte refill loads a little more than it counts), so
// that adding those bytes again later, at their own position, changes nothing.
#include "decoders/inflate.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "decoders/decode_table.h"
#include "decoders/decoders.h"
#include "platform/files.h"

namespace decoders {

namespace {

// Results inside a run, as the numbers of decoders::Result.
constexpr int kOk = int(Result::kOk);
constexpr int kBadData = int(Result::kInvalidData);
constexpr int kBadBlock = int(Result::kBadBlock);
constexpr int kNoMemory = int(Result::kOutOfMemory);
constexpr int kIncompleteLiterals = int(Result::kIncompleteLiteralTree);
constexpr int kIncompleteDistances = int(Result::kIncompleteDistanceTree);
// The builder's over-subscribed and out-of-memory results are passed on as they are.
static_assert(kTableOversubscribed == kBadBlock && kTableOutOfMemory == kNoMemory);

// An extra-bit count that marks a symbol no stream may use (literal/length 286 and 287).
constexpr std::uint16_t kUnusable = 99;

// The two formats. Deflate64 has a 65,536-byte window, gives symbol 285 the base 3 and 16 extra
// bits, and adds distance codes 30 and 31.
template <unsigned Window, unsigned DistanceCodes, std::uint16_t Base285, std::uint16_t Extra285>
struct DeflateFormat {
    static constexpr unsigned kWindow = Window;
    static constexpr unsigned kDistanceCodes = DistanceCodes;
    static constexpr std::uint16_t length_base[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                                      17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                                      99, 115, 131, 163, 195, 227, Base285, 0, 0};
    static constexpr std::uint16_t length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                                       1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4,
                                                       4, 4, 5, 5, 5, 5, Extra285, kUnusable, kUnusable};
    // Deflate's tables are built from its first 30 distance codes only.
    static constexpr std::uint16_t distance_base[32] = {
        1,    2,    3,    4,    5,    7,    9,    13,    17,    25,    33,
        49,   65,   97,   129,  193,  257,  385,  513,   769,   1025,  1537,
        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static constexpr std::uint16_t distance_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,
                                                         4, 5, 5, 6, 6, 7, 7, 8,  8,  9,  9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
};
using Deflate = DeflateFormat<32768, 30, 258, 0>;
using Deflate64 = DeflateFormat<65536, 32, 3, 16>;
static_assert(Deflate::length_base[28] == 258 && Deflate::length_extra[28] == 0,
              "symbol 285 is length 258");
static_assert(Deflate::distance_base[29] + (1u << Deflate::distance_extra[29]) - 1 == 32768,
              "reach of the window");
static_assert(Deflate64::length_base[28] + (1u << Deflate64::length_extra[28]) - 1 == 65538,
              "the longest Deflate64 match");
static_assert(Deflate64::distance_base[31] + (1u << Deflate64::distance_extra[31]) - 1 == 65536,
              "reach of the Deflate64 window");
static_assert(Deflate64::kWindow <= kWorkAreaSize, "the work area holds the larger window");

constexpr std::uint8_t code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// Root widths asked of the table builders.
constexpr int kLiteralLookupBits = 9;         // generic tables (the literal form)
constexpr int kDistanceLookupBits = 6;
constexpr int kFastLiteralLookupBits = 10;    // packed tables (the fast form)
constexpr int kFastDistanceLookupBits = 8;
constexpr int kFixedLiteralLookupBits = 7;
constexpr int kFixedDistanceLookupBits = 5;
constexpr int kCodeLengthLookupBits = 7;

constexpr std::uint8_t kOpLinkAbove = 16;  // ops above this are links (or 99, invalid)

// The generic tables cannot hold 16 extra bits (op 16 is a literal there): the literal form
// gives Deflate64's symbol 285 this base with no extra bits and reads its 16 bits itself.
constexpr std::uint16_t kLongLengthMark = 0;

inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    }
    return word;
}

// Releases a code's generic tables at the end of the scope that built them.
struct TableHolder {
    DecodeEntry* root = nullptr;
    TableHolder() = default;
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;
    ~TableHolder() { free_decode_table(root); }
};

// ---- packed tables of the fast form -----------------------------------------------------------
//
// One 64-bit entry per slot:
//   bits 0-5    bits the entry consumes: its codes' lengths plus their extra bits (a link: the
//               width of the sub-table it leads to); bits 6-7 are zero, so that the low byte
//               is a shift count as it stands
//   bits 8-11   its (first) code's length (a link: the root width, skipped to index the
//               sub-table)
//   bits 12-15  the number of literals (1 to 3) of a literal entry; a match: where its
//               distance's extra bits start
//   bits 16-20  kind: literal, end of block, link, invalid, match; none for a length or distance
//   bits 21-29  a match: its length
//   bits 32-63  a literal entry: its literals, the first in bits 32-39, the next above;
//               a length or distance: the base in bits 32-47, the mask of its extra bits in
//               48-63 (applied after the code's bits are skipped);
//               a match: its distance's base and mask, as a distance holds them;
//               a link: the sub-table's offset from the table's start in bits 32-47
// Root slots whose bits hold two or three whole literal codes give all of them; read as one
// literal, with bits 8-11 consumed, such an entry is its first literal. A root slot whose bits
// hold a whole length code with its extra bits and a whole distance code is a match, which
// reads its distance's extra bits from the bits that follow. Every entry is consumed with one
// shift.
using FastEntry = std::uint64_t;
constexpr FastEntry kFastLiteral = 1u << 16;
constexpr FastEntry kFastEnd = 1u << 17;
constexpr FastEntry kFastLink = 1u << 18;
constexpr FastEntry kFastInvalid = 1u << 19;
constexpr FastEntry kFastMatch = 1u << 20;  // a length and its distance
constexpr FastEntry kFastRare = kFastEnd | kFastLink | kFastInvalid;

constexpr FastEntry fast_entry(unsigned value, unsigned code_bits, unsigned extra, FastEntry kind) {
    return FastEntry((1u << extra) - 1) << 48 | FastEntry(value) << 32 | kind |
           FastEntry(code_bits) << 8 | FastEntry(code_bits + extra);
}
constexpr FastEntry literal_entry(unsigned literals, unsigned count, unsigned first_bits,
                                  unsigned total) {
    return FastEntry(literals) << 32 | kFastLiteral | FastEntry(count) << 12 |
           FastEntry(first_bits) << 8 | FastEntry(total);
}
// (Masked with 63, not 31: a shift by it then needs no mask of its own.)
inline unsigned entry_total(FastEntry e) { return unsigned(e) & 63u; }
inline unsigned entry_code_bits(FastEntry e) { return (unsigned(e) >> 8) & 15u; }
inline unsigned entry_literals(FastEntry e) { return (unsigned(e) >> 12) & 15u; }
// The value a length or distance entry gives for the bits b it starts at.
inline unsigned entry_value(FastEntry e, std::uint64_t b) {
    return unsigned(e >> 32 & 0xffffu) + (unsigned(b >> entry_code_bits(e)) & unsigned(e >> 48));
}
inline unsigned match_length(FastEntry e) { return (unsigned(e) >> 21) & 511u; }
// The distance a match entry gives for the bits b it starts at.
inline unsigned match_distance(FastEntry e, std::uint64_t b) {
    return unsigned(std::uint16_t(e >> 32)) + (unsigned(b >> ((unsigned(e) >> 12) & 15u)) & unsigned(e >> 48));
}

// A packed table: the root's 2^root_bits entries, then the sub-tables. Taken with take_memory,
// so the platform's fault plan reaches it as it reaches the generic tables.
struct FastTable {
    FastEntry* entries = nullptr;
    int root_bits = 0;
    // A literal/length table's length codes shorter than its root, which join_matches may join
    // with a distance: each one's code (first-arriving bit lowest) and length.
    std::uint16_t short_length_code[30];
    std::uint8_t short_length_bits[30];
    int short_lengths = 0;
    FastTable() = default;
    FastTable(const FastTable&) = delete;
    FastTable& operator=(const FastTable&) = delete;
    ~FastTable() { platform::release_memory(entries); }
};

// Each byte with its bits in the opposite order.
struct ByteTable {
    std::uint8_t v[256];
};
constexpr ByteTable kReversed = [] {
    ByteTable t{};
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit)) t.v[i] = std::uint8_t(t.v[i] | 1u << (7 - bit));
    return t;
}();
constexpr const std::uint8_t* kReversedByte = kReversed.v;

// Builds a packed table from `count` code lengths. Symbols below simple_count are literals
// (below 256) or the end of block; symbol s above gets bases[s - simple_count] and
// extra[s - simple_count] extra bits (kUnusable: an invalid code). The results are those of
// build_decode_table for the same lengths: kTableComplete (also for no lengths, which give a
// table whose every code is invalid, and for a longest length of 1), kTableIncomplete,
// kTableOversubscribed (nothing taken), kTableOutOfMemory. Codes not owned by a symbol are
// invalid.
int build_fast_table(const std::uint16_t* lengths, int count, int simple_count,
                     const std::uint16_t* bases, const std::uint16_t* extra, int requested_bits,
                     FastTable& table, bool multi_literals = false) {
    CodeShape shape;
    if (measure_code(lengths, count, shape) != kTableComplete) return kTableOversubscribed;
    if (shape.max_length == 0) {
        table.entries = static_cast<FastEntry*>(platform::take_memory(sizeof(FastEntry)));
        if (table.entries == nullptr) return kTableOutOfMemory;
        table.entries[0] = kFastInvalid;
        table.root_bits = 0;
        return kTableComplete;
    }
    const int* const length_count = shape.length_count;
    const int min_length = shape.min_length;
    const int max_length = shape.max_length;
    const int slack = shape.slack;
    // Deflate's code lengths stop at 15, and so does the entry's code-bit field.
    if (max_length > 15) return kTableOversubscribed;

    int root_bits = requested_bits;
    if (root_bits < min_length) root_bits = min_length;
    if (root_bits > max_length) root_bits = max_length;
    const unsigned root_size = 1u << root_bits;
    const unsigned root_mask = root_size - 1;

    // Canonical codes (shorter first, then by symbol), bit-reversed so that the first-arriving
    // bit is the lowest.
    unsigned next_code[kMaxCodeLength + 1] = {};
    for (int k = 2; k <= max_length; ++k)
        next_code[k] = (next_code[k - 1] + unsigned(length_count[k - 1])) << 1;
    // Codes longer than the root go to sub-tables, one per root slot they pass through, as
    // wide as the longest code behind that slot needs. Taken by length and then by symbol, such
    // codes come in runs that share their root slot, and the last of a run is its longest.
    int long_start[kMaxCodeLength + 2] = {};
    for (int k = root_bits + 1; k <= max_length; ++k)
        long_start[k + 1] = long_start[k] + length_count[k];
    const int long_count = long_start[max_length + 1];
    std::uint16_t long_symbols[kMaxSymbols];
    std::uint16_t reversed[kMaxSymbols];
    for (int s = 0; s < count; ++s) {
        const int k = lengths[s];
        if (k == 0) continue;
        const unsigned code = next_code[k]++;
        reversed[s] = std::uint16_t((unsigned(kReversedByte[code & 0xffu]) << 8 | kReversedByte[code >> 8]) >>
                                    (16 - k));
        if (k > root_bits) {
            long_symbols[long_start[k]++] = std::uint16_t(s);
        } else if (multi_literals && s > 256 && k < root_bits && table.short_lengths < 30) {
            table.short_length_code[table.short_lengths] = reversed[s];
            table.short_length_bits[table.short_lengths++] = std::uint8_t(k);
        }
    }
    std::uint16_t group_of[kMaxSymbols];   // per long symbol: its sub-table
    std::uint16_t group_slot[kMaxSymbols];  // per sub-table: its root slot
    std::uint8_t group_width[kMaxSymbols];
    std::uint16_t group_offset[kMaxSymbols];
    int groups = 0;
    for (int i = 0; i < long_count; ++i) {
        const unsigned slot = reversed[long_symbols[i]] & root_mask;
        if (groups == 0 || group_slot[groups - 1] != slot) group_slot[groups++] = std::uint16_t(slot);
        group_width[groups - 1] = std::uint8_t(lengths[long_symbols[i]] - root_bits);
        group_of[i] = std::uint16_t(groups - 1);
    }
    unsigned size = root_size;
    for (int g = 0; g < groups; ++g) {
        group_offset[g] = std::uint16_t(size);
        size += 1u << group_width[g];
    }
    table.entries = static_cast<FastEntry*>(platform::take_memory(sizeof(FastEntry) * size));
    if (table.entries == nullptr) return kTableOutOfMemory;
    table.root_bits = root_bits;
    FastEntry* const t = table.entries;
    // A complete code owns every slot of every table; only an incomplete one leaves slots over.
    if (slack != 0)
        for (unsigned i = 0; i < size; ++i) t[i] = kFastInvalid;
    for (int g = 0; g < groups; ++g)
        t[group_slot[g]] = FastEntry(group_offset[g]) << 32 | kFastLink |
                           FastEntry(root_bits) << 8 | FastEntry(group_width[g]);

    // An entry carries its code's whole length, also in a sub-table, so that one shift by its
    // total consumes the code and its extra bits from wherever the lookup started.
    const auto entry_of = [&](int s) -> FastEntry {
        const unsigned k = lengths[s];
        if (s < 256 && s < simple_count) return literal_entry(unsigned(s), 1, k, k);
        if (s < simple_count) return fast_entry(unsigned(s), k, 0, kFastEnd);
        if (extra[s - simple_count] == kUnusable) return kFastInvalid;
        return fast_entry(bases[s - simple_count], k, extra[s - simple_count], 0);
    };
    for (int s = 0; s < count; ++s) {
        const int k = lengths[s];
        if (k == 0 || k > root_bits) continue;
        const FastEntry e = entry_of(s);
        for (unsigned m = reversed[s]; m < root_size; m += 1u << k) t[m] = e;
    }
    for (int i = 0; i < long_count; ++i) {
        const int s = long_symbols[i];
        const int g = group_of[i];
        const FastEntry e = entry_of(s);
        FastEntry* sub = t + group_offset[g];
        const unsigned sub_size = 1u << group_width[g];
        for (unsigned m = unsigned(reversed[s]) >> root_bits; m < sub_size; m += 1u << (lengths[s] - root_bits))
            sub[m] = e;
    }
    if (multi_literals) {
        // Slot i's second code starts at bit k1 of i, and the slot (i >> k1) that those bits
        // select holds it as its first literal; the third likewise. An entry of several
        // literals reads as its first one, so the order the slots are visited in does not
        // matter. Only the slots of literals short enough to leave room for the shortest
        // literal after them can hold more than one: those alone are visited.
        unsigned shortest = 16;
        for (int s = 0; s < 256 && s < count; ++s)
            if (lengths[s] != 0 && lengths[s] < shortest) shortest = lengths[s];
        for (int s = 0; s < 256 && s < count; ++s) {
            const unsigned k1 = lengths[s];
            if (k1 == 0 || k1 + shortest > unsigned(root_bits)) continue;
            for (unsigned i = reversed[s]; i < root_size; i += 1u << k1) {
                const FastEntry first = t[i];
                const FastEntry second = t[i >> k1];
                if (!(second & kFastLiteral)) continue;
                const unsigned k2 = entry_code_bits(second);
                if (k1 + k2 > unsigned(root_bits)) continue;
                unsigned literals = unsigned(first >> 32 & 0xffu) | unsigned(second >> 32 & 0xffu) << 8;
                unsigned in_entry = 2, total = k1 + k2;
                const FastEntry third = t[i >> total];
                if ((third & kFastLiteral) && total + entry_code_bits(third) <= unsigned(root_bits)) {
                    literals |= unsigned(third >> 32 & 0xffu) << 16;
                    in_entry = 3;
                    total += entry_code_bits(third);
                }
                t[i] = literal_entry(literals, in_entry, k1, total);
            }
        }
    }
    return (slack != 0 && max_length != 1) ? kTableIncomplete : kTableComplete;
}

// Makes every root slot of `literals` whose bits hold a whole length code with its extra bits
// and then a whole distance code with its extra bits a match entry: one lookup then decodes
// the pair. Distance slots that are links or invalid stay apart, so a stream's faults show as
// before.
void join_matches(FastTable& literals, const FastTable& distances) {
    const unsigned root_bits = unsigned(literals.root_bits);
    const unsigned distance_mask = (1u << distances.root_bits) - 1;
    FastEntry* const t = literals.entries;
    // Only the slots of length codes shorter than the root can hold a distance too.
    for (int c = 0; c < literals.short_lengths; ++c) {
        const unsigned step = 1u << literals.short_length_bits[c];
        for (unsigned i = literals.short_length_code[c]; i < (1u << root_bits); i += step) {
            const FastEntry e = t[i];
            if (e & (kFastLiteral | kFastRare)) continue;  // an unusable length symbol
            const unsigned length_bits = entry_total(e);
            if (length_bits >= root_bits) continue;
            const unsigned rest = i >> length_bits;
            const FastEntry d = distances.entries[rest & distance_mask];
            if (d & kFastRare) continue;
            // The distance's code must lie within the slot's bits; its extra bits need not.
            const unsigned codes = length_bits + entry_code_bits(d);
            if (codes > root_bits) continue;
            const unsigned length = entry_value(e, i);
            if (length > 511) continue;  // Deflate64's longest
            // A distance entry holds its base and its extra bits' mask as a match wants them.
            t[i] = (d & ~FastEntry(0xffffffffu)) | FastEntry(length) << 21 | kFastMatch |
                   FastEntry(codes) << 12 | FastEntry(entry_code_bits(e)) << 8 |
                   FastEntry(length_bits + entry_total(d));
        }
    }
}

// The tables one block decodes with: packed ones for the fast form, generic ones for the
// literal form.
template <bool kFast>
struct BlockTables;
template <>
struct BlockTables<true> {
    FastTable literals, distances;
};
template <>
struct BlockTables<false> {
    TableHolder literals, distances;
    int literal_bits = 0, distance_bits = 0;
};

template <class Format, bool kFast>
class Inflation {
  public:
    Inflation(WorkArea& work, const DecoderIo& io)
        : window(work.bytes), read_before_start(work.read_before_start), source(io.source),
          sink(io.sink) {}
    [[nodiscard]] int run();

  private:
    static constexpr bool kDeflate64 = Format::kWindow > 32768;
    // The format's window is handed over in pieces of its size. The fast form keeps Deflate's
    // output in a ring of two pieces: a write may then run a few bytes past a match's end,
    // since what it overwrites lies more than a window behind. (Deflate64's window is the ring.)
    static constexpr unsigned kPieceSize = Format::kWindow;
    static constexpr unsigned kRingSize = kFast ? 65536 : Format::kWindow;
    static constexpr bool kWideCopies = kRingSize > kPieceSize;
    static_assert(kRingSize + 16 <= kWorkAreaSize, "wide copies run up to 15 bytes past the ring");
    static_assert(kRingSize % kPieceSize == 0, "pieces tile the ring");

    std::uint64_t inflate_bits = 0;  // pending input bits, first-arriving in bit 0
    unsigned inflate_bit_count = 0;  // valid bits in inflate_bits
    unsigned phantom = 0;            // how many of the top bits were made up after the data's end
    unsigned window_pos = 0;         // where the next decoded byte goes, 0 .. kRingSize - 1
    unsigned piece_end = kPieceSize; // the end of the piece being filled
    // True until the first piece is handed over. Till then the window before the member's first
    // byte holds what it held before (another member's bytes), which a damaged stream may read
    // as the format's window of kPieceSize bytes: no write may run past a match there.
    bool first_window = true;
    std::uint16_t holder = 0;        // the last byte fetched
    std::uint8_t* const window;
    bool& read_before_start;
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
        b |= load_le64(stage + stage_pos) << n;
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
        sink.put(window + piece_end - kPieceSize, kPieceSize);
        first_window = false;
        if (piece_end == kRingSize) {
            window_pos = 0;
            piece_end = kPieceSize;
        } else {
            piece_end += kPieceSize;
        }
        return true;
    }

    // Leaves the ring as the format's window would be, for the member decoded next: its last
    // kPieceSize bytes at their positions modulo kPieceSize.
    void fold_ring() {
        if (!kWideCopies || first_window) return;
        if (window_pos >= kPieceSize) {
            std::memcpy(window, window + kPieceSize, window_pos - kPieceSize);
        } else {
            std::memcpy(window + window_pos, window + kPieceSize + window_pos,
                        kPieceSize - window_pos);
        }
    }

    [[nodiscard]] bool emit(std::uint8_t byte) {
        window[window_pos] = byte;
        if (++window_pos == piece_end) return hand_over_window();
        return true;
    }

    // Reads one code with its generic tables; the final slot's bits are dropped. Null when the
    // code is invalid or the data ended.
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

    // Builds one code's tables into `tables`; a kTable* result.
    int build_literals(const std::uint16_t* lengths, int count, int fast_bits, int generic_bits,
                       BlockTables<kFast>& tables) {
        if constexpr (kFast) {
            return build_fast_table(lengths, count, 257, Format::length_base, Format::length_extra,
                                    fast_bits, tables.literals, true);
        } else {
            (void)fast_bits;
            tables.literal_bits = generic_bits;
            return build_decode_table(lengths, count, 257, generic_length_base(),
                                      generic_length_extra(), &tables.literals.root,
                                      &tables.literal_bits);
        }
    }
    int build_distances(const std::uint16_t* lengths, int count, int fast_bits, int generic_bits,
                        BlockTables<kFast>& tables) {
        if constexpr (kFast) {
            // The literal/length table is built first (a failure there ends the block).
            const int result = build_fast_table(lengths, count, 0, Format::distance_base,
                                                Format::distance_extra, fast_bits, tables.distances);
            if (result <= kTableIncomplete) join_matches(tables.literals, tables.distances);
            return result;
        } else {
            (void)fast_bits;
            tables.distance_bits = generic_bits;
            return build_decode_table(lengths, count, 0, Format::distance_base,
                                      Format::distance_extra, &tables.distances.root,
                                      &tables.distance_bits);
        }
    }

    // The length tables as the generic builder takes them (see kLongLengthMark).
    static const std::uint16_t* generic_length_base() {
        static constexpr auto bases = [] {
            struct { std::uint16_t v[31]; } t{};
            for (int i = 0; i < 31; ++i) t.v[i] = Format::length_base[i];
            if (kDeflate64) t.v[28] = kLongLengthMark;
            return t;
        }();
        return bases.v;
    }
    static const std::uint16_t* generic_length_extra() {
        static constexpr auto extras = [] {
            struct { std::uint16_t v[31]; } t{};
            for (int i = 0; i < 31; ++i) t.v[i] = Format::length_extra[i];
            if (kDeflate64) t.v[28] = 0;
            return t;
        }();
        return extras.v;
    }

    [[nodiscard]] bool copy_match(unsigned length, unsigned distance);
    [[nodiscard]] int inflate_blocks();
    [[nodiscard]] int inflate_next_block(bool& last);
    [[nodiscard]] int copy_stored_block();
    [[nodiscard]] int decode_fixed_block();
    [[nodiscard]] int decode_dynamic_block();
    [[nodiscard]] int decode_block_data(const BlockTables<kFast>& tables);
    [[nodiscard]] int decode_block_data_literal(const BlockTables<false>& tables);
    [[nodiscard]] int decode_block_data_fast(const BlockTables<true>& tables);
    template <bool kWide>
    [[nodiscard]] int decode_inner_loop(const BlockTables<true>& tables);

    // The fast form's inner loop: bits a Deflate64 step needs before its distance code and
    // before the next code; bytes the refills of one step may take, and more (each takes up
    // to 7 and reads 8); literals it writes in a row at most; the room it leaves in the piece
    // before each step: in Deflate enough for its longest match too, which then needs no check
    // of its own (Deflate64's longest, 65,538 bytes, is checked match by match).
    static constexpr unsigned kDistanceBits = 29;
    static constexpr unsigned kCodeBits = 15;
    static constexpr unsigned kFastInput = kDeflate64 ? 24 : 16;
    static constexpr unsigned kLiteralRun = 9;
    static constexpr unsigned kStepRoom = kDeflate64 ? kLiteralRun : 258;
    static_assert(kStepRoom >= kLiteralRun);
};

template <class Format, bool kFast>
int Inflation<Format, kFast>::run() {
    read_before_start = false;
    const int result = inflate_blocks();
    fold_ring();
    return result;
}

template <class Format, bool kFast>
int Inflation<Format, kFast>::inflate_blocks() {
    bool last = false;
    do {
        const int result = inflate_next_block(last);
        // Whatever made-up bits seemed to say (a block type 3, over-subscribed lengths), the
        // data ended early.
        if (result != kOk) return overran() ? kBadData : result;
    } while (!last);
    // The last block's end code must lie within the data, not in made-up bits.
    if (overran()) return kBadData;
    const unsigned piece_start = piece_end - kPieceSize;
    sink.put(window + piece_start, window_pos - piece_start);
    return kOk;
}

template <class Format, bool kFast>
int Inflation<Format, kFast>::inflate_next_block(bool& last) {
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

template <class Format, bool kFast>
int Inflation<Format, kFast>::copy_stored_block() {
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
        if (length == 0) return kOk;
        // The buffer is empty; what lies above its valid bits are bytes about to be copied.
        inflate_bits = 0;
        while (length > 0) {
            unsigned chunk = piece_end - window_pos;
            if (chunk > length) chunk = length;
            if (stage_pos < stage_end) {
                if (chunk > stage_end - stage_pos) chunk = stage_end - stage_pos;
                std::memcpy(window + window_pos, stage + stage_pos, chunk);
                stage_pos += chunk;
                window_pos += chunk;
                length -= chunk;
                if (window_pos == piece_end && !hand_over_window()) return kBadData;
                continue;
            }
            const std::size_t got = source_ended ? 0 : source.read(window + window_pos, chunk);
            window_pos += unsigned(got);
            length -= unsigned(got);
            if (got < chunk) return kBadData;  // the data ended inside the block
            if (window_pos == piece_end && !hand_over_window()) return kBadData;
        }
    } else {
        for (; length > 0; --length) {
            if (!ensure(8)) return kBadData;
            if (inflate_bit_count <= phantom) return kBadData;  // the next byte was made up
            if (!emit(std::uint8_t(inflate_bits))) return kBadData;
            drop(8);
        }
    }
    return kOk;
}

template <class Format, bool kFast>
int Inflation<Format, kFast>::decode_fixed_block() {
    std::uint16_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    BlockTables<kFast> tables;
    int result = build_literals(lengths, 288, kFixedLiteralLookupBits, kFixedLiteralLookupBits, tables);
    if (result != kTableComplete) return result;

    for (int s = 0; s < 32; ++s) lengths[s] = 5;
    // Deflate's 30 codes are incomplete (codes 30 and 31 are missing and decode as invalid);
    // Deflate64's 32 are complete.
    result = build_distances(lengths, int(Format::kDistanceCodes), kFixedDistanceLookupBits,
                             kFixedDistanceLookupBits, tables);
    if (result > kTableIncomplete) return result;

    return decode_block_data(tables) == kOk ? kOk : kBadData;
}

template <class Format, bool kFast>
int Inflation<Format, kFast>::decode_dynamic_block() {
    unsigned literal_count, distance_count, code_length_count;
    if (!take(5, literal_count) || !take(5, distance_count) || !take(4, code_length_count))
        return kBadData;
    literal_count += 257;
    distance_count += 1;
    code_length_count += 4;
    if (literal_count > 286 || distance_count > Format::kDistanceCodes) return kBadData;

    std::uint16_t lengths[286 + 32];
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
    // Lengths read from made-up bits describe nothing: no tree result for them.
    if (overran()) return kBadData;

    BlockTables<kFast> tables;
    int result = build_literals(lengths, int(literal_count), kFastLiteralLookupBits,
                                kLiteralLookupBits, tables);
    if (result == kTableIncomplete) return kIncompleteLiterals;
    if (result != kTableComplete) return result;

    result = build_distances(lengths + literal_count, int(distance_count), kFastDistanceLookupBits,
                             kDistanceLookupBits, tables);
    if (result == kTableIncomplete) return kIncompleteDistances;
    if (result != kTableComplete) return result;

    return decode_block_data(tables) == kOk ? kOk : kBadData;
}

// Copies a match of `length` bytes from `distance` back, in chunks that stop at the end of the
// piece for the destination and at the end of the window for the source (the format's window
// while the first piece fills, the ring after). A chunk whose source overlaps the destination
// from below repeats the bytes just written (byte by byte in effect); any other chunk is a block
// move.
template <class Format, bool kFast>
bool Inflation<Format, kFast>::copy_match(unsigned length, unsigned distance) {
    // Every match that reaches before the member's first byte comes here: the fast paths take
    // only those whose source lies within the member's own bytes.
    if (first_window && distance > window_pos) read_before_start = true;
    while (length > 0) {
        const unsigned mask = (first_window ? kPieceSize : kRingSize) - 1;
        const unsigned from_pos = (window_pos - distance) & mask;
        unsigned chunk = piece_end - window_pos;
        if (chunk > mask + 1 - from_pos) chunk = mask + 1 - from_pos;
        if (chunk > length) chunk = length;
        std::uint8_t* to = window + window_pos;
        const std::uint8_t* from = window + from_pos;
        const unsigned gap = window_pos - from_pos;  // meant only when from_pos < window_pos
        if (from_pos >= window_pos || gap >= chunk) {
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
        length -= chunk;
        if (window_pos == piece_end && !hand_over_window()) return false;
    }
    return true;
}

template <class Format, bool kFast>
int Inflation<Format, kFast>::decode_block_data(const BlockTables<kFast>& tables) {
    if constexpr (kFast) {
        return decode_block_data_fast(tables);
    } else {
        return decode_block_data_literal(tables);
    }
}

template <class Format, bool kFast>
int Inflation<Format, kFast>::decode_block_data_literal(const BlockTables<false>& tables) {
    for (;;) {
        const DecodeEntry* e = read_code(tables.literals.root, tables.literal_bits);
        if (e == nullptr) return kBadData;
        if (e->op == kOpLiteral) {
            if (!emit(std::uint8_t(e->value))) return kBadData;
            continue;
        }
        if (e->op == kOpEndOfBlock) return kOk;
        unsigned extra;
        unsigned length;
        if (kDeflate64 && e->value == kLongLengthMark) {
            if (!take(16, extra)) return kBadData;
            length = 3 + extra;
        } else {
            if (!take(e->op, extra)) return kBadData;
            length = e->value + extra;
        }
        const DecodeEntry* d = read_code(tables.distances.root, tables.distance_bits);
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
            if (gap >= 16) {
                unsigned i = 0;
                for (; i + 16 < length; i += 16) {
                    std::uint64_t a, b;
                    std::memcpy(&a, from + i, 8);
                    std::memcpy(&b, from + i + 8, 8);
                    std::memcpy(to + i, &a, 8);
                    std::memcpy(to + i + 8, &b, 8);
                }
                if (i + 8 < length) {
                    std::uint64_t a;
                    std::memcpy(&a, from + i, 8);
                    std::memcpy(to + i, &a, 8);
                }
            } else {
                for (unsigned i = 0; i + 8 < length; i += 8) std::memcpy(to + i, from + i, 8);
            }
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

// Copies a match that wraps neither position, writing up to 15 bytes past its end (see
// kWideCopies): 16 bytes at a time where the source lies 16 or more behind, 8 where 8 or more.
inline void copy_wide_match(std::uint8_t* to, const std::uint8_t* from, unsigned length,
                            unsigned gap) {
    if (gap >= 16) {
        // Most matches are 16 bytes or shorter: one step without a loop test before it.
        unsigned i = 0;
        do {
            std::uint64_t a, b;
            std::memcpy(&a, from + i, 8);
            std::memcpy(&b, from + i + 8, 8);
            std::memcpy(to + i, &a, 8);
            std::memcpy(to + i + 8, &b, 8);
            i += 16;
        } while (i < length);
    } else if (gap >= 8) {
        for (unsigned i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
        copy_short_match(to, from, length, gap);
    }
}

// Looks the code at the start of b up in a packed table, following a link; nothing is consumed.
// The entry a link entry e leads to for the bits b it was looked up with.
inline FastEntry follow_link(const FastEntry* table, FastEntry e, std::uint64_t b) {
    return table[unsigned(e >> 32) + (unsigned(b >> entry_code_bits(e)) & ((1u << entry_total(e)) - 1))];
}
inline FastEntry look_up(const FastEntry* table, unsigned mask, std::uint64_t b) {
    FastEntry e = table[unsigned(b) & mask];
    if (e & kFastLink) [[unlikely]]
        e = follow_link(table, e, b);
    return e;
}

// Four bytes, the first at `to`, from the low end of v.
inline void store_le32(std::uint8_t* to, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &v, 4);
    } else {
        for (int i = 0; i < 4; ++i) to[i] = std::uint8_t(v >> (8 * i));
    }
}

// The fast form's inner loop over a block's codes, far from both ends, with the bit buffer and
// the window position in registers: it runs while the stage holds kFastInput bytes and the
// window has room for what a step writes (kStepRoom) before looking again, so it checks neither
// end.
// Each of its steps starts with an eight-byte refill to 56 bits or more, which cover a
// literal/length code with its extra bits and a distance code with its extra bits (48 bits;
// Deflate64 refills once more before the distance and once more before the next code). kWide:
// past Deflate's first window, where writes may run past the output (see kWideCopies); else
// every write is exact. Returns -1 when it stopped inside the block, else how the block ended
// (kOk, or kBadData); the state is left in the members either way.
template <class Format, bool kFast>
template <bool kWide>
int Inflation<Format, kFast>::decode_inner_loop(const BlockTables<true>& tables) {
    const FastEntry* const literals = tables.literals.entries;
    const FastEntry* const distances = tables.distances.entries;
    const unsigned literal_mask = (1u << tables.literals.root_bits) - 1;
    const unsigned distance_mask = (1u << tables.distances.root_bits) - 1;
    std::uint8_t* const out = window;
    std::uint64_t b = inflate_bits;
    unsigned n = inflate_bit_count;
    unsigned pos = window_pos;
    // A copy of what only hand_over_window changes, kept apart from what `out` may alias; so
    // is the input position.
    unsigned end = piece_end;
    const std::uint8_t* in = stage + stage_pos;
    const std::uint8_t* const in_limit = stage + stage_end - kFastInput;
    const auto save = [&] {
        inflate_bits = b;
        inflate_bit_count = n;
        window_pos = pos;
        stage_pos = unsigned(in - stage);
    };
    const auto refill = [&] {
        b |= load_le64(in) << n;
        in += (63 - n) >> 3;
        n |= 56;
    };
    const auto consume = [&](FastEntry e) {
        b >>= entry_total(e);
        n -= entry_total(e);
    };
    const auto put = [&](FastEntry lit) {
        const unsigned count = entry_literals(lit);
        if constexpr (kWide) {
            // Four bytes whatever the count: what follows writes over the rest.
            store_le32(out + pos, std::uint32_t(lit >> 32));
        } else {
            // The bytes past the literals are written back as they were, which costs no branch
            // on the count (the window ahead may still be read as history).
            const std::uint8_t second = count > 1 ? std::uint8_t(lit >> 40) : out[pos + 1];
            const std::uint8_t third = count > 2 ? std::uint8_t(lit >> 48) : out[pos + 2];
            out[pos] = std::uint8_t(lit >> 32);
            out[pos + 1] = second;
            out[pos + 2] = third;
        }
        pos += count;
        consume(lit);
    };
    // All 64 bits of the buffer are real input after a refill, so a code looked up at the end
    // of a step stays valid through the next refill: each step starts with its first entry in
    // hand.
    // The literal/length root is read without a test for links: a link is neither a literal
    // nor a match, and is followed on the rare path, which then starts the step again.
    const auto root_entry = [&] { return literals[unsigned(b) & literal_mask]; };
    refill();
    FastEntry e = root_entry();
    do {
        if (e & kFastLiteral) {
            // Up to three literal entries (3 x 15 bits), then the next entry.
            put(e);
            e = root_entry();
            if (e & kFastLiteral) {
                put(e);
                e = root_entry();
                if (e & kFastLiteral) {
                    put(e);
                    e = root_entry();
                }
            }
            refill();
            continue;
        }
        unsigned length, distance;
        if (e & kFastMatch) {
            length = match_length(e);
            distance = match_distance(e, b);
            consume(e);
        } else {
            if (e & kFastRare) [[unlikely]] {
                if (e & kFastLink) {
                    // A code longer than the root: nothing is consumed yet.
                    e = follow_link(literals, e, b);
                    continue;
                }
                if (!(e & kFastEnd)) {
                    save();
                    return kBadData;  // an invalid code
                }
                consume(e);
                save();
                return kOk;
            }
            length = entry_value(e, b);
            consume(e);
            if constexpr (kDeflate64) {
                if (n < kDistanceBits) refill();
            }
            e = look_up(distances, distance_mask, b);
            if (e & kFastInvalid) [[unlikely]] {
                save();
                return kBadData;
            }
            distance = entry_value(e, b);
            consume(e);
            if constexpr (kDeflate64) {
                // Deflate64's longest pair may leave too few bits for the next code.
                if (n < kCodeBits) refill();
            }
        }
        // The next entry's load overlaps the copy.
        const FastEntry next = root_entry();
        if (distance <= pos && (!kDeflate64 || pos + length < end)) {
            if constexpr (kWide) {
                copy_wide_match(out + pos, out + pos - distance, length, distance);
            } else {
                copy_short_match(out + pos, out + pos - distance, length, distance);
            }
            pos += length;
        } else if (kWide && (!kDeflate64 || pos + length < end) &&
                   pos + kRingSize - distance + length <= kRingSize) {
            // The source lies at the ring's far end, a window or more above the destination:
            // no overlap, and reads past the ring's end meet only the spare bytes the wide
            // copies write.
            copy_wide_match(out + pos, out + pos + kRingSize - distance, length, 16);
            pos += length;
        } else [[unlikely]] {
            save();
            if (!copy_match(length, distance)) return kBadData;
            pos = window_pos;
            end = piece_end;
            // A hand-over may have ended the first window: the loop's form changes.
            if (kWideCopies && !kWide && !first_window) return -1;
        }
        refill();
        e = next;
    } while (in <= in_limit && pos + kStepRoom < end);
    save();
    return -1;
}

// The fast form's decoding of a block's codes: the inner loop while it may run, else the
// careful loop, which decodes one step at a time, topping up and handing over exactly as the
// literal form does.
template <class Format, bool kFast>
int Inflation<Format, kFast>::decode_block_data_fast(const BlockTables<true>& tables) {
    const FastEntry* const literals = tables.literals.entries;
    const FastEntry* const distances = tables.distances.entries;
    if (distances == nullptr) return kBadData;  // a failed build never gets here
    const unsigned literal_mask = (1u << tables.literals.root_bits) - 1;
    const unsigned distance_mask = (1u << tables.distances.root_bits) - 1;
    // What a top-up must cover: Deflate's literal/length code with its extra bits and distance
    // code with its extra bits (15 + 5 + 15 + 13); in Deflate64 the first pair alone (15 + 16),
    // and a second top-up before the distance code (15 + 14).
    constexpr unsigned kStepBits = kDeflate64 ? 31 : 48;
    std::uint8_t* const out = window;
    for (;;) {
        if (stage_end - stage_pos >= kFastInput && window_pos + kStepRoom < piece_end) {
            const int ended = (kWideCopies && !first_window) ? decode_inner_loop<true>(tables)
                                                             : decode_inner_loop<false>(tables);
            if (ended >= 0) return ended;
        }

        // ---- the careful loop: one step ----
        std::uint64_t b = inflate_bits;
        unsigned n = inflate_bit_count;
        const auto top_up = [&] {
            if (!top_up_fast(b, n)) {
                // Made-up zeros only come from the slow top-up, once the stage has run dry.
                inflate_bits = b;
                inflate_bit_count = n;
                top_up_slow();
                b = inflate_bits;
                n = inflate_bit_count;
            }
        };
        const auto consume = [&](FastEntry e) {
            b >>= entry_total(e);
            n -= entry_total(e);
        };
        if (n < kStepBits) {
            if (n < phantom) return kBadData;  // made-up bits were decoded
            top_up();
        }
        FastEntry e = look_up(literals, literal_mask, b);
        if (e & kFastLiteral) {
            // One literal a step here, also from an entry of several.
            b >>= entry_code_bits(e);
            n -= entry_code_bits(e);
            inflate_bits = b;
            inflate_bit_count = n;
            out[window_pos] = std::uint8_t(e >> 32);
            if (++window_pos == piece_end && !hand_over_window()) return kBadData;
            continue;
        }
        unsigned length, distance;
        if (e & kFastMatch) {
            length = match_length(e);
            distance = match_distance(e, b);
            consume(e);
        } else {
            if (e & kFastRare) {
                if (e & kFastEnd) {
                    consume(e);
                    inflate_bits = b;
                    inflate_bit_count = n;
                    return kOk;
                }
                return kBadData;
            }
            length = entry_value(e, b);
            consume(e);
            if constexpr (kDeflate64) {
                if (n < kDistanceBits) {
                    if (n < phantom) return kBadData;
                    top_up();
                }
            }
            e = look_up(distances, distance_mask, b);
            if (e & kFastInvalid) return kBadData;
            distance = entry_value(e, b);
            consume(e);
        }
        inflate_bits = b;
        inflate_bit_count = n;
        const unsigned pos = window_pos;
        if (distance <= pos && pos + length < piece_end) {
            copy_short_match(out + pos, out + pos - distance, length, distance);
            window_pos = pos + length;
        } else if (!copy_match(length, distance)) {
            return kBadData;
        }
    }
}

}  // namespace

Result inflate(WorkArea& work, const DecoderIo& io) {
    Inflation<Deflate, true> inflation(work, io);
    return Result(inflation.run());
}

Result inflate_literal(WorkArea& work, const DecoderIo& io) {
    Inflation<Deflate, false> inflation(work, io);
    return Result(inflation.run());
}

Result inflate64(WorkArea& work, const DecoderIo& io) {
    Inflation<Deflate64, true> inflation(work, io);
    return Result(inflation.run());
}

Result inflate64_literal(WorkArea& work, const DecoderIo& io) {
    Inflation<Deflate64, false> inflation(work, io);
    return Result(inflation.run());
}

}  // namespace decoders
