// explode alone, per variant, over the decoders' seam from memory (CRC kept, nothing
// written): the decoder's own speed, without the archive reading of a whole run.
#include "bench/decoder_seam_bench.h"
#include "decoders/decoders.h"
#include "tests/decoders/implode_encoder.h"

namespace {

using seam_bench::kMemberSize;
using seam_bench::Member;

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
    const decoders::MemberInfo member{6, implode_test::kAllVariants[variant].flags(), 0, 0};
    seam_bench::time_decoding(state, m, member, implode_test::crc32_of(m.content),
                              decoders::explode, decoders::succeeded, "explode failed");
}

}  // namespace

// 0: 4K raw literals, 1: 8K raw literals, 2: 4K literal tree, 3: 8K literal tree.
BENCHMARK(bm_explode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
