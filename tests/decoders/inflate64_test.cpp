// Deflate64 (method 9): members that 7zz writes at levels 1, 5 and 9 with matches farther than
// 32 KiB and longer than 258 bytes, the committed sample, hand-built streams for length symbol
// 285 and distance codes 30 and 31, and cut or damaged data. Both forms (inflate64 and its
// literal oracle) run every case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "decoders/decoders.h"
#include "decoders/inflate.h"
#include "tests/decoders/bit_writer.h"
#include "tests/decoders/memory_member.h"
#include "tests/decoders/shrink_zip.h"
#include "tests/support/installed_program.h"
#include "tests/support/reference_crc32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using decoders::Result;

// Bits first-arriving lowest, as Deflate's header fields and extra bits are written.
class BitWriter {
  public:
    BitWriter& bits(std::uint32_t v, int n) {
        w_.put(v, n);
        return *this;
    }
    BitWriter& align() { return bits(0, int((8 - w_.bit_count() % 8) % 8)); }
    Bytes finish() { return w_.finish(); }

  private:
    test_bits::BitWriter w_;
};
using decoder_test::Decoded;

struct Both {
    Decoded fast, literal;
};

// Both forms from the same window contents.
Both inflate64(const Bytes& stream, std::uint64_t size = 0) {
    auto fast_work = std::make_unique<decoders::WorkArea>();
    auto literal_work = std::make_unique<decoders::WorkArea>();
    Both b{decoder_test::decode(decoders::inflate64, stream, {9, 0, -1, size}, fast_work.get()),
           decoder_test::decode(decoders::inflate64_literal, stream, {9, 0, -1, size},
                                literal_work.get())};
    EXPECT_EQ(b.fast.result, b.literal.result);
    EXPECT_EQ(b.fast.pieces, b.literal.pieces);
    EXPECT_TRUE(b.fast.bytes == b.literal.bytes);
    return b;
}

// The members of a ZIP file, from their local headers (sizes in the headers, no descriptors).
std::vector<shrink_test::ZipMember> members_of(const Bytes& zip) {
    std::vector<shrink_test::ZipMember> all;
    std::size_t at = 0;
    while (at + 4 <= zip.size() && zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == 3 && zip[at + 3] == 4) {
        const auto m = shrink_test::first_local_member(std::span(zip).subspan(at));
        if (!m) break;
        at += 30 + m->header.name_length + m->header.extra_length + m->header.compressed_size;
        all.push_back(*m);
    }
    return all;
}

void expect_members_decode(const Bytes& zip, const std::string& what) {
    const auto members = members_of(zip);
    ASSERT_FALSE(members.empty()) << what;
    int deflate64 = 0;
    for (const auto& m : members) {
        if (m.header.method != 9) continue;
        ++deflate64;
        SCOPED_TRACE(what + ": " + m.name);
        const Both b = inflate64(m.compressed, m.header.size);
        EXPECT_EQ(b.fast.result, Result::kOk);
        EXPECT_EQ(b.fast.bytes.size(), m.header.size);
        EXPECT_EQ(b.fast.crc, m.header.crc);
        EXPECT_EQ(b.fast.pieces, decoder_test::window_pieces(m.header.size, decoders::kDeflate64WindowSize));
    }
    EXPECT_GT(deflate64, 0) << what;
}

Bytes fixture() {
    return shrink_test::read_file(std::string(VESPUNAR_SOURCE_DIR) + "/tests/fixtures/deflate64/sample.zip")
        .value_or(Bytes{});
}

TEST(Inflate64, TheSampleDecodes) { expect_members_decode(fixture(), "sample.zip"); }

// Data that only a 64 KiB window and long matches describe well: a random block seen again
// 40,000 and 100,000 bytes later, a run of 200,000 bytes, and text.
Bytes far_and_long(std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes block(20000);
    for (auto& b : block) b = std::uint8_t(rng());
    Bytes out = block;
    for (int i = 0; i < 20000; ++i) out.push_back(std::uint8_t('a' + rng() % 4));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), 200000, 'q');
    out.insert(out.end(), block.begin(), block.end());
    const char* words[] = {"window ", "sixty ", "four ", "kilobytes "};
    for (int i = 0; i < 30000; ++i)
        for (const char* w = words[rng() % 4]; *w; ++w) out.push_back(std::uint8_t(*w));
    return out;
}

