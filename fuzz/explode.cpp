// Explode on arbitrary member data. The first byte chooses the variant (its bits 1 and 2 are the
// member's flags: 8K dictionary, literal tree) and the recorded size ((bits 3 to 7) + 1) x 4096
// bytes, so that runs cross the window's hand-over; the rest is the member's compressed data.
// Whatever the data, Explode must end with one of its results, without touching memory it does
// not own, and hand over no more than the recorded size and one overshooting last match.
#include "fuzz/decoder_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::uint32_t kLongestMatch = 321;
    const auto flags = std::uint16_t(data[0] & 0x06);
    const std::uint32_t recorded = (std::uint32_t(data[0] >> 3) + 1) * 4096;
    const auto out = fuzz_decoder::run(decoders::explode, fuzz_decoder::work_area(), data + 1,
                                       size - 1, {6, flags, 0, recorded});
    if (int(out.result) < 0 || int(out.result) > int(decoders::Result::kSpareInput)) std::abort();
    if (out.bytes.size() > recorded + kLongestMatch) std::abort();
    return 0;
}
