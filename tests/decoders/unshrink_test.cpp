// Unshrink: the legacy archive, hand-made code streams for each rule of the format, the partial
// clearing on its own, round trips through the test encoder, corrupt streams, and a cross-check
// against 7zz.
#include "decoders/unshrink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"
#include "tests/decoders/shrink_zip.h"
#include "tests/decoders/unshrink_reference.h"
#include "tests/decoders/memory_member.h"
#include "tests/support/installed_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using shrink_test::BitWriter;
using shrink_test::ShrinkOptions;
using shrink_test::ShrinkStats;

std::string string_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

decoder_test::Decoded unshrink(const Bytes& compressed, std::uint32_t size = 0) {
    auto out = decoder_test::decode(decoders::unshrink, compressed, {1, 0, -1, size});
    EXPECT_EQ(out.result, decoders::Result::kOk);
    return out;
}

// A code stream written by hand: each code at the width given.
struct Code {
    int value;
    int width;
};
Bytes code_stream(const std::vector<Code>& codes) {
    BitWriter w;
    for (const Code& c : codes) w.put(std::uint32_t(c.value), c.width);
    return w.finish();
}

// The decoded bytes were handed over in full 2,048-byte blocks, then the rest.
void expect_full_blocks(const decoder_test::Decoded& out, const char* what) {
    EXPECT_EQ(out.pieces, decoder_test::window_pieces(out.bytes.size(), 2048)) << what;
}

TEST(UnshrinkLegacy, ShrinkZipDecodesToFirstTxt) {
    const std::string dir = std::string(VESPUNAR_SHARED_FIXTURES) + "/legacy/";
    const auto zip = shrink_test::read_file(dir + "shrink.zip");
    const auto text = shrink_test::read_file(dir + "first.txt");
    ASSERT_TRUE(zip && text) << "legacy fixtures missing in " << dir;
    const auto member = shrink_test::first_local_member(*zip);
    ASSERT_TRUE(member);
    ASSERT_EQ(member->header.method, 1);
    const auto out = unshrink(member->compressed, member->header.size);
    EXPECT_EQ(out.bytes, *text);
    EXPECT_EQ(out.crc, member->header.crc);
}

struct CraftedCase {
    const char* why;
    std::vector<Code> codes;
    std::string want;
};

const CraftedCase kCrafted[] = {
    {"a single 9-bit code is one byte", {{'Q', 9}}, "Q"},
    {"a first code above 255 gives its low byte", {{0x141, 9}}, "A"},
    {"the code being defined is the previous string plus its first byte",
     {{'a', 9}, {257, 9}}, "aaa"},
    {"the code being defined after a longer string",
     {{'a', 9}, {'b', 9}, {257, 9}, {259, 9}}, "ab" "ab" "aba"},
    {"256,1: the command code at the old width, the codes after it at the new one",
     {{'a', 9}, {256, 9}, {1, 9}, {'b', 10}, {257, 10}}, "abab"},
    {"widening stops at 13 bits",
     {{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12},
      {256, 13}, {1, 13}, {256, 13}, {1, 13}, {'b', 13}, {257, 13}},
     "abab"},
    {"a command other than 1 or 2 is ignored",
     {{'a', 9}, {256, 9}, {3, 9}, {256, 9}, {0, 9}, {'b', 9}, {257, 9}}, "abab"},
    {"256,2 frees the leaves; the next definition takes the lowest freed code",
     {{'a', 9}, {'b', 9}, {'c', 9}, {256, 9}, {2, 9}, {'d', 9}, {257, 9}}, "abc" "d" "cd"},
    {"256,2 keeps a code that is the prefix of another",
     {{'a', 9}, {'b', 9}, {257, 9}, {'c', 9}, {256, 9}, {2, 9}, {'d', 9}, {257, 9}, {258, 9}},
     "abab" "c" "d" "ab" "cd"},
    {"a command right after another", {{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {2, 10}, {'b', 10}},
     "ab"},
    // Corrupt data: a code with no string names the previous code as its own prefix; the chain
    // never ends, and the run stops at the bottom of the stack instead of running past it.
    {"a looping chain ends the run",
     {{'a', 9}, {300, 9}, {300, 9}, {'z', 9}, {'z', 9}}, "a" "aa"},
};

TEST(UnshrinkCrafted, EachRuleOfTheFormat) {
    for (const CraftedCase& c : kCrafted) {
        const auto out = unshrink(code_stream(c.codes));
        EXPECT_EQ(string_of(out.bytes), c.want) << c.why;
    }
}

TEST(UnshrinkCrafted, EndOfData) {
    EXPECT_TRUE(unshrink({}).bytes.empty()) << "no data, no bytes";
    // One byte cannot hold a 9-bit code; the missing bit reads as zero.
    EXPECT_EQ(string_of(unshrink({0x41}).bytes), "A");
    // Padding bits after the last code never form a code of their own.
    EXPECT_EQ(string_of(unshrink(code_stream({{'x', 9}, {'y', 9}, {'z', 9}})).bytes), "xyz");
}

// ---- prune_leaf_codes on tables set up by hand --------------------------------------------

class PruneLeafCodes : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = std::make_unique<decoders::WorkArea>();
        decoders::reset_unshrink_tables(tables());
    }
    decoders::UnshrinkTables& tables() { return decoders::unshrink_tables(*work_); }
    // Clears with next_free_code = end; returns the new next_free_code.
    int prune(int end) { return decoders::prune_leaf_codes(tables(), end); }
    void define(int code, int prefix, char byte) {
        tables().prefix_code[code] = std::int16_t(prefix);
        tables().suffix_byte[code] = std::uint8_t(byte);
    }
    bool is_free(int code) { return tables().prefix_code[code] == decoders::kShrinkFreeCode; }

  private:
    std::unique_ptr<decoders::WorkArea> work_;
};

