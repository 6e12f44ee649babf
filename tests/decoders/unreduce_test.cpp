// Unreduce: the legacy archive, hand-made expanded streams for the escape and match rules of each
// factor, hand-made follower sets, round trips through the test encoder for every factor, and
// corrupt data.
#include "decoders/unreduce.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"
#include "tests/decoders/shrink_zip.h"
#include "tests/decoders/unreduce_reference.h"
#include "tests/decoders/memory_member.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using reduce_test::ReduceOptions;
using reduce_test::ReduceStats;

// `before` may set the work area up first.
decoder_test::Decoded expand(int factor, const Bytes& compressed, std::uint32_t size,
                             void (*before)(decoders::WorkArea&) = nullptr) {
    decoders::WorkArea& work = decoder_test::shared_work_area();
    if (before) before(work);
    auto out = decoder_test::decode(decoders::unreduce, compressed,
                                    {std::uint16_t(factor + 1), 0, -1, size}, &work);
    EXPECT_EQ(out.result, decoders::Result::kOk);
    return out;
}

// The decoded bytes were handed over a full 16,384-byte window at a time, then the rest.
void expect_full_windows(const decoder_test::Decoded& out, const std::string& what) {
    EXPECT_EQ(out.pieces, decoder_test::window_pieces(out.bytes.size(), decoders::kReduceWindowSize))
        << what;
}

