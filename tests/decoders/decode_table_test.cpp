// The prefix-code table builder: result codes, the slots it fills, the chain it frees, and
// allocation failures at every table.
#include "decoders/decode_table.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using decoders::build_decode_table;
using decoders::DecodeEntry;
using decoders::free_decode_table;
using decoders::low_bit_mask;

// What one lookup of a bit pattern finds: the final slot's op and value and the bits used.
struct Lookup {
    // A negative op is walk()'s mark for a slot the builder never wrote. No expected op is
    // negative, so such a slot fails every comparison.
    int op;
    int value;
    // The count covers the root and any sub-tables, so it must equal the full length of the code.
    int bits_used;
};

// Walks the tables as a decoder does (first-arriving bit lowest in `bits`).
Lookup walk(const DecodeEntry* root, int lookup_bits, std::uint32_t bits) {
    const DecodeEntry* e = &root[bits & low_bit_mask[lookup_bits]];
    int used = 0;
    // Ops up to 16 are final and 17 to 32 are links. The invalid op must be tested before the
    // range check, because it is above 32 as well and would be taken for an unwritten slot.
    while (e->op > 16) {
        if (e->op == decoders::kOpInvalid) return {e->op, e->value, used + e->bits};
        if (e->op > 32) return {-e->op, 0, 0};  // an unwritten slot: the caller reports it
        EXPECT_EQ(e->bits, lookup_bits) << "a link slot drops exactly the root width";
        used += e->bits;
        bits >>= e->bits;
        // A link's op less 16 is the index width of its sub-table. With a 7-bit root and op 19,
        // the low 7 bits are dropped and the next 3 select the slot.
        e = &e->link[bits & low_bit_mask[e->op - 16]];
    }
    return {e->op, e->value, used + e->bits};
}

// Canonical codes of RFC 1951, bit-reversed so that the first-arriving bit is bit 0.
std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint16_t>& lengths) {
    // The arrays are indexed by code length, so no length may exceed 16.
    int count[17] = {};
    for (auto l : lengths) ++count[l];
    // Unused symbols have length 0 and own no code; left in the count, they would push up the
    // first code of every length.
    count[0] = 0;
    std::uint32_t next[17] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        // For lengths 1, 2, 3, 3 the first codes are 0 for length 1, (0 + 1) * 2 = 2 for length 2,
        // and (2 + 1) * 2 = 6 for length 3.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const int len = lengths[s];
        if (len == 0) continue;
        std::uint32_t c = next[len]++, reversed = 0;
        // Canonical codes are read from their highest bit, while the tables index with the first
        // bit lowest. Code 110 of length 3 thus becomes 011, that is 3.
        for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
        codes[s] = reversed;
    }
    return codes;
}

struct Expected {
    int op;
    int value;
};

Expected expected_slot(int s, int simple_count, const std::uint16_t* bases,
                       const std::uint16_t* extra) {
    // Simple symbols below 256 are literals with op 16, and those from 256 up get op 15. Both keep
    // the symbol number as their value.
    if (s < simple_count) return {s < 256 ? 16 : 15, s};
    // The other symbols are counted from simple_count, so with 257 simple ones symbol 257 uses
    // entry 0. An extra value of 99 gives the invalid op, yet the base must still appear as the
    // slot's value.
    return {extra[s - simple_count] & 0xff, bases[s - simple_count]};
}

// Every pattern of the longest length decodes to the symbol whose code is its prefix, using
// exactly that code's length, or to an invalid slot when no symbol owns it.
void check_every_pattern(const std::vector<std::uint16_t>& lengths, int simple_count,
                         const std::uint16_t* bases, const std::uint16_t* extra,
                         const DecodeEntry* root, int lookup_bits, const std::string& what) {
    const int max_len = *std::max_element(lengths.begin(), lengths.end());
    const auto codes = canonical_codes(lengths);
    std::vector<int> owner(std::size_t(1) << max_len, -1);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == 0) continue;
        // The code fixes only the low bits, so its patterns lie 2^length apart: with a longest
        // length of 3, code 1 of length 1 owns 1, 3, 5 and 7.
        for (std::uint32_t x = codes[s]; x < owner.size(); x += 1u << lengths[s]) owner[x] = int(s);
    }
    int wrong = 0;
    // The walk stops after five failures, because one bad table could otherwise report tens of
    // thousands of patterns.
    for (std::uint32_t x = 0; x < owner.size() && wrong < 5; ++x) {
        const Lookup got = walk(root, lookup_bits, x);
        if (owner[x] < 0) {
            // An unwritten slot comes back with a negative op, so it is reported here too and does
            // not pass for an invalid one.
            if (got.op != 99) {
                ++wrong;
                ADD_FAILURE() << what << ": pattern " << x << " owned by no symbol gave op " << got.op;
            }
            continue;
        }
        const int s = owner[x];
        const Expected want = expected_slot(s, simple_count, bases, extra);
        if (got.op != want.op || got.value != want.value || got.bits_used != lengths[s]) {
            ++wrong;
            ADD_FAILURE() << what << ": pattern " << x << " (symbol " << s << ", length "
                          << lengths[s] << ") gave op " << got.op << " value " << got.value
                          << " after " << got.bits_used << " bits";
        }
    }
}

