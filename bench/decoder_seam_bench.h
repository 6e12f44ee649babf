// The timing loop of the decoder benchmarks: one member over the decoder test seam in test mode
// (CRC kept, nothing written), so that only the decoder's own work is timed, without the archive
// reading of a whole run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/engine_entry.h"
#include "engine/records.h"
#include "tests/support/member_source.h"

namespace seam_bench {

constexpr std::size_t kMemberSize = 8 << 20;

struct Member {
    std::vector<std::uint8_t> content, packed;
};

struct Decoded {
    int result;
    test_support::DecodedMember out;
};

// One member through `decode` with only the decoding itself timed. Returns with the timing
// paused, so that the caller's checks of the result are not timed either; the caller resumes.
template <class Decode>
Decoded decode_member(benchmark::State& state, const std::vector<std::uint8_t>& packed,
                      const engine::LocalHeader& header, Decode decode) {
    state.PauseTiming();
    test_support::begin_member(packed, header);
    engine::run_options.display = false;
    engine::run_options.test = true;
    state.ResumeTiming();
    const int result = decode();
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    return {result, test_support::finish_member()};
}

// `header` gives the method and flags; the sizes come from `m`. `decode` is timed alone and
// returns the decoder's result, which `accepted` then judges outside the timing.
template <class Decode, class Accepted>
void time_decoding(benchmark::State& state, const Member& m, engine::LocalHeader header, std::uint32_t crc,
                   Decode decode, Accepted accepted, const char* failure) {
    header.compressed_size = std::uint32_t(m.packed.size());
    header.size = std::uint32_t(m.content.size());
    header.crc = crc;
    for (auto _ : state) {
        const Decoded d = decode_member(state, m.packed, header, decode);
        if (!accepted(d.result)) state.SkipWithError(failure);
        if (d.out.crc != header.crc) state.SkipWithError("bad CRC");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.content.size()));
    state.counters["ratio"] = double(m.packed.size()) / double(m.content.size());
}

}  // namespace seam_bench
