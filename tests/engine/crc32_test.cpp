// CRC-32: the sliced form against the literal byte loop and the standard check values.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "engine/crc32.h"

namespace {

std::uint32_t crc_of(const std::uint8_t* p, std::size_t n) {
    return ~engine::crc32_update(engine::kCrcPreset, p, n);
}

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

TEST(Crc32, KnownValuesWholeAndInTwoPieces) {
    for (const auto& c : kCrc) {
        auto* p = reinterpret_cast<const std::uint8_t*>(c.in.data());
        EXPECT_EQ(crc_of(p, c.in.size()), c.want) << c.why;
        EXPECT_EQ(~engine::crc32_update_bytewise(engine::kCrcPreset, p, c.in.size()), c.want) << c.why;
        for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
            std::uint32_t r = engine::crc32_update(engine::kCrcPreset, p, cut);
            r = engine::crc32_update(r, p + cut, c.in.size() - cut);
            EXPECT_EQ(~r, c.want) << c.why << " cut at " << cut;
        }
    }
}

TEST(Crc32, SlicedAgreesWithBytewiseAtEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(4096 + 16);
    for (auto& b : data) b = std::uint8_t(rng());
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 2047u, 2048u, 4096u}) {
            std::uint32_t seed = std::uint32_t(rng());
            EXPECT_EQ(engine::crc32_update(seed, data.data() + offset, n),
                      engine::crc32_update_bytewise(seed, data.data() + offset, n))
                << "offset " << offset << " length " << n;
        }
}

}  // namespace