std::vector<std::uint16_t> lengths_of(std::initializer_list<int> l) {
    return std::vector<std::uint16_t>(l.begin(), l.end());
}

// ---- The edge cases, one table ---------------------------------------------------------------

struct EdgeCase {
    const char* why;
    std::vector<std::uint16_t> lengths;
    int simple_count;
    int asked_bits;
    // The builder returns 0 for a complete code, 1 for an incomplete one whose table is still
    // usable, 2 for lengths it refuses and 3 when memory runs out.
    int want_result;
    int want_bits;     // lookup_bits on return
    bool want_table;   // a root comes back
};

TEST(DecodeTable, EdgeCases) {
    std::vector<std::uint16_t> length_257(288, 0);
    // At most 288 symbols of length 9 cannot fill the code space: incomplete.
    const std::vector<std::uint16_t> nine(288, 9);
    // These lengths fill the code space exactly: 152 codes of 8 bits, 112 of 9 and 24 of 7 give
    // 152/256 + 112/512 + 24/128 = 1.
    for (int s = 0; s < 288; ++s) length_257[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;

    // The result follows from the sum of 2^-length over the used symbols: lengths 1, 2, 3 give
    // 7/8, so incomplete, and three of length 1 give 3/2, so over-subscribed. A lone code of
    // length 1 gives only 1/2 but still counts as complete.
    const EdgeCase cases[] = {
        {"every length zero: no code at all", std::vector<std::uint16_t>(19, 0), 19, 7, 0, 0, false},
        {"one code of length 1: the other slot is invalid, still complete",
         lengths_of({0, 1, 0, 0}), 4, 7, 0, 1, true},
        {"two codes of length 1 with 9 bits asked: the root shrinks to 1 bit",
         lengths_of({1, 1}), 2, 9, 0, 1, true},
        {"shortest length 9 with 7 bits asked: the root grows to 9 bits", nine, 288, 7, 1, 9, true},
        {"three codes of length 1: over-subscribed", lengths_of({1, 1, 1}), 3, 7, 2, 1, false},
        {"lengths 1, 2, 3 only: one code of length 3 missing", lengths_of({1, 2, 3}), 3, 7, 1, 3, true},
        {"unused symbols around an incomplete code", lengths_of({0, 3, 0, 2, 0, 3, 0}), 7, 2, 1, 2,
         true},
        {"fixed literal/length code, 257 simple symbols", length_257, 257, 7, 0, 7, true},
        {"one code of length 16 among others", lengths_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                           14, 15, 16, 16}),
         17, 9, 0, 9, true},
    };
    // Base tables for the non-simple symbols of the 257 row.
    std::uint16_t bases[31], extra[31];
    // With 257 simple symbols, 288 - 257 = 31 remain. The last two, 286 and 287, have codes but
    // get 99, so decoding them must end in an invalid slot.
    for (int i = 0; i < 31; ++i) {
        bases[i] = std::uint16_t(3 + i);
        extra[i] = std::uint16_t(i < 29 ? i % 6 : 99);
    }

    for (const auto& c : cases) {
        const long held = platform::memory_blocks_held();
        // The root starts as a non-null dummy, so the null check below passes only if the builder
        // itself clears it when it makes no table.
        DecodeEntry* root = reinterpret_cast<DecodeEntry*>(1);
        int bits = c.asked_bits;
        const bool with_bases = c.simple_count < int(c.lengths.size());
        const int result = build_decode_table(c.lengths.data(), int(c.lengths.size()), c.simple_count,
                                              with_bases ? bases : nullptr,
                                              with_bases ? extra : nullptr, &root, &bits);
        EXPECT_EQ(result, c.want_result) << c.why;
        // The width is compared only when the lengths were accepted; the want_bits of the
        // over-subscribed row is therefore never looked at.
        if (result <= 1) {
            EXPECT_EQ(bits, c.want_bits) << c.why;
        }
        EXPECT_EQ(root != nullptr, c.want_table) << c.why;
        if (root != nullptr) {
            check_every_pattern(c.lengths, c.simple_count, bases, extra, root, bits, c.why);
            EXPECT_EQ(free_decode_table(root), 0);
        }
        // The block count must return to its starting value in every row, which covers both a
        // freed chain and a refused code that should have kept nothing.
        EXPECT_EQ(platform::memory_blocks_held(), held) << c.why << ": tables left behind";
    }
}

