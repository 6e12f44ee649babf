// One decoding from memory into memory, for the decoder fuzz targets: they link the decoders
// library and nothing else.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoders/decoders.h"

namespace fuzz_decoder {

struct Output final : decoders::Sink {
    std::vector<std::uint8_t> bytes;
    void put(const std::uint8_t* b, std::size_t n) override { bytes.insert(bytes.end(), b, b + n); }
};

struct Decoded {
    decoders::Result result;
    std::vector<std::uint8_t> bytes;
};

// `work` starts as the caller left it (a stream may read what the window held before it).
inline Decoded run(decoders::Result (*decoder)(decoders::WorkArea&, const decoders::DecoderIo&),
                   decoders::WorkArea& work, const std::uint8_t* data, std::size_t size,
                   decoders::MemberInfo member) {
    decoders::MemorySource source(data, size);
    Output sink;
    member.compressed_size = std::int64_t(size);
    const decoders::Result result = decoder(work, {source, sink, member});
    return {result, std::move(sink.bytes)};
}

// One work area per target, reused from input to input.
inline decoders::WorkArea& work_area() {
    static auto* const work = new decoders::WorkArea;
    return *work;
}

using Decoder = decoders::Result (*)(decoders::WorkArea&, const decoders::DecoderIo&);

// Runs the fast and the literal form of one decoder on the same input, each from the first
// `window_bytes` of the work area holding the same bytes (a stream may read what the window held
// before it), and aborts unless both end with one of their results and agree on it and on the
// bytes handed over.
inline void check_forms_agree(Decoder fast_form, Decoder literal_form, std::size_t window_bytes,
                              const std::uint8_t* data, std::size_t size, decoders::MemberInfo member) {
    auto decode = [&](Decoder decoder) {
        decoders::WorkArea& work = work_area();
        std::memset(work.bytes, 0x5a, window_bytes);
        return run(decoder, work, data, size, member);
    };
    const Decoded fast = decode(fast_form);
    if (int(fast.result) < 0 || int(fast.result) > int(decoders::Result::kIncompleteDistanceTree))
        std::abort();
    const Decoded literal = decode(literal_form);
    if (literal.result != fast.result || literal.bytes != fast.bytes) std::abort();
}

}  // namespace fuzz_decoder
