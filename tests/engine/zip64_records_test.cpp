// The Zip64 end record and its locator: fields at their offsets, and other bytes refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "engine/records.h"
#include "engine/zip64_records.h"

namespace {

template <std::size_t N>
void put(std::array<std::uint8_t, N>& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

TEST(Zip64Records, Locator) {
    std::array<std::uint8_t, engine::kZip64LocatorSize> b{0x50, 0x4B, 6, 7};
    put(b, 4, 0, 4);
    put(b, 8, 0x123456789AULL, 8);
    put(b, 16, 1, 4);
    engine::Zip64Locator loc;
    ASSERT_TRUE(engine::parse_zip64_locator(b, loc));
    EXPECT_EQ(loc.record_disk, 0u);
    EXPECT_EQ(loc.record_offset, 0x123456789AULL);
    EXPECT_EQ(loc.total_disks, 1u);
    b[3] = 6;
    EXPECT_FALSE(engine::parse_zip64_locator(b, loc)) << "the end record's signature is not a locator's";
}

TEST(Zip64Records, EndRecord) {
    std::array<std::uint8_t, engine::kZip64EndRecordSize> b{0x50, 0x4B, 6, 6};
    put(b, 4, 44, 8);
    b[12] = 45;
    b[13] = 3;
    b[14] = 45;
    put(b, 16, 0, 4);
    put(b, 20, 0, 4);
    put(b, 24, 70000, 8);
    put(b, 32, 70001, 8);
    put(b, 40, 0x1'0000'0010ULL, 8);
    put(b, 48, 0x2'0000'0020ULL, 8);
    engine::Zip64EndRecord r;
    ASSERT_TRUE(engine::parse_zip64_end_record(b, r));
    EXPECT_EQ(r.record_size, 44u);
    EXPECT_EQ(r.version_made, 45);
    EXPECT_EQ(r.made_by_host, 3);
    EXPECT_EQ(r.needed_version, 45);
    EXPECT_EQ(r.entries_this_disk, 70000u);
    EXPECT_EQ(r.total_entries, 70001u);
    EXPECT_EQ(r.directory_size, 0x1'0000'0010ULL);
    EXPECT_EQ(r.directory_offset, 0x2'0000'0020ULL);
    b[2] = 5;
    EXPECT_FALSE(engine::parse_zip64_end_record(b, r));
}

// A damaged end record may claim offsets near 2^64: adding the archive's shift to them overflowed
// a signed 64-bit sum (found by fuzzing). Values beyond any file are held at one bound instead,
// which still fails as a seek past the end.
TEST(Zip64Records, ValuesBeyondAnyFileAreBounded) {
    std::array<std::uint8_t, engine::kZip64EndRecordSize> b{0x50, 0x4B, 6, 6};
    put(b, 40, 0xFFFF'FFFF'FFFF'FFF0ULL, 8);
    put(b, 48, 0x7FFF'FFFF'FFFF'FFFFULL, 8);
    engine::Zip64EndRecord r;
    ASSERT_TRUE(engine::parse_zip64_end_record(b, r));
    EXPECT_EQ(r.directory_size, engine::kLargestRecordedValue);
    EXPECT_EQ(r.directory_offset, engine::kLargestRecordedValue);
}

}  // namespace