TEST(DecodeTable, SimpleCount257GivesEndOfBlockAndLiterals) {
    std::vector<std::uint16_t> lengths(288);
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::uint16_t bases[31] = {}, extra[31] = {};
    DecodeEntry* root = nullptr;
    int bits = 7;
    ASSERT_EQ(build_decode_table(lengths.data(), 288, 257, bases, extra, &root, &bits), 0);
    const auto codes = canonical_codes(lengths);
    EXPECT_EQ(walk(root, bits, codes[256]).op, 15);
    EXPECT_EQ(walk(root, bits, codes[256]).value, 256);
    // These are the first and last literals and both sides of the step from 8 to 9 bits at 144.
    // All their codes are longer than the 7-bit root, so each lookup passes through a link.
    for (int s : {0, 65, 143, 144, 255}) {
        EXPECT_EQ(walk(root, bits, codes[s]).op, 16) << s;
        EXPECT_EQ(walk(root, bits, codes[s]).value, s) << s;
    }
    free_decode_table(root);
}

TEST(DecodeTable, SingleOneBitCodeLeavesItsValueInTheMissingSlot) {
    // A code-length code reads its slots' values without looking at op: the missing code of a
    // lone one-bit code must read as the same symbol.
    auto lengths = lengths_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    DecodeEntry* root = nullptr;
    int bits = 7;
    ASSERT_EQ(build_decode_table(lengths.data(), 19, 19, nullptr, nullptr, &root, &bits), 0);
    // The longest length is 1, so the root shrinks from 7 bits to 1 and has just two slots: index
    // 0 is the real code and index 1 the missing one.
    ASSERT_EQ(bits, 1);
    EXPECT_EQ(root[0].op, 16);
    EXPECT_EQ(root[0].value, 18);
    EXPECT_EQ(root[1].op, 99);
    EXPECT_EQ(root[1].value, 18);
    free_decode_table(root);
}

TEST(DecodeTable, RefusesLengthsNoCodeCanHave) {
    // Neither input is over-subscribed: lengths 1 and 17 hardly pass 1/2, and 289 codes of length
    // 9 give 289/512. The refusal must come from the limits of 16 bits and 288 symbols.
    const auto too_long = lengths_of({1, 17});
    DecodeEntry* root = nullptr;
    int bits = 7;
    EXPECT_EQ(build_decode_table(too_long.data(), 2, 2, nullptr, nullptr, &root, &bits), 2);
    EXPECT_EQ(root, nullptr);
    std::vector<std::uint16_t> too_many(289, 9);
    EXPECT_EQ(build_decode_table(too_many.data(), 289, 289, nullptr, nullptr, &root, &bits), 2);
    EXPECT_EQ(root, nullptr);
}

// ---- Random codes: complete, incomplete, over-subscribed --------------------------------------