// The bytes of a match as the expanded stream carries them: 144, V, [length byte], low byte.
Bytes match(int factor, std::uint32_t length, std::uint32_t distance) {
    const std::uint32_t mask = 0xFFu >> factor;
    const std::uint32_t high = (distance - 1) >> 8, low = (distance - 1) & 0xFF;
    if (length - 3 < mask) return {144, std::uint8_t(high << (8 - factor) | (length - 3)), std::uint8_t(low)};
    return {144, std::uint8_t(high << (8 - factor) | mask), std::uint8_t(length - 3 - mask), std::uint8_t(low)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

TEST(UnreduceLegacy, ReduceZipDecodesToFirstTxt) {
    const std::string dir = std::string(VESPUNAR_SHARED_FIXTURES) + "/legacy/";
    const auto zip = shrink_test::read_file(dir + "reduce.zip");
    const auto text = shrink_test::read_file(dir + "first.txt");
    ASSERT_TRUE(zip && text) << "legacy fixtures missing in " << dir;
    const auto member = shrink_test::first_local_member(*zip);
    ASSERT_TRUE(member);
    ASSERT_EQ(member->header.method, 5);
    const auto out = expand(4, member->compressed, member->header.size);
    EXPECT_EQ(out.bytes, *text);
    EXPECT_EQ(out.crc, member->header.crc);
}

// ---- the expanded stream -------------------------------------------------------------------

struct StreamCase {
    const char* why;
    int factor;
    Bytes expanded;
    Bytes want;
};

std::vector<StreamCase> stream_cases() {
    // 4096 bytes without 144, then a match 4096 back.
    Bytes far;
    for (int i = 0; i < 4096; ++i) far.push_back(std::uint8_t(i % 140 + (i / 140) % 3));
    const Bytes far_want = cat({far, Bytes(far.begin(), far.begin() + 10)});
    // A window's worth of text less one byte, then a match across the hand-over.
    const Bytes edge = shrink_test::text_like(16383, 3);
    Bytes edge_want = edge;
    for (int i = 0; i < 20; ++i) edge_want.push_back(edge_want[edge_want.size() - 7]);

    return {
        {"144 then 0 is a single 144", 4, {'a', 144, 0, 'b'}, {'a', 144, 'b'}},
        {"a match copies recent bytes", 4, cat({{'a', 'b', 'c'}, match(4, 4, 3)}), Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a'}},
        {"a match overlapping its own output repeats it", 3, cat({{'x', 'y'}, match(3, 9, 2)}),
         Bytes{'x', 'y', 'x', 'y', 'x', 'y', 'x', 'y', 'x', 'y', 'x'}},
        {"factor 1, V = 127 reads one more byte for the length", 1, {'x', 144, 127, 5, 0}, repeat('x', 1 + 135)},
        {"factor 1, V = 126 is length 129 with no extra byte", 1, {'x', 144, 126, 0, 'y'},
         cat({repeat('x', 1 + 129), {'y'}})},
        {"factor 2, distance high bits", 2, cat({shrink_test::text_like(1000, 1), match(2, 5, 1000)}),
         [] { Bytes b = shrink_test::text_like(1000, 1); for (int i = 0; i < 5; ++i) b.push_back(b[std::size_t(i)]); return b; }()},
        {"factor 4, the longest distance is 4096", 4, cat({far, {144, 0xF7, 0xFF}}), far_want},
        {"factor 4, longest length", 4, cat({{'z'}, match(4, 15 + 255 + 3, 1)}), repeat('z', 1 + 273)},
        {"a match at the very start produces zeros", 4, cat({match(4, 4, 1), {'x'}}), Bytes{0, 0, 0, 0, 'x'}},
        {"a match reaching partly before the start", 4, cat({{'a', 'b'}, match(4, 6, 4)}),
         Bytes{'a', 'b', 0, 0, 'a', 'b', 0, 0}},
        {"a match across the window hand-over", 4, cat({edge, match(4, 20, 7)}), edge_want},
    };
}

TEST(UnreduceStream, EscapesAndMatches) {
    for (const StreamCase& c : stream_cases()) {
        // With and without follower sets: the same expanded stream, the same bytes.
        for (int max_set : {0, 63}) {
            const Bytes packed = reduce_test::follower_stage(c.expanded, max_set);
            const auto out = expand(c.factor, packed, std::uint32_t(c.want.size()));
            EXPECT_TRUE(out.bytes == c.want) << c.why << " (sets up to " << max_set << "): got "
                                             << out.bytes.size() << " bytes";
        }
    }
}

TEST(UnreduceStream, TheSizeBoundsTheRun) {
    const Bytes expanded = {'a', 'b', 'c', 'd'};
    const Bytes packed = reduce_test::follower_stage(expanded, 0);
    EXPECT_EQ(expand(4, packed, 2).bytes, (Bytes{'a', 'b'}));
    EXPECT_TRUE(expand(4, packed, 0).bytes.empty());
    // Past the data the bits read as zero: raw bytes 0.
    EXPECT_EQ(expand(4, packed, 6).bytes, (Bytes{'a', 'b', 'c', 'd', 0, 0}));
    // A match longer than the bytes still expected is copied whole; nothing after it is read.
    const Bytes over = reduce_test::follower_stage(cat({{'a'}, match(4, 16, 1), {'z'}}), 0);
    EXPECT_EQ(expand(4, over, 5).bytes, repeat('a', 17));
}

// ---- follower sets -------------------------------------------------------------------------

// Compressed data written bit by bit: the sets for byte 255 down to 0, then the stream.
struct Sets {
    std::vector<Bytes> rows = std::vector<Bytes>(256);
};
shrink_test::BitWriter header_of(const Sets& sets) {
    shrink_test::BitWriter w;
    for (int x = 255; x >= 0; --x) {
        w.put(std::uint32_t(sets.rows[std::size_t(x)].size()), 6);
        for (std::uint8_t b : sets.rows[std::size_t(x)]) w.put(b, 8);
    }
    return w;
}

TEST(UnreduceFollowers, IndexWidthsFlagsAndRawBytes) {
    Sets sets;
    sets.rows[0] = {'A'};            // one entry: a 1-bit index
    sets.rows['A'] = {'B', 'C', 'D'}; // three entries: a 2-bit index
    shrink_test::BitWriter w = header_of(sets);
    w.put(0, 1), w.put(0, 1);  // after 0: from the set, index 0 -> A
    w.put(0, 1), w.put(2, 2);  // after A: from the set, index 2 -> D
    w.put('E', 8);             // after D (no set): 8 raw bits, no flag
    w.put('A', 8);             // after E (no set)
    w.put(1, 1), w.put('Z', 8);  // after A: flag 1, a byte outside the set
    const auto out = expand(4, w.finish(), 5);
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "ADEAZ");
}

TEST(UnreduceFollowers, TheEscapeByteAndItsZeroSelectTheNextSets) {
    Sets sets;
    sets.rows[0] = {'q'};    // the start, and after the 0 of an escaped 144
    sets.rows[144] = {0};    // after a DLE
    shrink_test::BitWriter w = header_of(sets);
    w.put(1, 1), w.put(144, 8);  // after 0: flag 1, raw 144 (a DLE)
    w.put(0, 1), w.put(0, 1);    // after 144: index 0 -> 0, so a literal 144
    w.put(0, 1), w.put(0, 1);    // after 0: index 0 -> q
    const auto out = expand(4, w.finish(), 2);
    EXPECT_EQ(out.bytes, (Bytes{144, 'q'}));
}

TEST(UnreduceFollowers, AnIndexPastTheCountReadsTheRow) {
    Sets sets;
    sets.rows[0] = {'a', 'b', 'c'};  // 2-bit index; index 3 is past the count
    shrink_test::BitWriter w = header_of(sets);
    w.put(0, 1), w.put(3, 2);
    // Row 0 beyond its three entries holds whatever was in the work area.
    const auto out = expand(4, w.finish(), 1, [](decoders::WorkArea& work) {
        std::memset(work.bytes, 0x5A, decoders::kWorkAreaSize);
    });
    EXPECT_EQ(out.bytes, (Bytes{0x5A}));
}

// ---- round trips through the test encoder --------------------------------------------------

Bytes small_alphabet(std::size_t n, std::uint32_t seed) {
    // 60 symbols in random order: every byte has 60 followers about equally often, so full sets
    // with 6-bit indices pay.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(100 + rng() % 60);
    return b;
}

struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> samples() {
    using namespace shrink_test;
    return {
        {"empty", {}},
        {"one byte", {'x'}},
        {"one 144", {144}},
        {"short text", text_like(300, 1)},
        {"text 40000", text_like(40000, 2)},
        {"binary 20000", binary_like(20000, 3)},
        {"binary 70000", binary_like(70000, 4)},
        {"runs 50000", runs(50000, 5)},
        {"60-symbol alphabet 150000", small_alphabet(150000, 6)},
    };
}

TEST(UnreduceRoundTrip, EveryFactorDecodesEncoderOutput) {
    for (int factor = 1; factor <= 4; ++factor) {
        for (const Sample& s : samples()) {
            for (int max_set : {63, 1, 0}) {
                const std::string what = std::string(s.name) + ", factor " + std::to_string(factor) +
                                         ", sets up to " + std::to_string(max_set);
                const Bytes packed = reduce_test::reduce(s.data, {factor, true, max_set});
                const auto out = expand(factor, packed, std::uint32_t(s.data.size()));
                ASSERT_EQ(out.bytes.size(), s.data.size()) << what;
                EXPECT_TRUE(out.bytes == s.data) << what;
                EXPECT_EQ(out.crc, shrink_test::crc32_of(s.data)) << what;
                expect_full_windows(out, what);
            }
        }
    }
}

// The round trips are only worth as much as the paths they reach.
TEST(UnreduceRoundTrip, SamplesReachLongMatchesEscapesAndLargeSets) {
    for (int factor = 1; factor <= 4; ++factor) {
        ReduceStats runs_stats, binary_stats, alphabet_stats;
        (void)reduce_test::reduce(shrink_test::runs(50000, 5), {factor, true, 63}, &runs_stats);
        (void)reduce_test::reduce(shrink_test::binary_like(70000, 4), {factor, true, 63}, &binary_stats);
        (void)reduce_test::reduce(small_alphabet(150000, 6), {factor, false, 63}, &alphabet_stats);
        EXPECT_GT(runs_stats.long_matches, 0) << factor;
        EXPECT_GT(binary_stats.matches, 100) << factor;
        EXPECT_GT(binary_stats.escaped_literals, 0) << factor;
        EXPECT_GT(binary_stats.sets_used, 0) << factor;
        EXPECT_GE(alphabet_stats.largest_set, 33) << factor;
    }
}

// ---- the step-by-step decoder as oracle -----------------------------------------------------

// The decoder holds its reservoir in registers, takes the member's bytes in runs and copies
// matches in blocks; none of that may change a byte. Short random streams end at every bit
// position of the follower sets and the stream; damaged encoder output reaches odd sets,
// matches before the start and indexes past a set's count.
TEST(UnreduceOracle, SameBytesAsTheStepByStepDecoder) {
    std::mt19937 rng(4242);
    struct Stream {
        std::string name;
        int factor;
        Bytes bytes;
        std::int32_t size;
    };
    std::vector<Stream> streams;
    for (int factor = 1; factor <= 4; ++factor) {
        for (std::size_t n = 0; n <= 40; n += 3) {
            Bytes b(n);
            for (auto& x : b) x = std::uint8_t(rng());
            streams.push_back({"random " + std::to_string(n), factor, b, std::int32_t(rng() % 3000)});
        }
        for (const Sample& s : samples()) {
            Bytes packed = reduce_test::reduce(s.data, {factor, true, 63});
            if (packed.empty()) continue;
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < 3; ++i) packed[rng() % packed.size()] ^= std::uint8_t(1u << (rng() % 8));
                streams.push_back({std::string(s.name) + ", damaged", factor, packed, std::int32_t(s.data.size())});
            }
        }
    }
    for (const Stream& st : streams) {
        const Bytes want = reduce_test::unreduce_reference(st.bytes, st.factor, st.size);
        // The rows beyond each set's count are the same for both: zeros.
        const auto out = expand(st.factor, st.bytes, std::uint32_t(st.size), [](decoders::WorkArea& work) {
            std::memset(work.bytes, 0, decoders::kWorkAreaSize);
        });
        // The reference pads a stream that ran dry with zero bits up to the size; ours stops a
        // few bytes past the end of the data, so it gives the same bytes or a prefix of them.
        ASSERT_LE(out.bytes.size(), want.size()) << st.name << ", factor " << st.factor;
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), want.begin()))
            << st.name << ", factor " << st.factor;
    }
}

