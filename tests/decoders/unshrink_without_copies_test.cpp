// Unshrink without memory for its copies of earlier strings: every string then comes from its
// chain of codes, and the output must be the same in every byte and hand-over. This program
// replaces the allocation that Unshrink asks for without exceptions, so that it can fail it.
#include <gtest/gtest.h>

#include <new>

#include "decoders/decoders.h"
#include "tests/decoders/generated_members.h"
#include "tests/decoders/memory_member.h"

namespace {
bool fail_nothrow_allocations = false;
int refused = 0;
}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (fail_nothrow_allocations) {
        ++refused;
        return nullptr;
    }
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

TEST(UnshrinkWithoutCopies, SameOutputAsWithThem) {
    for (const decoder_test::GeneratedMember& m : decoder_test::generated_members()) {
        if (m.decoder != decoders::unshrink) continue;
        SCOPED_TRACE(m.name);
        const decoder_test::Decoded with = decoder_test::decode(m.decoder, m.compressed, m.member);
        fail_nothrow_allocations = true;
        const decoder_test::Decoded without = decoder_test::decode(m.decoder, m.compressed, m.member);
        fail_nothrow_allocations = false;
        EXPECT_EQ(without.result, with.result);
        EXPECT_EQ(without.pieces, with.pieces);
        EXPECT_TRUE(without.bytes == with.bytes);
    }
    EXPECT_GT(refused, 0) << "Unshrink no longer asks for its copies this way";
}

}  // namespace