TEST_F(PruneLeafCodes, FreesLeavesAndKeepsPrefixes) {
    define(257, 'a', 'b');
    define(258, 257, 'c');
    define(259, 258, 'd');
    define(260, 257, 'e');
    const int next_free = prune(261);
    EXPECT_FALSE(is_free(257));
    EXPECT_FALSE(is_free(258));
    EXPECT_TRUE(is_free(259));
    EXPECT_TRUE(is_free(260));
    EXPECT_EQ(tables().prefix_code[258], 257) << "the mark bit is gone from kept codes";
    EXPECT_EQ(next_free, 259);
}

TEST_F(PruneLeafCodes, CodesAtOrAboveNextFreeTakeNoPart) {
    define(257, 'a', 'b');
    define(259, 257, 'c');  // left from before an earlier clearing
    const int next_free = prune(258);
    EXPECT_TRUE(is_free(257)) << "259 does not count as a user of its prefix";
    EXPECT_FALSE(is_free(259)) << "259 is not freed";
    EXPECT_EQ(next_free, 257);
}

TEST_F(PruneLeafCodes, AFreePrefixStaysFree) {
    // 257 was defined with the previous code 259 as prefix after that one had been freed.
    define(257, 259, 'x');
    define(258, 'a', 'b');
    const int next_free = prune(259);
    EXPECT_TRUE(is_free(259)) << "not turned into a code with prefix 0x7FFF";
    EXPECT_TRUE(is_free(257));
    EXPECT_TRUE(is_free(258));
    EXPECT_EQ(next_free, 257);
}

TEST_F(PruneLeafCodes, FullTableGetsTheLowestFreedCode) {
    for (int c = 257; c < decoders::kShrinkTableTop; ++c) define(c, c == 257 ? 'a' : c - 1, 'z');
    define(8191, 'q', 'q');  // 8190 is now a leaf, the only one besides 8191
    const int next_free = prune(decoders::kShrinkTableTop);
    EXPECT_TRUE(is_free(8190));
    EXPECT_TRUE(is_free(8191));
    EXPECT_FALSE(is_free(8189));
    EXPECT_EQ(next_free, 8190);
}

// ---- round trips through the test encoder --------------------------------------------------

struct RoundTrip {
    const char* name;
    Bytes data;
    ShrinkOptions options;
};

std::vector<RoundTrip> round_trips() {
    using namespace shrink_test;
    const ShrinkOptions full_only{};
    const ShrinkOptions often{true, 97};
    const ShrinkOptions every_code{true, 1};  // clearings right after a clearing freed the prefix
    const ShrinkOptions never{false, 0};
    return {
        {"short text", text_like(100), full_only},
        {"text 5000", text_like(5000, 2), full_only},
        {"text 120000, clearing when full", text_like(120000, 3), full_only},
        {"text 120000, clearing every 97 codes", text_like(120000, 4), often},
        {"text 20000, clearing after every code", text_like(20000, 5), every_code},
        {"text 120000, table left full", text_like(120000, 6), never},
        {"binary 30000", binary_like(30000, 7), full_only},
        {"binary 200000, clearing every 97 codes", binary_like(200000, 8), often},
        {"runs 300000", runs(300000, 9), full_only},
        {"one byte repeated 200000 times", Bytes(200000, 'x'), full_only},
        {"every byte value once", [] { Bytes b; for (int i = 0; i < 256; ++i) b.push_back(std::uint8_t(i)); return b; }(), full_only},
    };
}

TEST(UnshrinkRoundTrip, EncoderOutputDecodesToTheInput) {
    for (const RoundTrip& r : round_trips()) {
        ShrinkStats stats;
        const Bytes packed = shrink_test::shrink(r.data, r.options, &stats);
        const auto out = unshrink(packed, std::uint32_t(r.data.size()));
        ASSERT_EQ(out.bytes.size(), r.data.size()) << r.name;
        EXPECT_TRUE(out.bytes == r.data) << r.name;
        EXPECT_EQ(out.crc, shrink_test::crc32_of(r.data)) << r.name;
        expect_full_blocks(out, r.name);
    }
}