// Lengths of a complete code over `symbols` symbols with codes of at most `max_len` bits, made by
// splitting random leaves of a code tree, then dealt to random symbols.
std::vector<std::uint16_t> random_complete_code(std::mt19937& rng, int symbols, int leaves,
                                                int max_len) {
    // The tree starts as a single leaf of depth 0. Each split replaces a leaf of depth d by two of
    // depth d + 1, which leaves the sum of 2^-depth at 1, so the code is complete after every
    // step.
    std::vector<int> depth{0};
    while (int(depth.size()) < leaves) {
        std::vector<std::size_t> splittable;
        for (std::size_t i = 0; i < depth.size(); ++i)
            if (depth[i] < max_len) splittable.push_back(i);
        // Once all leaves are at max_len the code is full and may have fewer leaves than asked:
        // max_len 1 allows only two.
        if (splittable.empty()) break;
        // Prefer deep leaves now and then so that long codes (and sub-tables) show up.
        std::size_t pick = splittable[rng() % splittable.size()];
        if (rng() % 3 == 0)
            for (auto i : splittable)
                if (depth[i] > depth[pick]) pick = i;
        const int d = depth[pick] + 1;
        depth[pick] = d;
        depth.push_back(d);
    }
    std::vector<std::uint16_t> lengths(symbols, 0);
    std::vector<int> order(symbols);
    for (int i = 0; i < symbols; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // Each leaf goes to a different symbol, so `leaves` must not exceed `symbols`; symbols without
    // a leaf keep length 0.
    for (std::size_t i = 0; i < depth.size(); ++i) lengths[order[i]] = std::uint16_t(depth[i]);
    return lengths;
}

TEST(DecodeTable, RandomCodesDecodeEveryPattern) {
    // The fixed seed repeats the same random sequence on each run, so the round number in a
    // failure message is enough to find the case again.
    std::mt19937 rng(1951);
    std::uint16_t bases[288], extra[288];
    // All 288 entries are filled because a round may have no simple symbols at all. The extra
    // values stop at 13, so they cannot be confused with ops 15, 16 or a link.
    for (int i = 0; i < 288; ++i) {
        bases[i] = std::uint16_t(1000 + i);
        extra[i] = std::uint16_t(i % 14);
    }
    for (int round = 0; round < 300; ++round) {
        const int symbols = 2 + int(rng() % 287);
        // This gives 2 to `symbols` leaves, which keeps within what random_complete_code can deal
        // out.
        const int leaves = 2 + int(rng() % (symbols - 1));
        const int max_len = 1 + int(rng() % 15);
        auto lengths = random_complete_code(rng, symbols, leaves, max_len);
        const bool drop = round % 2 == 1;
        if (drop) {
            // Take codes away: the code becomes incomplete (unless the longest length is 1).
            for (auto& l : lengths)
                if (l != 0 && rng() % 4 == 0) l = 0;
        }
        const int longest = *std::max_element(lengths.begin(), lengths.end());
        // Dropping codes can leave none at all, a case with no table to check here.
        if (longest == 0) continue;
        // Sums of powers of two this small are exact in a double, so the comparison with 1.0 needs
        // no tolerance.
        double kraft = 0;
        for (auto l : lengths)
            if (l) kraft += 1.0 / double(1u << l);
        const int want = kraft == 1.0 ? 0 : longest == 1 ? 0 : 1;
        const int simple = int(rng() % (symbols + 1));
        const int asked = 1 + int(rng() % 12);
        const std::string what = "round " + std::to_string(round);

        const long held = platform::memory_blocks_held();
        DecodeEntry* root = nullptr;
        int bits = asked;
        ASSERT_EQ(build_decode_table(lengths.data(), symbols, simple, bases, extra, &root, &bits),
                  want)
            << what;
        int shortest = 16;
        for (auto l : lengths)
            if (l) shortest = std::min<int>(shortest, l);
        // The root is never narrower than the shortest code nor wider than the longest: for
        // lengths 2 to 5, asking for 9 bits gives 5 and asking for 1 gives 2.
        EXPECT_EQ(bits, std::clamp(asked, shortest, longest)) << what;
        check_every_pattern(lengths, simple, bases, extra, root, bits, what);
        // The blocks held by the finished table tell how many allocations there are to fail in the
        // loop below.
        const int blocks = int(platform::memory_blocks_held() - held);
        free_decode_table(root);
        EXPECT_EQ(platform::memory_blocks_held(), held) << what;

        // Fail each of the builder's allocations in turn: result 3 and nothing kept.
        for (int n = 1; n <= blocks; ++n) {
            platform::fault::fail_nth_allocation(n);
            DecodeEntry* failed = reinterpret_cast<DecodeEntry*>(1);
            int b = asked;
            EXPECT_EQ(build_decode_table(lengths.data(), symbols, simple, bases, extra, &failed, &b),
                      3)
                << what << " failing allocation " << n;
            EXPECT_EQ(failed, nullptr) << what;
            EXPECT_EQ(platform::memory_blocks_held(), held) << what << " failing allocation " << n;
        }
        // The fault is cleared before the next build, so that one still pending cannot strike
        // there.
        platform::fault::clear();

        // One more code than fits: over-subscribed, nothing taken.
        if (kraft == 1.0) {
            // The complete code has no room left, so giving any unused symbol a code exceeds the
            // space: with a longest length of 5 the sum becomes 1 + 1/32. When every symbol
            // already has a code, the step is left out.
            auto over = lengths;
            auto zero = std::find(over.begin(), over.end(), 0);
            if (zero != over.end()) {
                *zero = std::uint16_t(longest);
                DecodeEntry* none = nullptr;
                int b = asked;
                EXPECT_EQ(build_decode_table(over.data(), symbols, simple, bases, extra, &none, &b), 2)
                    << what;
                EXPECT_EQ(none, nullptr);
                EXPECT_EQ(platform::memory_blocks_held(), held) << what;
            }
        }
    }
}

TEST(DecodeTable, LowBitMasks) {
    // The widths run from 0, whose mask selects nothing, to 16, the longest code; width 3 gives 7.
    for (int n = 0; n <= 16; ++n) EXPECT_EQ(low_bit_mask[n], (1u << n) - 1) << n;
}

// A refused or failed build hands back a null root, so callers may pass on what they got without
// testing it.
TEST(DecodeTable, FreeingNothingIsHarmless) { EXPECT_EQ(free_decode_table(nullptr), 0); }

}  // namespace
