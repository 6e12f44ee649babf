// In-process listing of a 20,000-member archive over the recording host, and CRC-32 throughput
// of the sliced form beside the literal byte loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/run.h"
#include "tests/support/recording_host.h"

namespace {

// Low byte first, the byte order of ZIP headers: 0x1234 goes out as 34 12. Only the low 16 bits of
// v survive.
void put16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
// Low half first, so 0xE8B7BE43 becomes 43 BE B7 E8.
void put32(std::string& s, unsigned long v) {
    put16(s, unsigned(v & 0xFFFF));
    put16(s, unsigned(v >> 16));
}

// A stored archive of `count` one-byte members.
std::string archive_of(int count) {
    auto path = std::filesystem::temp_directory_path() /
                ("vespunar_listing_bench_" + std::to_string(count) + ".zip");
    std::string z, dir;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "dir%03d/member%05d.txt", i % 200, i);
        std::string n = name;
        // Taken before the local header is appended: the directory entry below must point at the
        // header's first byte.
        unsigned long offset = z.size();
        // The explicit length keeps the zero bytes, at which a plain C string would end. These 14
        // bytes run from the signature through the date; the CRC follows.
        z += std::string("PK\3\4\24\0\0\0\0\0\0\0\0\0", 14);
        put32(z, 0xE8B7BE43);  // CRC of "a"
        put32(z, 1);
        put32(z, 1);
        put16(z, unsigned(n.size()));
        put16(z, 0);
        z += n + "a";
        dir += std::string("PK\1\2\24\0\24\0\0\0\0\0\0\0\0\0", 16);
        put32(dir, 0xE8B7BE43);
        put32(dir, 1);
        put32(dir, 1);
        put16(dir, unsigned(n.size()));
        dir += std::string(8, '\0');  // extra, comment, disk, internal attributes
        put32(dir, 0x20);
        put32(dir, offset);
        dir += n;
    }
    // Measured before the directory is appended, since the end record needs the place where it
    // starts.
    unsigned long dir_offset = z.size();
    z += dir;
    z += std::string("PK\5\6\0\0\0\0", 8);
    // The entries on this disk, then in all. Both fields have 16 bits, so count must stay within
    // 65535.
    put16(z, unsigned(count));
    put16(z, unsigned(count));
    put32(z, dir.size());
    put32(z, dir_offset);
    put16(z, 0);
    // The temporary stream closes at the end of this statement, so the file is written out before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << z;
    return path.string();
}

void BM_ListArchive(benchmark::State& state) {
    const std::string path = archive_of(int(state.range(0)));
    for (auto _ : state) {
        // The check below wants exactly one line per member, so lines of an earlier iteration must
        // not remain.
        recording::reset();
        int result = engine::run({.archive = path.c_str(), .list_format = 2}, recording::host());
        if (result != 0 || recording::state().lines.size() != std::size_t(state.range(0))) {
            state.SkipWithError("the listing failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListArchive)->Arg(20000)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> crc_input() {
    std::vector<std::uint8_t> data(1 << 20);
    std::uint32_t x = 1;
    // The product wraps modulo 2^32 and the top byte is kept, as the low bits of such a generator
    // repeat soon. The first x is 0x41C67EA6, giving the byte 0x41.
    for (auto& b : data) b = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return data;
}

void BM_Crc32Sliced(benchmark::State& state) {
    auto data = crc_input();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::crc32_update(engine::kCrcPreset, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}
BENCHMARK(BM_Crc32Sliced);

// Takes the same bytes and the same preset as the benchmark above, so the two rates compare
// directly.
void BM_Crc32Bytewise(benchmark::State& state) {
    auto data = crc_input();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            engine::crc32_update_bytewise(engine::kCrcPreset, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.size()));
}
BENCHMARK(BM_Crc32Bytewise);

}  // namespace

BENCHMARK_MAIN();
