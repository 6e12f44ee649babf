// explode_data alone, per variant, over the decoder test seam in test mode (CRC kept, nothing
// written): the decoder's own speed, without the archive reading of a whole run.
#include <benchmark/benchmark.h>

#include <vector>

#include "decoders/decoders.h"
#include "engine/engine_entry.h"
#include "engine/records.h"
#include "tests/decoders/implode_encoder.h"
#include "tests/support/member_source.h"

namespace {

constexpr std::size_t kMemberSize = 8 << 20;

struct Member {
    std::vector<std::uint8_t> content, packed;
};

const Member& member_for(int variant) {
    static Member members[4];
    Member& m = members[variant];
    if (m.content.empty()) {
        m.content = implode_test::mixed_data(kMemberSize, 2000 + variant);
        m.packed = implode_test::implode(m.content, implode_test::kAllVariants[variant]);
    }
    return m;
}

void bm_explode(benchmark::State& state) {
    const int variant = int(state.range(0));
    const Member& m = member_for(variant);
    engine::LocalHeader header{};
    header.method = 6;
    header.flags = implode_test::kAllVariants[variant].flags();
    header.compressed_size = std::uint32_t(m.packed.size());
    header.size = std::uint32_t(m.content.size());
    header.crc = implode_test::crc32_of(m.content);
    for (auto _ : state) {
        state.PauseTiming();
        test_support::begin_member(m.packed, header);
        engine::run_options.display = false;
        engine::run_options.test = true;
        state.ResumeTiming();
        const int result = decoders::explode_data();
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        const auto out = test_support::finish_member();
        if (result != 0 && result != 5) state.SkipWithError("explode failed");
        if (out.crc != header.crc) state.SkipWithError("bad CRC");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(m.content.size()));
    state.counters["ratio"] = double(m.packed.size()) / double(m.content.size());
}

}  // namespace

// 0: 4K raw literals, 1: 8K raw literals, 2: 4K literal tree, 3: 8K literal tree.
BENCHMARK(bm_explode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
