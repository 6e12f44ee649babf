// inflate alone over the decoders' seam from memory (CRC kept, nothing written), on the
// members of the Deflate benchmark archive, beside the literal form and beside inflate without
// the CRC (the decoder's own time): the decoder's speed, without the archive reading of a run.
//
// The archive is $VESPUNAR_DEFLATE_ARCHIVE, or else the one bench/deflate.sh uses, made once by
// bench/deflate_make_archive.py in the temporary directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/decoder_seam_bench.h"
#include "decoders/decoders.h"
#include "decoders/inflate.h"

namespace {

struct Member {
    std::string name;
    std::vector<std::uint8_t> packed;
    std::uint32_t crc = 0, size = 0;
};

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

std::string archive_path() {
    if (const char* p = std::getenv("VESPUNAR_DEFLATE_ARCHIVE")) return p;
    // Where bench/deflate.sh keeps it.
    const auto dir = std::filesystem::temp_directory_path() / "vespunar_deflate_bench";
    const auto path = dir / "deflate_100mb.zip";
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(dir);
        const std::string cmd = std::string("python3 '") + VESPUNAR_SOURCE_DIR +
                                "/bench/deflate_make_archive.py' '" + path.string() + "' 100";
        if (std::system(cmd.c_str()) != 0) return {};
    }
    return path.string();
}

// The members in file order, read from their local headers (the maker writes no descriptors).
const std::vector<Member>& members() {
    static std::vector<Member> all;
    if (!all.empty()) return all;
    std::ifstream in(archive_path(), std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at + 30 <= b.size() && le(b, at, 4) == 0x04034b50;) {
        Member m;
        const auto method = le(b, at + 8, 2);
        m.crc = le(b, at + 14, 4);
        const auto packed = le(b, at + 18, 4);
        m.size = le(b, at + 22, 4);
        const auto name_length = le(b, at + 26, 2), extra_length = le(b, at + 28, 2);
        m.name.assign(b.begin() + long(at + 30), b.begin() + long(at + 30 + name_length));
        const std::size_t data = at + 30 + name_length + extra_length;
        m.packed.assign(b.begin() + long(data), b.begin() + long(data + packed));
        if (method == 8) all.push_back(std::move(m));
        at = data + packed;
    }
    return all;
}

// keep_crc false: without the CRC-32 of the output, which the engine adds to every member.
void run_all(benchmark::State& state, seam_bench::Decoder decoder, bool keep_crc = true) {
    const auto& all = members();
    if (all.empty()) {
        state.SkipWithError("no benchmark archive (python3 is needed to make it)");
        return;
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& m : all) {
            const auto d = seam_bench::decode_member(m.packed, {8, 0, 0, m.size}, decoder, keep_crc);
            if (d.result != decoders::Result::kOk)
                state.SkipWithError(("inflate failed on " + m.name).c_str());
            if (keep_crc ? d.crc != m.crc : d.size != m.size)
                state.SkipWithError(("wrong output of " + m.name).c_str());
            bytes += m.size;
        }
    }
    state.SetBytesProcessed(bytes);
}

void bm_inflate(benchmark::State& state) { run_all(state, decoders::inflate); }
void bm_inflate_literal(benchmark::State& state) { run_all(state, decoders::inflate_literal); }
void bm_inflate_decode_only(benchmark::State& state) { run_all(state, decoders::inflate, false); }

}  // namespace

BENCHMARK(bm_inflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_inflate_literal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_inflate_decode_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
