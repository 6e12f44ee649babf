// Inflate on arbitrary member data: the whole input is the member's compressed data. Whatever
// the data, both forms of the decoder must end with one of their results, without touching
// memory they do not own, and agree with each other on the result and the bytes handed over.
#include "decoders/inflate.h"
#include "fuzz/decoder_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_decoder::check_forms_agree(decoders::inflate, decoders::inflate_literal, decoders::kWindowSize,
                                    data, size, {8, 0, 0, 0});
    return 0;
}
