// unshrink_data and expand_data alone, over the decoder test seam in test mode (CRC kept,
// nothing written): the decoders' own speed, without the archive reading of a whole run.
#include <benchmark/benchmark.h>

#include <vector>

#include "decoders/decoders.h"
#include "engine/engine_entry.h"
#include "engine/records.h"
#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"
#include "tests/decoders/shrink_zip.h"
#include "tests/support/member_source.h"

namespace {

constexpr std::size_t kMemberSize = 8 << 20;

struct Member {
    std::vector<std::uint8_t> content, packed;
};

std::vector<std::uint8_t> sample(int kind) {
    return kind == 0 ? shrink_test::text_like(kMemberSize, 300) : shrink_test::binary_like(kMemberSize, 301);
}

void run(benchmark::State& state, const Member& m, std::uint16_t method, void (*decode)()) {
    engine::LocalHeader header{};
    header.method = method;
    header.compressed_size = std::uint32_t(m.packed.size());
    header.size = std::uint32_t(m.content.size());
    header.crc = shrink_test::crc32_of(m.content);
    for (auto _ : state) {
        state.PauseTiming();
        test_support::begin_member(m.packed, header);
        engine::run_options.display = false;
        engine::run_options.test = true;
        state.ResumeTiming();
        decode();
        state.PauseTiming();
        const auto out = test_support::finish_member();
        if (out.crc != header.crc) state.SkipWithError("bad CRC");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.content.size()));
    state.counters["ratio"] = double(m.packed.size()) / double(m.content.size());
}

// 0: text-like, 1: binary-like.
void bm_unshrink(benchmark::State& state) {
    static Member members[2];
    Member& m = members[state.range(0)];
    if (m.content.empty()) {
        m.content = sample(int(state.range(0)));
        m.packed = shrink_test::shrink(m.content);
    }
    run(state, m, 1, decoders::unshrink_data);
}

// range(0): kind as above; range(1): factor.
void bm_unreduce(benchmark::State& state) {
    static Member members[2][5];
    Member& m = members[state.range(0)][state.range(1)];
    if (m.content.empty()) {
        m.content = sample(int(state.range(0)));
        m.packed = reduce_test::reduce(m.content, {int(state.range(1)), true, 63});
    }
    run(state, m, std::uint16_t(state.range(1) + 1), decoders::expand_data);
}

}  // namespace

BENCHMARK(bm_unshrink)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_unreduce)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
