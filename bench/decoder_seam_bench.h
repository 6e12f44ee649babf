// The timing loop of the decoder benchmarks: one member through its decoder's seam, from memory
// into a sink that keeps the CRC-32 of what it is handed (nothing written), so that only the
// decoder's own work and the CRC are timed, without the archive reading of a whole run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "decoders/decoders.h"
#include "engine/crc32.h"

namespace seam_bench {

constexpr std::size_t kMemberSize = 8 << 20;

struct Member {
    std::vector<std::uint8_t> content, packed;
};

using Decoder = decoders::Result (*)(decoders::WorkArea&, const decoders::DecoderIo&);

struct CrcSink final : decoders::Sink {
    std::uint32_t crc = engine::kCrcPreset;
    std::size_t count = 0;
    bool keep_crc = true;  // false: the decoder's own time alone (the size is still checked)
    void put(const std::uint8_t* bytes, std::size_t n) override {
        if (keep_crc) crc = engine::crc32_update(crc, bytes, n);
        count += n;
    }
};

struct Decoded {
    decoders::Result result;
    std::uint32_t crc;
    std::size_t size;
};

inline decoders::WorkArea& work_area() {
    static auto* const work = new decoders::WorkArea;
    return *work;
}

// One member through `decode`.
inline Decoded decode_member(const std::vector<std::uint8_t>& packed, decoders::MemberInfo member,
                             Decoder decode, bool keep_crc = true) {
    decoders::MemorySource source(packed.data(), packed.size());
    CrcSink sink;
    sink.keep_crc = keep_crc;
    member.compressed_size = std::int64_t(packed.size());
    const decoders::Result result = decode(work_area(), {source, sink, member});
    benchmark::DoNotOptimize(result);
    return {result, ~sink.crc, sink.count};
}

// `member` gives the method and flags; the sizes come from `m`. `accepted` judges the result.
template <class Accepted>
void time_decoding(benchmark::State& state, const Member& m, decoders::MemberInfo member,
                   std::uint32_t crc, Decoder decode, Accepted accepted, const char* failure) {
    member.size = m.content.size();
    for (auto _ : state) {
        const Decoded d = decode_member(m.packed, member, decode);
        if (!accepted(d.result)) state.SkipWithError(failure);
        if (d.crc != crc) state.SkipWithError("bad CRC");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.content.size()));
    state.counters["ratio"] = double(m.packed.size()) / double(m.content.size());
}

}  // namespace seam_bench
