// CRC-32 throughput of every kernel this build can select: over one 2048-byte block again and
// again (the engine's output block, always in the first-level cache), over 1 MB (second-level
// cache) and over 64 MB (no cache holds it: the memory's limit).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/crc32.h"

namespace {

const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> v(std::size_t(64) << 20);
        std::mt19937_64 rng(1);
        for (auto& b : v) b = std::uint8_t(rng());
        return v;
    }();
    return bytes;
}

void crc(benchmark::State& state, engine::CrcKernel kernel) {
    if (!engine::crc32_select_kernel(kernel)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    const std::size_t n = std::size_t(state.range(0));
    const std::uint8_t* p = data().data();
    // One running register over call after call, as the engine keeps it over a member.
    std::uint32_t r = engine::kCrcPreset;
    for (auto _ : state) {
        r = engine::crc32_update(r, p, n);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
    engine::crc32_select_best();
}

void args(benchmark::internal::Benchmark* b) { b->Arg(2048)->Arg(1 << 20)->Arg(64 << 20); }

BENCHMARK_CAPTURE(crc, bytewise, engine::CrcKernel::bytewise)->Apply(args);
BENCHMARK_CAPTURE(crc, sliced, engine::CrcKernel::sliced)->Apply(args);
BENCHMARK_CAPTURE(crc, clmul, engine::CrcKernel::clmul)->Apply(args);
BENCHMARK_CAPTURE(crc, vpclmul, engine::CrcKernel::vpclmul)->Apply(args);
BENCHMARK_CAPTURE(crc, arm_crc, engine::CrcKernel::arm_crc)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