// The round trips above are only worth as much as the paths they reach.
TEST(UnshrinkRoundTrip, SamplesReachWideningClearingAndAFullTable) {
    ShrinkStats stats;
    (void)shrink_test::shrink(shrink_test::text_like(120000, 3), {}, &stats);
    EXPECT_EQ(stats.widenings, 4);
    EXPECT_GT(stats.clearings, 0);
    (void)shrink_test::shrink(shrink_test::text_like(120000, 4), {true, 97}, &stats);
    EXPECT_GT(stats.clearings, 100);
    (void)shrink_test::shrink(shrink_test::text_like(120000, 6), {false, 0}, &stats);
    EXPECT_EQ(stats.clearings, 0);
    EXPECT_GT(stats.full_codes, 1000);
}

// ---- corrupt data --------------------------------------------------------------------------

// Random streams, and encoder output with bits flipped: the decoder must end, inside its tables
// (the sanitizer build and the fuzz target check the memory side).
TEST(UnshrinkCorrupt, DamagedStreamsEnd) {
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const Bytes good = shrink_test::shrink(shrink_test::text_like(40000, 11));
    for (int round = 0; round < 40; ++round) {
        Bytes damaged = good;
        for (int i = 0; i < 1 + round; ++i) damaged[next() % damaged.size()] ^= std::uint8_t(1u << (next() % 8));
        const auto out = unshrink(damaged, 40000);
        EXPECT_LE(out.bytes.size(), damaged.size() * 8 / 9 * 8192u) << "round " << round;
        Bytes noise(1 + next() % 3000);
        for (auto& b : noise) b = std::uint8_t(next() >> 16);
        (void)unshrink(noise);
    }
}

// ---- the step-by-step decoder as oracle -----------------------------------------------------

// The decoder keeps its run in registers, fills its reservoir up to 56 bits and prunes without
// mark bits; none of that may change a byte of output or where the run ends. Short streams of
// every length meet the end of the data at every bit position; damaged encoder output reaches
// free codes, looping chains and clearings at odd moments.
TEST(UnshrinkOracle, SameBytesAsTheStepByStepDecoder) {
    std::uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<std::pair<std::string, Bytes>> streams;
    for (std::size_t n = 0; n <= 12; ++n)
        for (int k = 0; k < 20; ++k) {
            Bytes b(n);
            for (auto& x : b) x = std::uint8_t(next() >> 24);
            streams.push_back({"random " + std::to_string(n), b});
        }
    for (const RoundTrip& r : round_trips()) {
        Bytes packed = shrink_test::shrink(r.data, r.options);
        streams.push_back({r.name, packed});
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 4; ++i) packed[next() % packed.size()] ^= std::uint8_t(1u << (next() % 8));
            streams.push_back({std::string(r.name) + ", damaged", packed});
        }
    }
    // Control codes at every width, including widening past 13 and clearing a full table.
    BitWriter w;
    w.put('a', 9);
    for (int i = 0; i < 3000; ++i) {
        const int width = std::min(9 + i / 600, 13);
        w.put((next() % 5 == 0) ? 256 : next() % (1u << width), width);
        if (next() % 7 == 0) w.put(next() % 3, width);
    }
    streams.push_back({"commands everywhere", w.finish()});

    for (const auto& [name, stream] : streams) {
        const Bytes want = shrink_test::unshrink_reference(stream);
        const auto out = unshrink(stream);
        ASSERT_EQ(out.bytes.size(), want.size()) << name;
        EXPECT_TRUE(out.bytes == want) << name;
    }
}

// ---- cross-check with another implementation ------------------------------------------------

TEST(UnshrinkCrossCheck, SevenZipAgreesOnEncoderOutput) {
    if (!test_support::have_program("7zz")) GTEST_SKIP() << "7zz not installed";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vespunar_unshrink_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int index = 0;
    for (const RoundTrip& r : round_trips()) {
        // 7zz counts every defined code in a partial clearing; we count those below the next
        // free code only. The two agree when clearings come only with a full table.
        if (r.options.clear_every != 0) continue;
        const Bytes packed = shrink_test::shrink(r.data, r.options);
        const auto zip = dir / ("sample" + std::to_string(index++) + ".zip");
        ASSERT_TRUE(shrink_test::write_file(zip, shrink_test::one_member_zip("SAMPLE.BIN", 1, packed, r.data)));
        const auto got = dir / "out.bin";
        const std::string command = "7zz e -so '" + zip.string() + "' > '" + got.string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << r.name;
        const auto bytes = shrink_test::read_file(got);
        ASSERT_TRUE(bytes) << r.name;
        EXPECT_TRUE(*bytes == r.data) << r.name << ": 7zz gave " << bytes->size() << " bytes";
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
