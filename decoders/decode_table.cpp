// Multi-level lookup tables for canonical prefix codes.
//
// Codes are assigned canonically (shorter codes first, then by symbol number) and walked in that
// order with a bit-reversed counter, so that each code's first-arriving bit is the lowest bit of
// its table index. Codes up to `lookup_bits` long end in the root table; a longer code continues
// through link slots into sub-tables, each no wider than the codes placed in it need. The code
// space that no symbol owns is filled with invalid slots (op 99), so every slot of every table
// is written and a decoder never meets an unset slot.
//
// Every table is one heap block with a header entry in front of it whose `link` names the next
// block taken for the same code; free_decode_table follows that chain from the root.
#include "decoders/decode_table.h"

#include <type_traits>

#include "platform/files.h"

namespace decoders {

const std::uint16_t low_bit_mask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f, 0x00ff,
    0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff, 0xffff,
};

// Tables are raw blocks from take_memory: every slot is written before it is read.
static_assert(std::is_trivially_default_constructible_v<DecodeEntry>);

namespace {

// One table of `entries` slots plus its header; null when the allocation fails (or the fault
// plan made it fail).
DecodeEntry* allocate_table(unsigned entries) {
    auto* block = static_cast<DecodeEntry*>(platform::take_memory(sizeof(DecodeEntry) * (entries + 1)));
    if (block == nullptr) return nullptr;
    block[0].op = 0;
    block[0].bits = 0;
    block[0].link = nullptr;
    return block + 1;
}

}  // namespace

int measure_code(const std::uint16_t* lengths, int count, CodeShape& shape) {
    // Callers never pass more symbols or longer codes than the formats allow; a list that does
    // describes no code and is refused like over-subscribed lengths, before anything is taken.
    if (count < 0 || count > kMaxSymbols) return kTableOversubscribed;
    int* const length_count = shape.length_count;
    for (int s = 0; s < count; ++s) {
        if (lengths[s] > kMaxCodeLength) return kTableOversubscribed;
        ++length_count[lengths[s]];
    }
    if (length_count[0] == count) return kTableComplete;

    int min_length = 1;
    while (length_count[min_length] == 0) ++min_length;
    int max_length = kMaxCodeLength;
    while (length_count[max_length] == 0) --max_length;

    int slack = 1 << min_length;
    for (int k = min_length; k < max_length; ++k) {
        slack -= length_count[k];
        if (slack < 0) return kTableOversubscribed;
        slack <<= 1;
    }
    slack -= length_count[max_length];
    if (slack < 0) return kTableOversubscribed;
    shape.min_length = min_length;
    shape.max_length = max_length;
    shape.slack = slack;
    return kTableComplete;
}

