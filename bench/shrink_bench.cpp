// unshrink and unreduce alone, over the decoders' seam from memory (CRC kept, nothing
// written): the decoders' own speed, without the archive reading of a whole run.
#include "bench/decoder_seam_bench.h"
#include "decoders/decoders.h"
#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"
#include "tests/decoders/shrink_zip.h"

namespace {

using seam_bench::kMemberSize;
using seam_bench::Member;

std::vector<std::uint8_t> sample(int kind) {
    return kind == 0 ? shrink_test::text_like(kMemberSize, 300) : shrink_test::binary_like(kMemberSize, 301);
}

// Neither decoder's result is judged here: the CRC of what it wrote is.
void run(benchmark::State& state, const Member& m, std::uint16_t method, seam_bench::Decoder decode) {
    seam_bench::time_decoding(state, m, {method, 0, 0, 0}, shrink_test::crc32_of(m.content), decode,
                              [](decoders::Result) { return true; }, "");
}

// 0: text-like, 1: binary-like.
void bm_unshrink(benchmark::State& state) {
    static Member members[2];
    Member& m = members[state.range(0)];
    if (m.content.empty()) {
        m.content = sample(int(state.range(0)));
        m.packed = shrink_test::shrink(m.content);
    }
    run(state, m, 1, decoders::unshrink);
}

// range(0): kind as above; range(1): factor.
void bm_unreduce(benchmark::State& state) {
    static Member members[2][5];
    Member& m = members[state.range(0)][state.range(1)];
    if (m.content.empty()) {
        m.content = sample(int(state.range(0)));
        m.packed = reduce_test::reduce(m.content, {int(state.range(1)), true, 63});
    }
    run(state, m, std::uint16_t(state.range(1) + 1), decoders::unreduce);
}

}  // namespace

BENCHMARK(bm_unshrink)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_unreduce)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
