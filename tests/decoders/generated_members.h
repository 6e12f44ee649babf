// A fixed table of members for Unshrink, Unreduce and Explode, rebuilt the same on every machine
// from the test encoders and a seeded generator: encoder output of every variant and of sizes
// around the windows' hand-overs, the same with bits flipped, cut short or followed by spare
// bytes, and random data under random trees. Valid members show that nothing changed for good
// data; damaged ones reach the decoders' corners (codes with no string, matches before the
// start, indexes past a follower set, data that run dry, tree faults).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/decoders/memory_member.h"

namespace decoder_test {

struct GeneratedMember {
    std::string name;     // unique, no blanks
    Decoder decoder;      // unshrink, unreduce or explode
    Bytes compressed;
    decoders::MemberInfo member;  // compressed_size < 0: the bytes given
};

// Built once, on first use.
const std::vector<GeneratedMember>& generated_members();

// Fills a work area with bytes that no decoder writes in that pattern, so that a byte that
// leaks from it into the output shows.
void fill_with_garbage(decoders::WorkArea& work, std::uint32_t seed);

}  // namespace decoder_test
