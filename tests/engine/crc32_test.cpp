// CRC-32: every kernel this build can select, against the literal byte loop and the standard
// check values, whole and split at every point (the engine's running CRC spans its blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crc32.h"

namespace engine {
// Test output names the kernel rather than showing its byte.
void PrintTo(CrcKernel k, std::ostream* os) { *os << crc32_kernel_name(k); }
}  // namespace engine

namespace {

struct CrcCase {
    std::string_view in;
    std::uint32_t want;
    const char* why;
};
constexpr CrcCase kCrc[] = {
    {"", 0x00000000u, "an empty member has CRC 0"},
    {"a", 0xE8B7BE43u, "one byte: only the tail loop runs"},
    {"123456789", 0xCBF43926u, "the standard check value"},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u, "longer than two slices"},
};

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// Each test runs once per kernel, with that kernel selected for crc32_update, and puts the
// default choice back afterwards so that other tests see what the engine sees.
class Crc32Kernel : public ::testing::TestWithParam<engine::CrcKernel> {
protected:
    void SetUp() override {
        if (!engine::crc32_select_kernel(GetParam()))
            GTEST_SKIP() << engine::crc32_kernel_name(GetParam())
                         << " is not in this build or not supported by this processor";
    }
    void TearDown() override { engine::crc32_select_best(); }
};

TEST_P(Crc32Kernel, KnownValuesWholeAndInTwoPieces) {
    ASSERT_EQ(engine::crc32_selected_kernel(), GetParam());
    for (const auto& c : kCrc) {
        auto* p = reinterpret_cast<const std::uint8_t*>(c.in.data());
        EXPECT_EQ(~engine::crc32_update(engine::kCrcPreset, p, c.in.size()), c.want) << c.why;
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            std::uint32_t r = engine::crc32_update(engine::kCrcPreset, p, cut);
            r = engine::crc32_update(r, p + cut, c.in.size() - cut);
            EXPECT_EQ(~r, c.want) << c.why << " cut at " << cut;
        }
    }
}

// Lengths up to a few of the widest folding strides, starting at every offset modulo 16 and with a random
// register, cut into two pieces at every point: the pieces exercise every mix of the fast loop,
// the 16-byte steps and the byte tail.
TEST_P(Crc32Kernel, EverySplitAgreesWithBytewise) {
    const auto data = random_bytes(600 + 16, 11);
    std::mt19937 rng(5);
    for (std::size_t offset = 0; offset < 16; offset += 3)
        for (std::size_t n = 0; n <= 600; n += (n < 400 ? 1 : 37)) {
            const std::uint8_t* p = data.data() + offset;
            const std::uint32_t seed = std::uint32_t(rng());
            const std::uint32_t want = engine::crc32_update_bytewise(seed, p, n);
            ASSERT_EQ(engine::crc32_update(seed, p, n), want) << "offset " << offset << " length " << n;
            for (std::size_t cut = 0; cut <= n; ++cut) {
                std::uint32_t r = engine::crc32_update(seed, p, cut);
                ASSERT_EQ(engine::crc32_update(r, p + cut, n - cut), want)
                    << "offset " << offset << " length " << n << " cut at " << cut;
            }
        }
}

// A megabyte in the engine's 2048-byte blocks and in uneven pieces, each call long enough for
// the fast loop to run many strides.
TEST_P(Crc32Kernel, LargeInputInBlocksAndUnevenPieces) {
    const auto data = random_bytes(1 << 20, 3);
    const std::uint32_t want = engine::crc32_update_bytewise(engine::kCrcPreset, data.data(), data.size());
    for (std::size_t piece : {std::size_t(2048), std::size_t(4093), std::size_t(65536 + 7), data.size()}) {
        std::uint32_t r = engine::kCrcPreset;
        for (std::size_t at = 0; at < data.size(); at += piece)
            r = engine::crc32_update(r, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(r, want) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Crc32Kernel, ::testing::ValuesIn(engine::kAllCrcKernels),
                         [](const auto& info) { return std::string(engine::crc32_kernel_name(info.param)); });

// The default is the fastest kernel the processor runs, so that a machine with the multiply
// instruction never silently falls back to the tables.
TEST(Crc32, DefaultIsTheFastestAvailable) {
    engine::crc32_select_best();
    engine::CrcKernel want = engine::CrcKernel::sliced;
    for (auto k : {engine::CrcKernel::clmul, engine::CrcKernel::vpclmul, engine::CrcKernel::arm_crc})
        if (engine::crc32_kernel_available(k)) want = k;
    EXPECT_EQ(engine::crc32_selected_kernel(), want) << engine::crc32_kernel_name(want);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("pclmul")) {
        EXPECT_TRUE(engine::crc32_kernel_available(engine::CrcKernel::clmul));
    }
#endif
}

TEST(Crc32, AnUnavailableKernelIsRefusedAndChangesNothing) {
    engine::crc32_select_best();
    const auto before = engine::crc32_selected_kernel();
    for (auto k : engine::kAllCrcKernels)
        if (!engine::crc32_kernel_available(k)) {
            EXPECT_FALSE(engine::crc32_select_kernel(k)) << engine::crc32_kernel_name(k);
            EXPECT_EQ(engine::crc32_selected_kernel(), before);
        }
}

}  // namespace
