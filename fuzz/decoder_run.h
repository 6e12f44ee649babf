// One decoding from memory into memory, for the decoder fuzz targets: they link the decoders
// library and nothing else.
#pragma once

#include <cstdint>
#include <cstdlib>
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

}  // namespace fuzz_decoder
