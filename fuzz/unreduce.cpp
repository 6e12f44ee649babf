// Unreduce on arbitrary member data. The first byte chooses the factor ((bits 0 and 1) + 1) and
// the recorded size ((bits 2 to 7) + 1) x 1024 bytes, so that runs cross the 16,384-byte window's
// hand-over; the rest is the member's compressed data (follower sets, then the stream). Whatever
// the data, Unreduce must end without touching memory it does not own, and hand over the
// recorded size (less when the data run dry first), plus at most one overshooting last match.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoders/decoders.h"
#include "engine/records.h"
#include "tests/support/member_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::uint32_t kLongestMatch = 127 + 255 + 3;  // factor 1
    engine::LocalHeader header{};
    header.method = std::uint16_t((data[0] & 3) + 2);
    header.size = (std::uint32_t(data[0] >> 2) + 1) * 1024;
    const std::vector<std::uint8_t> member(data + 1, data + size);
    header.compressed_size = std::uint32_t(member.size());
    test_support::begin_member(member, header);
    decoders::expand_data();
    const auto out = test_support::finish_member();
    if (out.bytes.size() > header.size + kLongestMatch) std::abort();
    return 0;
}