int build_decode_table(const std::uint16_t* lengths, int count, int simple_count,
                       const std::uint16_t* bases, const std::uint16_t* extra_bits,
                       DecodeEntry** table_out, int* lookup_bits) {
    *table_out = nullptr;
    CodeShape shape;
    if (measure_code(lengths, count, shape) != kTableComplete) return kTableOversubscribed;
    if (shape.max_length == 0) {
        *lookup_bits = 0;
        return kTableComplete;
    }
    int* const length_count = shape.length_count;
    const int min_length = shape.min_length;
    const int max_length = shape.max_length;

    int root_bits = *lookup_bits;
    if (root_bits < min_length) root_bits = min_length;
    if (root_bits > max_length) root_bits = max_length;
    *lookup_bits = root_bits;

    // The code space left over after every real code is the number of dummy codes of the
    // longest length that complete the code.
    const int dummy_codes = shape.slack;

    // Symbols in canonical order: by length, then by symbol number.
    int offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (int k = 1; k <= kMaxCodeLength; ++k) offset[k + 1] = offset[k] + length_count[k];
    const int real_codes = offset[kMaxCodeLength + 1];
    std::uint16_t sorted[kMaxSymbols];
    for (int s = 0; s < count; ++s)
        if (lengths[s] != 0) sorted[offset[lengths[s]]++] = std::uint16_t(s);

    // From here on the counts include the dummy codes, which come last, at the longest length.
    length_count[max_length] += dummy_codes;

    DecodeEntry* root = nullptr;
    DecodeEntry* last_table = nullptr;             // the block taken last, to chain the next one
    DecodeEntry* level_table[kMaxCodeLength + 1];  // current table of each level
    unsigned level_size[kMaxCodeLength + 1];       // its number of slots
    unsigned level_start[kMaxCodeLength + 1];      // the code at which it was started
    level_start[0] = 0;

    int level = -1;             // current level; -1 before the first table
    int covered = -root_bits;   // bits decoded by the levels above the current table
    unsigned code = 0;          // current code, bit-reversed: first-arriving bit lowest
    int next_symbol = 0;        // next entry of `sorted` to place
    std::uint16_t last_value = 0;

    for (int k = min_length; k <= max_length; ++k) {
        for (int left = length_count[k]; left > 0; --left) {
            // Open tables down to the level in which a code of k bits ends.
            while (k > covered + root_bits) {
                ++level;
                covered += root_bits;
                int limit = max_length - covered;
                if (limit > root_bits) limit = root_bits;
                // A code that runs on past this level passes through it: such a table is
                // exactly lookup_bits wide, as its sub-tables' link slots assume.
                int width = k - covered;
                if (width > limit) width = limit;
                unsigned free_slots = 1u << width;
                if (free_slots > unsigned(left) && width < limit) {
                    // Too few codes of this length to fill a table that narrow: widen it while
                    // the longer codes leave room, so that it needs no sub-tables of its own.
                    // Never past the limit: the levels below count on every table that has
                    // sub-tables being exactly lookup_bits wide.
                    free_slots -= unsigned(left);
                    while (++width < limit) {
                        free_slots <<= 1;
                        if (free_slots <= unsigned(length_count[covered + width])) break;
                        free_slots -= unsigned(length_count[covered + width]);
                    }
                }
                const unsigned size = 1u << width;
                DecodeEntry* table = allocate_table(size);
                if (table == nullptr) {
                    free_decode_table(root);
                    return kTableOutOfMemory;
                }
                if (root == nullptr) root = table;
                else last_table[-1].link = table;
                last_table = table;
                level_table[level] = table;
                level_size[level] = size;
                level_start[level] = code;
                if (level > 0) {
                    DecodeEntry link_slot;
                    link_slot.op = std::uint8_t(16 + width);
                    link_slot.bits = std::uint8_t(root_bits);
                    link_slot.link = table;
                    level_table[level - 1][code >> (covered - root_bits)] = link_slot;
                }
            }

            DecodeEntry slot;
            slot.bits = std::uint8_t(k - covered);
            if (next_symbol >= real_codes) {
                // A dummy code. It keeps the last symbol's value: a code-length code with a
                // single one-bit code reads its missing code as that same symbol.
                slot.op = kOpInvalid;
                slot.value = last_value;
            } else {
                const int s = sorted[next_symbol++];
                if (s < simple_count || bases == nullptr || extra_bits == nullptr) {
                    slot.op = s < 256 ? kOpLiteral : kOpEndOfBlock;
                    slot.value = std::uint16_t(s);
                } else {
                    slot.op = std::uint8_t(extra_bits[s - simple_count] & 0xff);
                    slot.value = bases[s - simple_count];
                }
                last_value = slot.value;
            }

            // The slot fills every index whose low (k - covered) bits are the code's bits there.
            DecodeEntry* table = level_table[level];
            const unsigned size = level_size[level];
            const unsigned step = 1u << (k - covered);
            for (unsigned m = code >> covered; m < size; m += step) table[m] = slot;

            // Next code of the same length, counted from its first-arriving bit.
            unsigned bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // Back up to the level whose table the next code falls in.
            while ((code & ((1u << covered) - 1)) != level_start[level]) {
                --level;
                covered -= root_bits;
            }
        }
    }

    *table_out = root;
    return (dummy_codes != 0 && max_length != 1) ? kTableIncomplete : kTableComplete;
}

int free_decode_table(DecodeEntry* root) {
    while (root != nullptr) {
        DecodeEntry* block = root - 1;
        DecodeEntry* next = block->link;
        platform::release_memory(block);
        root = next;
    }
    return 0;
}

}  // namespace decoders
