// Unshrink on arbitrary member data: the input is the member's compressed data. Whatever the
// codes (widening past 13 bits, codes with no string, prefix chains that loop, clearings at any
// moment), the decoder must end without touching memory outside its tables, and no code may
// give more than one stack's worth of bytes.
#include "fuzz/decoder_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto out =
        fuzz_decoder::run(decoders::unshrink, fuzz_decoder::work_area(), data, size, {1, 0, 0, 0});
    if (out.result != decoders::Result::kOk) std::abort();
    const std::size_t most_codes = size * 8 / 9 + 1;
    if (out.bytes.size() > most_codes * 8192) std::abort();
    return 0;
}
