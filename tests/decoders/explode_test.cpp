// Explode (method 6): the real legacy archive, round trips through our Implode encoder in all four
// variants, crafted streams for the edges (matches before the first byte, longest and farthest
// matches, window hand-overs, spare and missing input), tree description faults, a step-by-step
// decoder as oracle on random and damaged streams, and a cross-check of our encoder's output
// against 7zz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "decoders/decoders.h"
#include "decoders/explode.h"
#include "tests/decoders/explode_reference.h"
#include "tests/decoders/implode_encoder.h"
#include "tests/decoders/shrink_zip.h"
#include "platform/files.h"
#include "tests/decoders/memory_member.h"
#include "tests/support/installed_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using implode_test::Item;
using implode_test::literal;
using implode_test::match;
using implode_test::Variant;

using decoders::Result;
using Exploded = decoder_test::Decoded;

// compressed_size < 0: the member's data are the bytes given; more than that: the source runs
// dry before the member's data end (a cut archive).
Exploded explode(const Bytes& data, std::uint16_t flags, std::uint32_t size,
                 std::int64_t compressed_size = -1) {
    Exploded out = decoder_test::decode(decoders::explode, data, {6, flags, compressed_size, size});
    if (decoders::succeeded(out.result)) {
        EXPECT_EQ(out.pieces, decoder_test::window_pieces(out.bytes.size(), decoders::kWindowSize));
    }
    return out;
}

bool is_success(Result result) { return decoders::succeeded(result); }

std::string variant_name(Variant v) {
    return std::string(v.eight_k ? "8K" : "4K") + (v.literal_tree ? " literal tree" : " raw literals");
}

// Empty when the file cannot be read.
Bytes read_file(const std::filesystem::path& path) { return shrink_test::read_file(path).value_or(Bytes{}); }

// The first member of a ZIP file, from its local header (no data descriptor expected); all zero
// when there is none.
struct LocalMember {
    std::uint16_t flags, method;
    std::uint32_t crc, size;
    Bytes data;
};
LocalMember first_local_member(const Bytes& zip) {
    const auto m = shrink_test::first_local_member(zip);
    if (!m) return {};
    return {m->header.flags, m->header.method, m->header.crc, std::uint32_t(m->header.size), m->compressed};
}

// Trees with fixed lengths, so that the bit count of a crafted stream is known: literals of 8
// bits from 32 to 191 (7 bits below, 9 above, so that the literal root is 9 bits wide), 64 length
// and 64 distance codes of 6 bits. All three codes are complete.
implode_test::Trees flat_trees() {
    implode_test::Trees t;
    for (int s = 0; s < 256; ++s) t.literals[s] = s < 32 ? 7 : s < 192 ? 8 : 9;
    t.lengths.fill(6);
    t.distances.fill(6);
    return t;
}

// n literals of a pattern that no match of the test repeats by accident.
void add_literals(std::vector<Item>& items, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(literal(std::uint8_t("0123456789abcdefghij"[i % 20] + i / 997)));
}

TEST(ExplodeLegacy, RealArchiveDecodesToItsText) {
    const Bytes zip = read_file(std::filesystem::path(VESPUNAR_SHARED_FIXTURES) / "legacy/implode.zip");
    const Bytes text = read_file(std::filesystem::path(VESPUNAR_SHARED_FIXTURES) / "legacy/first.txt");
    ASSERT_FALSE(text.empty());
    const LocalMember member = first_local_member(zip);
    ASSERT_EQ(member.method, 6);
    ASSERT_EQ(member.flags & 6, 6);  // 8K dictionary, three trees
    const Exploded out = explode(member.data, member.flags, member.size);
    EXPECT_TRUE(is_success(out.result)) << out.result;
    EXPECT_EQ(out.bytes, text);
    EXPECT_EQ(out.crc, member.crc);
}

