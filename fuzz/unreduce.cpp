// Unreduce on arbitrary member data. The first byte chooses the factor ((bits 0 and 1) + 1) and
// the recorded size ((bits 2 to 7) + 1) x 1024 bytes, so that runs cross the 16,384-byte window's
// hand-over; the rest is the member's compressed data (follower sets, then the stream). Whatever
// the data, Unreduce must end without touching memory it does not own, and hand over the
// recorded size (less when the data run dry first), plus at most one overshooting last match.
#include "fuzz/decoder_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::uint32_t kLongestMatch = 127 + 255 + 3;  // factor 1
    const auto method = std::uint16_t((data[0] & 3) + 2);
    const std::uint32_t recorded = (std::uint32_t(data[0] >> 2) + 1) * 1024;
    const auto out = fuzz_decoder::run(decoders::unreduce, fuzz_decoder::work_area(), data + 1,
                                       size - 1, {method, 0, 0, recorded});
    if (out.result != decoders::Result::kOk) std::abort();
    if (out.bytes.size() > recorded + kLongestMatch) std::abort();
    return 0;
}
