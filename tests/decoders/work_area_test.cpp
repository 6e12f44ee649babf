// What Unshrink, Unreduce and Explode take from the work area they are given: nothing that an
// earlier member left there shows in their output, except where Unreduce says so through
// read_before_start (a follower index at or past its set's count reads the row's old bytes).
// A caller that decodes members on several work areas at once relies on this: a member decoded
// on a fresh work area must give what it gives after any other member.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "decoders/decoders.h"
#include "tests/decoders/generated_members.h"
#include "tests/decoders/memory_member.h"
#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"

namespace {

using decoder_test::Bytes;
using decoder_test::Decoded;
using decoder_test::GeneratedMember;

struct Outcome {
    Decoded out;
    bool read_before_start;
};

Outcome decode_on(decoders::WorkArea& work, const GeneratedMember& m) {
    Decoded out = decoder_test::decode(m.decoder, m.compressed, m.member, &work);
    return {std::move(out), work.read_before_start};
}

// Each member on a fresh work area, on garbage, and on what a large member of each
// of the three decoders left: the same result, hand-overs and bytes, and the flag clear, unless
// Unreduce set it (and then in every one of them).
TEST(WorkArea, NothingAnEarlierMemberLeftShows) {
    const auto& members = decoder_test::generated_members();
    // The members that leave the most behind: the largest of each decoder.
    std::vector<const GeneratedMember*> before;
    for (auto decoder : {decoders::unshrink, decoders::unreduce, decoders::explode}) {
        const GeneratedMember* largest = nullptr;
        for (const GeneratedMember& m : members)
            if (m.decoder == decoder && (!largest || m.compressed.size() > largest->compressed.size()))
                largest = &m;
        before.push_back(largest);
    }

    // What each of them leaves, kept to be put back before every member.
    std::vector<std::unique_ptr<decoders::WorkArea>> left_by;
    for (const GeneratedMember* a : before) {
        left_by.push_back(std::make_unique<decoders::WorkArea>());
        (void)decode_on(*left_by.back(), *a);
        left_by.back()->read_before_start = true;  // must be cleared, not left
    }

    auto work = std::make_unique<decoders::WorkArea>();
    int flagged = 0;
    for (const GeneratedMember& m : members) {
        SCOPED_TRACE(m.name);
        *work = decoders::WorkArea{};
        const Outcome fresh = decode_on(*work, m);
        std::vector<Outcome> others;
        decoder_test::fill_with_garbage(*work, 1);
        others.push_back(decode_on(*work, m));
        for (const auto& left : left_by) {
            *work = *left;
            others.push_back(decode_on(*work, m));
        }
        if (m.decoder != decoders::unreduce) {
            EXPECT_FALSE(fresh.read_before_start);
        }
        flagged += fresh.read_before_start;
        for (const Outcome& o : others) {
            EXPECT_EQ(o.read_before_start, fresh.read_before_start);
            if (fresh.read_before_start) continue;
            EXPECT_EQ(o.out.result, fresh.out.result);
            EXPECT_EQ(o.out.pieces, fresh.out.pieces);
            EXPECT_TRUE(o.out.bytes == fresh.out.bytes);
        }
    }
    // Damaged Reduce data reach past a set's count; valid data never do.
    EXPECT_GT(flagged, 0);
}

// The flag of Unreduce: set by an index past a set's count, whatever the row held, and by
// nothing else; a match before the first byte reads zeros and leaves it clear.
TEST(WorkArea, UnreduceSaysWhenItReadARowPastItsCount) {
    const auto expand = [](const Bytes& packed, std::uint32_t size, std::uint8_t fill) {
        auto work = std::make_unique<decoders::WorkArea>();
        std::memset(work->bytes, fill, decoders::kWorkAreaSize);
        work->read_before_start = true;
        const Decoded out = decoder_test::decode(decoders::unreduce, packed, {5, 0, -1, size}, work.get());
        return std::make_pair(out.bytes, work->read_before_start);
    };
    // The set of byte 0 has three entries ('a', 'b', 'c'), read with a 2-bit index.
    const auto stream = [](std::uint32_t index) {
        shrink_test::BitWriter w;
        for (int x = 255; x >= 0; --x) {
            w.put(x == 0 ? 3 : 0, 6);
            if (x == 0) w.put('a', 8), w.put('b', 8), w.put('c', 8);
        }
        w.put(0, 1), w.put(index, 2);
        return w.finish();
    };
    EXPECT_EQ(expand(stream(2), 1, 0x5A), std::make_pair(Bytes{'c'}, false)) << "inside the set";
    EXPECT_EQ(expand(stream(3), 1, 0x5A), std::make_pair(Bytes{0x5A}, true)) << "past the count";
    EXPECT_EQ(expand(stream(3), 1, 0x00), std::make_pair(Bytes{0x00}, true)) << "also when the row held zeros";

    // Valid data, matches before the start among them: the flag stays clear.
    Bytes data = shrink_test::text_like(50000, 4);
    const Bytes packed = reduce_test::follower_stage(
        [&] {
            Bytes expanded{144, 0x0E, 0x00};  // a match of 17 bytes one byte back, at the start
            const Bytes rest = reduce_test::escape_stage(data, 4, true);
            expanded.insert(expanded.end(), rest.begin(), rest.end());
            return expanded;
        }(),
        63);
    data.insert(data.begin(), 17, 0);
    const auto [bytes, flag] = expand(packed, std::uint32_t(data.size()), 0x5A);
    EXPECT_TRUE(bytes == data);
    EXPECT_FALSE(flag);
}

}  // namespace