// Round trips of generated data in every variant. The distance tree's root is one bit wider for
// members of more than 200,000 compressed bytes; both sides must decode the same stream alike,
// and so must members padded with spare bytes to exactly 200,000 and 200,001.
TEST(ExplodeRoundTrip, AllVariantsOnBothSidesOf200000CompressedBytes) {
    struct Case {
        const char* why;
        std::size_t size;
        std::uint32_t seed;
        bool above_200000;
    };
    const Case kCases[] = {
        {"small member, narrow distance root", 60'000, 1, false},
        {"large member, wide distance root", 1'200'000, 2, true},
    };
    for (Variant v : implode_test::kAllVariants) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(variant_name(v) + ": " + c.why);
            const Bytes data = implode_test::mixed_data(c.size, c.seed);
            const Bytes packed = implode_test::implode(data, v);
            ASSERT_EQ(packed.size() > 200'000, c.above_200000) << packed.size();
            const Exploded out = explode(packed, v.flags(), std::uint32_t(data.size()));
            EXPECT_TRUE(is_success(out.result)) << out.result;
            EXPECT_TRUE(out.bytes == data);
            EXPECT_EQ(out.crc, implode_test::crc32_of(data));
        }
    }
}

TEST(ExplodeRoundTrip, SparePaddingToTheWidthBoundary) {
    for (Variant v : implode_test::kAllVariants) {
        // Shrink the input until it packs to just under 200,000 bytes.
        std::size_t size = 400'000;
        Bytes data, packed;
        for (;;) {
            data = implode_test::mixed_data(size, 7);
            packed = implode_test::implode(data, v);
            if (packed.size() <= 199'990) break;
            size = size * 199'000 / packed.size();
        }
        for (std::size_t total : {std::size_t(200'000), std::size_t(200'001)}) {
            SCOPED_TRACE(variant_name(v) + ", padded to " + std::to_string(total));
            Bytes padded = packed;
            padded.resize(total, 0x5A);
            const Exploded out = explode(padded, v.flags(), std::uint32_t(data.size()));
            EXPECT_EQ(out.result, Result::kSpareInput);
            EXPECT_TRUE(out.bytes == data);
        }
    }
}

// Sizes around the window's hand-over: a full window is handed over once, and the final
// hand-over then has nothing or little left.
TEST(ExplodeRoundTrip, WindowHandOverSizes) {
    for (Variant v : implode_test::kAllVariants) {
        for (std::size_t size : {0, 1, 32'767, 32'768, 32'769, 65'536, 100'003}) {
            SCOPED_TRACE(variant_name(v) + ", " + std::to_string(size) + " bytes");
            const Bytes data = implode_test::mixed_data(size, std::uint32_t(size));
            const Exploded out =
                explode(implode_test::implode(data, v), v.flags(), std::uint32_t(data.size()));
            EXPECT_TRUE(is_success(out.result)) << out.result;
            EXPECT_TRUE(out.bytes == data) << out.bytes.size();
        }
    }
}

// Crafted item lists: each decodes, in every variant, to what the items mean.
TEST(ExplodeItems, EdgesOfMatchesInEveryVariant) {
    struct Case {
        const char* why;
        std::vector<Item> (*items)(Variant);
    };
    const Case kCases[] = {
        {"a match at the very start gives zero bytes",
         [](Variant) { return std::vector<Item>{match(50, 10), literal('x')}; }},
        {"a match reaching partly before the start: zeros, then the output",
         [](Variant) {
             return std::vector<Item>{literal('a'), literal('b'), literal('c'), match(6, 9)};
         }},
        {"the farthest match reaching exactly before the start",
         [](Variant v) {
             std::vector<Item> items{literal('q')};
             items.push_back(match(v.max_distance(), 4));
             return items;
         }},
        {"the shortest and the longest match at distance 1",
         [](Variant v) {
             return std::vector<Item>{literal('a'), match(1, v.min_length()),
                                      match(1, v.max_length()), literal('b')};
         }},
        {"length codes 62 and 63 (63 with 0 extra) and 63 with 255 extra",
         [](Variant v) {
             return std::vector<Item>{literal('a'), literal('b'), match(2, v.min_length() + 62),
                                      match(1, v.min_length() + 63), match(2, v.max_length())};
         }},
        {"the farthest distance inside the output",
         [](Variant v) {
             std::vector<Item> items;
             add_literals(items, v.max_distance() + 100);
             items.push_back(match(v.max_distance(), 30));
             items.push_back(match(v.max_distance() - 1, 30));
             return items;
         }},
        {"after the first hand-over, a match across the window's end copies real output",
         [](Variant v) {
             std::vector<Item> items;
             add_literals(items, 32'768 + 10);
             items.push_back(match(200, 40));
             items.push_back(match(v.max_distance(), 40));
             return items;
         }},
        {"a match ending exactly at the window's end, then one starting at its start",
         [](Variant) {
             std::vector<Item> items;
             add_literals(items, 32'768 - 20);
             items.push_back(match(30, 20));
             items.push_back(match(25, 20));
             return items;
         }},
    };
    for (Variant v : implode_test::kAllVariants) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(variant_name(v) + ": " + c.why);
            const std::vector<Item> items = c.items(v);
            const Bytes want = implode_test::expand_items(items);
            const Exploded out = explode(implode_test::encode_items(items, v), v.flags(),
                                         std::uint32_t(want.size()));
            EXPECT_TRUE(is_success(out.result)) << out.result;
            EXPECT_TRUE(out.bytes == want) << out.bytes.size() << " bytes, want " << want.size();
        }
    }
}

// The zero bytes are the decoder's, not whatever the shared window held from the member before.
TEST(ExplodeItems, MatchesBeforeTheStartDoNotShowThePreviousMember) {
    const Variant v{true, true};
    const Bytes first(20'000, 'Q');
    const Exploded a = explode(implode_test::implode(first, v), v.flags(), 20'000);
    ASSERT_TRUE(is_success(a.result));
    const std::vector<Item> items{match(8'000, 100), literal('z'), match(3, 6)};
    const Bytes want = implode_test::expand_items(items);
    const Exploded b = explode(implode_test::encode_items(items, v), v.flags(), 107);
    EXPECT_TRUE(is_success(b.result));
    EXPECT_EQ(b.bytes, want);
    EXPECT_EQ(b.bytes[0], 0);
}

TEST(ExplodeItems, FinalMatchLongerThanTheOutputIsWrittenAndEnds) {
    const Variant v{false, false};
    const std::vector<Item> items{literal('a'), literal('b'), match(2, 40)};
    const Exploded out = explode(implode_test::encode_items(items, v), v.flags(), 5);
    EXPECT_TRUE(is_success(out.result));
    EXPECT_EQ(out.bytes, implode_test::expand_items(items));
}

// Result 0 when the stream's last bit lands in its last byte with nothing fetched beyond;
// result 5 (still success) for spare bytes or for a last code shorter than the bits fetched for it.
TEST(ExplodeResults, ExactSpareAndOverFetchedInput) {
    struct Case {
        const char* why;
        Variant variant;
        std::size_t spare;
        Result want;
    };
    const Case kCases[] = {
        {"raw literals ending on the last bit of the last byte", {false, false}, 0, Result::kOk},
        {"the same followed by spare bytes", {false, false}, 3, Result::kSpareInput},
        {"a last literal code shorter than the 9 bits fetched for it", {true, true}, 0,
         Result::kSpareInput},
    };
    // Eight literals: 8 x (1 + 8) bits = exactly 9 bytes after the trees in both variants.
    std::vector<Item> items;
    for (char c : std::string("Explode!")) items.push_back(literal(std::uint8_t(c)));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        Bytes data = implode_test::encode_items(items, c.variant, flat_trees());
        data.resize(data.size() + c.spare, 0xC3);
        const Exploded out = explode(data, c.variant.flags(), 8);
        EXPECT_EQ(out.result, c.want);
        EXPECT_EQ(out.bytes, Bytes({'E', 'x', 'p', 'l', 'o', 'd', 'e', '!'}));
    }
}

TEST(ExplodeResults, EmptyMemberNeedsOnlyItsTrees) {
    for (Variant v : implode_test::kAllVariants) {
        SCOPED_TRACE(variant_name(v));
        const Exploded out = explode(implode_test::encode_items({}, v, flat_trees()), v.flags(), 0);
        EXPECT_EQ(out.result, Result::kOk);
        EXPECT_TRUE(out.bytes.empty());
    }
}

// Tree descriptions: count byte, then run/length bytes (high nibble run - 1, low nibble length - 1).
TEST(ExplodeResults, TreeDescriptionFaults) {
    const Bytes six_bits_64 = {3, 0xF5, 0xF5, 0xF5, 0xF5};     // 64 lengths of 6: complete
    const Bytes eight_bits_256 = [] {                          // 256 lengths of 8: complete
        Bytes d{15};
        d.insert(d.end(), 16, 0xF7);
        return d;
    }();
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        all.resize(all.size() + 16, 0x00);  // some data after the trees
        return all;
    };
    struct Case {
        const char* why;
        std::uint16_t flags;
        Bytes data;
        Result want;
    };
    const Case kCases[] = {
        {"length tree with 65 lengths", 0, join({{4, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}, six_bits_64}),
         Result::kBadTreeLengths},
        {"length tree with 63 lengths", 0, join({{3, 0xF5, 0xF5, 0xF5, 0xE5}, six_bits_64}),
         Result::kBadTreeLengths},
        {"distance tree with 80 lengths", 2, join({six_bits_64, {4, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5}}),
         Result::kBadTreeLengths},
        {"literal tree with 257 lengths", 6,
         join({{16, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7,
                0xF7, 0xF7, 0xF7, 0x07},
               six_bits_64, six_bits_64}),
         Result::kBadTreeLengths},
        {"literal tree with 255 lengths", 4,
         join({{15, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7,
                0xF7, 0xF7, 0xE7},
               six_bits_64, six_bits_64}),
         Result::kBadTreeLengths},
        {"no data at all", 0, {}, Result::kBadTreeLengths},
        {"over-subscribed length tree (64 codes of 1 bit)", 0,
         join({{3, 0xF0, 0xF0, 0xF0, 0xF0}, six_bits_64}), Result::kBadBlock},
        {"over-subscribed literal tree (256 codes of 7 bits)", 4,
         join({{15, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6, 0xF6,
                0xF6, 0xF6, 0xF6},
               six_bits_64, six_bits_64}),
         Result::kBadBlock},
        {"incomplete length tree (64 codes of 7 bits)", 0,
         join({{3, 0xF6, 0xF6, 0xF6, 0xF6}, six_bits_64}), Result::kInvalidData},
        {"incomplete distance tree (a code of 16 bits left over)", 2,
         join({six_bits_64, {4, 0xF5, 0xF5, 0xF5, 0xE5, 0x0F}}), Result::kInvalidData},
        {"incomplete literal tree (256 codes of 9 bits)", 4,
         join({{15, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8,
                0xF8, 0xF8, 0xF8},
               six_bits_64, six_bits_64}),
         Result::kInvalidData},
        {"complete trees decode", 4, join({eight_bits_256, six_bits_64, six_bits_64}),
         Result::kSpareInput},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const long held = platform::memory_blocks_held();
        const Exploded out = explode(c.data, c.flags, 2);
        EXPECT_EQ(out.result, c.want);
        EXPECT_EQ(platform::memory_blocks_held(), held) << "every tree built is released";
        if (c.want != Result::kSpareInput) {
            EXPECT_TRUE(out.bytes.empty());
        }
    }
}

// Lack of memory at each table of each tree in turn (sub-tables included): result 3 before any
// output, and the trees built before the failure are released; once every allocation succeeds
// the member decodes.
TEST(ExplodeResults, OutOfMemoryAtEveryTable) {
    for (Variant v : implode_test::kAllVariants) {
        SCOPED_TRACE(variant_name(v));
        const Bytes data = implode_test::mixed_data(20'000, 21);
        const Bytes packed = implode_test::implode(data, v);
        int failures = 0;
        for (int n = 1; n < 1000; ++n) {
            const long held = platform::memory_blocks_held();
            platform::fault::fail_nth_allocation(n);
            const Exploded out = explode(packed, v.flags(), std::uint32_t(data.size()));
            const bool failed_one = !platform::fault::allocation_fault_pending();
            platform::fault::clear();
            EXPECT_EQ(platform::memory_blocks_held(), held) << "allocation " << n;
            if (!failed_one) {
                EXPECT_TRUE(is_success(out.result)) << out.result;
                EXPECT_TRUE(out.bytes == data);
                break;
            }
            ++failures;
            EXPECT_EQ(out.result, Result::kOutOfMemory) << "allocation " << n;
            EXPECT_TRUE(out.bytes.empty()) << "allocation " << n;
        }
        // One root per tree at least, and sub-tables for the long codes of fitted trees.
        EXPECT_GT(failures, v.literal_tree ? 3 : 2);
    }
}

// Data that end before the member's output is complete are invalid; the decoder stops soon
// after the end instead of decoding the last byte again and again up to the recorded size.
TEST(ExplodeResults, DataCutShortAreInvalid) {
    const Variant v{true, true};
    const Bytes data = implode_test::mixed_data(100'000, 3);
    const auto items = implode_test::find_items(data, v);
    const auto trees = implode_test::trees_for(items, v);
    const Bytes packed = implode_test::encode_items(items, v, trees);
    const std::size_t trees_only = implode_test::encode_items({}, v, trees).size();
    struct Case {
        const char* why;
        std::size_t keep;
        std::uint32_t size;
    };
    const Case kCases[] = {
        {"cut in the middle of the bit stream", packed.size() / 2, std::uint32_t(data.size())},
        {"only the trees are left", trees_only, std::uint32_t(data.size())},
        {"a recorded size of almost 2 GiB", packed.size() / 2, 0x7FFF'FFFFu},
        {"a recorded size of 2 GiB or more is decoded, not taken as nothing to do",
         packed.size() / 2, 0x8000'0000u},
        {"a recorded size of 4 GiB - 1", packed.size() / 2, 0xFFFF'FFFFu},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.why);
        const Bytes cut(packed.begin(), packed.begin() + std::ptrdiff_t(c.keep));
        // The member's data end where the cut is, or the archive ends before them.
        for (const std::int64_t recorded : {std::int64_t(-1), std::int64_t(packed.size())}) {
            const Exploded out = explode(cut, v.flags(), c.size, recorded);
            EXPECT_EQ(out.result, Result::kInvalidData);
            EXPECT_LT(out.bytes.size(), data.size());
            // Whatever was handed over is the start of the real output.
            EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), data.begin()));
            EXPECT_LE(out.reads_past_end, 16u);
        }
    }
}

// ---- the step-by-step decoder as oracle -----------------------------------------------------

// Lengths of a random complete code over n symbols, up to 16 bits: leaves split at random until
// there are n, then dealt out to the symbols in random order. Deep splits give codes longer than
// every root width, so lookups go through sub-tables.
template <std::size_t N>
std::array<std::uint8_t, N> random_complete_lengths(std::mt19937& rng) {
    std::vector<std::uint8_t> leaves{0};
    while (leaves.size() < N) {
        const std::size_t i = rng() % leaves.size();
        if (leaves[i] == 16) continue;
        ++leaves[i];
        leaves.push_back(leaves[i]);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    std::array<std::uint8_t, N> lengths;
    std::copy(leaves.begin(), leaves.end(), lengths.begin());
    return lengths;
}

// The real decoder copies matches in blocks and 8-byte steps, cuts them at the window's end and
// at the member's start, and reads codes through lookup tables; none of that may change a byte.
// Random bits under random complete trees give matches of every length and distance, reaching
// before the start and across the hand-overs; damaged encoder output adds odd trees and tree
// faults. Spare random bytes follow each stream, so that both decoders normally finish on data.
TEST(ExplodeOracle, SameBytesAsTheStepByStepDecoder) {
    std::mt19937 rng(2718);
    auto random_bytes = [&rng](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = std::uint8_t(rng() >> 24);
        return b;
    };
    struct Stream {
        std::string name;
        Variant variant;
        Bytes bytes;
        std::uint32_t size;
    };
    std::vector<Stream> streams;
    for (Variant v : implode_test::kAllVariants) {
        for (std::uint32_t size : {1u, 300u, 40'000u, 100'000u}) {
            implode_test::Trees trees;
            trees.literals = random_complete_lengths<256>(rng);
            trees.lengths = random_complete_lengths<64>(rng);
            trees.distances = random_complete_lengths<64>(rng);
            Bytes data = implode_test::encode_items({}, v, trees);
            const Bytes noise = random_bytes(80'000);
            data.insert(data.end(), noise.begin(), noise.end());
            streams.push_back({"random bits, size " + std::to_string(size), v, data, size});
        }
        const Bytes content = implode_test::mixed_data(70'000, 5);
        Bytes packed = implode_test::implode(content, v);
        for (int k = 0; k < 6; ++k) {
            Bytes damaged = packed;
            for (int i = 0; i < 3; ++i) damaged[rng() % damaged.size()] ^= std::uint8_t(1u << (rng() % 8));
            const Bytes noise = random_bytes(40'000);
            damaged.insert(damaged.end(), noise.begin(), noise.end());
            streams.push_back({"damaged encoder output", v, damaged, std::uint32_t(content.size())});
        }
    }
    for (const Stream& s : streams) {
        SCOPED_TRACE(variant_name(s.variant) + ": " + s.name);
        const auto want = implode_test::explode_reference(s.bytes, s.variant.flags(), s.size);
        const Exploded got = explode(s.bytes, s.variant.flags(), s.size);
        if (want.empty_fetches == 0) {
            EXPECT_EQ(int(got.result), want.result);
            EXPECT_TRUE(got.bytes == want.bytes) << got.bytes.size() << " bytes, want " << want.bytes.size();
        } else {
            // Ran dry: the two may stop a step apart, but agree on every byte both handed over.
            const std::size_t n = std::min(got.bytes.size(), want.bytes.size());
            EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.begin() + std::ptrdiff_t(n), want.bytes.begin()));
        }
    }
}

// Our encoder's output in a ZIP container, extracted by 7zz: the same bytes as ours. This ties the
// encoder (and with it the round trips above) to the format as other implementations read it.
TEST(ExplodeCrossCheck, SevenZipExtractsWhatWeDecode) {
    if (!test_support::have_program("7zz")) GTEST_SKIP() << "7zz is not installed";
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vespunar_explode_7zz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        std::size_t size;
        std::uint32_t seed;
    };
    const Case kCases[] = {{50'000, 11}, {450'000, 12}};
    for (Variant v : implode_test::kAllVariants) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(variant_name(v) + ", " + std::to_string(c.size) + " bytes");
            const Bytes data = implode_test::mixed_data(c.size, c.seed);
            const Bytes packed = implode_test::implode(data, v);
            const auto zip_path = dir / "member.zip";
            const Bytes zip = implode_test::zip_one_member("member.bin", data, packed, v.flags());
            std::ofstream(zip_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
            const auto out_path = dir / "member.out";
            const std::string command = "7zz e -so '" + zip_path.string() + "' > '" +
                                        out_path.string() + "' 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const Bytes theirs = read_file(out_path);
            const Exploded ours = explode(packed, v.flags(), std::uint32_t(data.size()));
            EXPECT_TRUE(is_success(ours.result));
            EXPECT_TRUE(theirs == data) << "7zz gave " << theirs.size() << " bytes";
            EXPECT_TRUE(ours.bytes == theirs);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