// ---- corrupt data --------------------------------------------------------------------------

TEST(UnreduceCorrupt, DamagedStreamsGiveTheSizeAndEnd) {
    std::mt19937 rng(99);
    const Bytes data = shrink_test::text_like(30000, 7);
    for (int factor = 1; factor <= 4; ++factor) {
        const Bytes good = reduce_test::reduce(data, {factor, true, 63});
        for (int round = 0; round < 10; ++round) {
            Bytes damaged = good;
            for (int i = 0; i <= round; ++i) damaged[rng() % damaged.size()] ^= std::uint8_t(1u << (rng() % 8));
            const auto out = expand(factor, damaged, std::uint32_t(data.size()));
            // At most one match (of at most 385 bytes) beyond the size; a stream the damage
            // makes run dry ends there instead of being padded out to the size.
            EXPECT_LE(out.bytes.size(), data.size() + 385);
        }
    }
}

// A member cut short must not be padded out to its recorded size: with a size of 4 GiB that
// would write gigabytes of made-up bytes. Decoding ends soon after the data do.
TEST(UnreduceCorrupt, TruncatedDataEndSoonAfterTheData) {
    const Bytes data = shrink_test::text_like(20000, 3);
    for (int factor = 1; factor <= 4; ++factor) {
        Bytes packed = reduce_test::reduce(data, {factor, true, 63});
        packed.resize(packed.size() / 2);
        const auto out = expand(factor, packed, 0xFFFFFFF0u);
        EXPECT_LT(out.bytes.size(), data.size()) << "factor " << factor;
    }
}

}  // namespace
