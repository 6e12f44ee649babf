// Explode on arbitrary member data. The first byte chooses the variant (its bits 1 and 2 are the
// member's flags: 8K dictionary, literal tree) and the recorded size ((bits 3 to 7) + 1) x 4096
// bytes, so that runs cross the window's hand-over; the rest is the member's compressed data.
// Whatever the data, Explode must end with one of its results, without touching memory it does
// not own, and hand over no more than the recorded size and one overshooting last match.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoders/decoders.h"
#include "engine/records.h"
#include "tests/support/member_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::uint32_t kLongestMatch = 321;
    engine::LocalHeader header{};
    header.method = 6;
    header.flags = std::uint16_t(data[0] & 0x06);
    header.size = (std::uint32_t(data[0] >> 3) + 1) * 4096;
    const std::vector<std::uint8_t> member(data + 1, data + size);
    header.compressed_size = std::uint32_t(member.size());
    test_support::begin_member(member, header);
    const int result = decoders::explode_data();
    const auto out = test_support::finish_member();
    if (result < 0 || result > 5) std::abort();
    if (out.bytes.size() > header.size + kLongestMatch) std::abort();
    return 0;
}
