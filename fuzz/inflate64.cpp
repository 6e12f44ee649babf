// Deflate64 on arbitrary member data: the whole input is the member's compressed data. Whatever
// the data, both forms of the decoder must end with one of their results, without touching
// memory they do not own, and agree on the result and the bytes handed over (each starts from
// the same window contents).
#include <cstring>

#include "decoders/inflate.h"
#include "fuzz/decoder_run.h"

namespace {

fuzz_decoder::Decoded run(const std::uint8_t* data, std::size_t size, bool literal) {
    decoders::WorkArea& work = fuzz_decoder::work_area();
    std::memset(work.bytes, 0x5a, decoders::kWorkAreaSize);
    return fuzz_decoder::run(literal ? decoders::inflate64_literal : decoders::inflate64, work,
                             data, size, {9, 0, 0, 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fast = run(data, size, false);
    if (int(fast.result) < 0 || int(fast.result) > int(decoders::Result::kIncompleteDistanceTree))
        std::abort();
    const auto literal = run(data, size, true);
    if (literal.result != fast.result || literal.bytes != fast.bytes) std::abort();
    return 0;
}