TEST(Inflate64, MembersOfSevenZipAtLevelsOneFiveAndNine) {
    if (!test_support::have_program("7zz")) GTEST_SKIP() << "7zz not installed";
    const auto dir = std::filesystem::temp_directory_path() / ("vespunar_d64_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Bytes data = far_and_long(64);
    ASSERT_TRUE(shrink_test::write_file(dir / "far.bin", data));
    for (int level : {1, 5, 9}) {
        const auto zip = dir / ("l" + std::to_string(level) + ".zip");
        const std::string cmd = "cd '" + dir.string() + "' && 7zz a -tzip -mm=Deflate64 -mx=" +
                                std::to_string(level) + " '" + zip.string() + "' far.bin >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Bytes archive = shrink_test::read_file(zip).value_or(Bytes{});
        expect_members_decode(archive, "level " + std::to_string(level));
        // The stream needs what Deflate lacks: read as Deflate it does not give the data.
        const auto m = members_of(archive).at(0);
        const Decoded plain = decoder_test::decode(decoders::inflate, m.compressed, {8, 0, -1, 0});
        EXPECT_FALSE(plain.result == Result::kOk && plain.bytes == data) << "level " << level;
    }
    std::filesystem::remove_all(dir);
}

// Hand-built fixed blocks for what Deflate64 changes.
class Fixed {
  public:
    Fixed() { w_.bits(1, 1).bits(1, 2); }
    Fixed& literal(int c) {
        code(c < 144 ? 0x30 + c : 0x190 + c - 144, c < 144 ? 8 : 9);
        return *this;
    }
    // Length symbol 257 + s with its extra bits, then distance code d with its extra bits.
    Fixed& match(int s, std::uint32_t length_extra, int length_bits, int d, std::uint32_t distance_extra,
                 int distance_bits) {
        const int symbol = 257 + s;
        if (symbol < 280) code(symbol - 256, 7);
        else code(0xC0 + symbol - 280, 8);
        w_.bits(length_extra, length_bits);
        code(std::uint32_t(d), 5);
        w_.bits(distance_extra, distance_bits);
        return *this;
    }
    Bytes end() {
        code(0, 7);
        return w_.finish();
    }

  private:
    void code(std::uint32_t c, int n) {
        for (int i = n - 1; i >= 0; --i) w_.bits((c >> i) & 1u, 1);
    }
    BitWriter w_;
};

TEST(Inflate64, LengthSymbol285TakesSixteenExtraBits) {
    // 'z', then 3 + 65535 = 65538 bytes from distance 1: 65539 bytes of 'z'.
    const Bytes stream = Fixed().literal('z').match(28, 65535, 16, 0, 0, 0).end();
    const Both b = inflate64(stream);
    EXPECT_EQ(b.fast.result, Result::kOk);
    EXPECT_EQ(b.fast.bytes, Bytes(65539, 'z'));
    EXPECT_EQ(b.fast.pieces, (std::vector<std::size_t>{65536, 3}));
    // Deflate reads symbol 285 as 258 with no extra bits: not the same data.
    const Decoded plain = decoder_test::decode(decoders::inflate, stream, {8, 0, -1, 0});
    EXPECT_NE(plain.bytes, b.fast.bytes);
}

TEST(Inflate64, DistanceCodesThirtyAndThirtyOne) {
    // 49,200 bytes that differ, then matches from 32,769 + 5 and 49,153 + 7 back.
    Bytes prefix(49200);
    for (std::size_t i = 0; i < prefix.size(); ++i) prefix[i] = std::uint8_t(i * 13 + i / 256);
    BitWriter stored;
    for (std::size_t at = 0; at < prefix.size();) {
        const std::size_t k = std::min<std::size_t>(prefix.size() - at, 40000);
        stored.bits(0, 1).bits(0, 2).align();
        stored.bits(std::uint32_t(k), 16).bits(std::uint32_t(~k & 0xFFFF), 16);
        for (std::size_t i = 0; i < k; ++i) stored.bits(prefix[at + i], 8);
        at += k;
    }
    Bytes stream = stored.finish();
    const Bytes tail = Fixed().match(0, 0, 0, 30, 5, 14).match(1, 0, 0, 31, 7, 14).end();
    stream.insert(stream.end(), tail.begin(), tail.end());

    Bytes want = prefix;
    for (int i = 0; i < 3; ++i) want.push_back(want[want.size() - 32774]);
    for (int i = 0; i < 4; ++i) want.push_back(want[want.size() - 49160]);
    const Both b = inflate64(stream);
    EXPECT_EQ(b.fast.result, Result::kOk);
    EXPECT_EQ(b.fast.bytes, want);
    // Deflate has no distance codes 30 and 31.
    EXPECT_EQ(decoder_test::decode(decoders::inflate, stream, {8, 0, -1, 0}).result, Result::kInvalidData);
}

// Cut anywhere, the sample's streams are invalid data in both forms and hand over nothing made
// up; with bits flipped, both forms agree.
TEST(Inflate64, CutAndDamagedData) {
    const auto members = members_of(fixture());
    ASSERT_FALSE(members.empty());
    std::mt19937 rng(99);
    for (const auto& m : members) {
        if (m.header.method != 9) continue;
        const Bytes whole = inflate64(m.compressed).fast.bytes;
        for (std::size_t cut = 0; cut < m.compressed.size(); cut += 1 + cut / 3) {
            const Bytes part(m.compressed.begin(), m.compressed.begin() + long(cut));
            const Both b = inflate64(part);
            EXPECT_EQ(b.fast.result, Result::kInvalidData) << m.name << " cut at " << cut;
            EXPECT_TRUE(std::equal(b.fast.bytes.begin(), b.fast.bytes.end(), whole.begin()))
                << m.name << " cut at " << cut;
        }
        for (int k = 0; k < 20; ++k) {
            Bytes damaged = m.compressed;
            for (int i = 0; i <= k % 4; ++i) damaged[rng() % damaged.size()] ^= std::uint8_t(1u << (rng() % 8));
            (void)inflate64(damaged);
        }
    }
}

}  // namespace
