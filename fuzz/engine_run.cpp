// Arbitrary bytes as an archive file: a long listing run and then a test run, which decodes every
// member the directory offers, with the recording host answering. Nothing may crash, hang or
// read or write out of bounds, whatever the directory, the headers or the data claim.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/engine_entry.h"
#include "tests/support/recording_host.h"

namespace {

const std::string& scratch_file() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vespunar-fuzz-engine-" +
               std::to_string(::getpid()) + ".zip";
    }();
    return path;
}

void one_run(bool list, const char* const* names) {
    recording::reset();
    if (engine::engine_setup(0, list ? 0 : 1, list ? 2 : 0, 1, 0, 1, 0, 0, names ? 1 : 0,
                             scratch_file().c_str(), names))
        (void)engine::engine_process();
    engine::engine_teardown();
}

// Unshrink, Unreduce and Explode run until the local header's uncompressed size is produced,
// whatever the compressed data hold: a few bytes claiming 2 GB would make one input take
// minutes. Every local header's size is capped so that each input stays quick; the engine sees
// the capped bytes as its archive.
constexpr std::uint32_t kSizeCap = 1u << 20;
void cap_local_sizes(std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 30 <= bytes.size(); ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 3 || bytes[i + 3] != 4) continue;
        std::uint8_t* size = &bytes[i + 22];
        std::uint32_t v = std::uint32_t(size[0]) | std::uint32_t(size[1]) << 8 |
                          std::uint32_t(size[2]) << 16 | std::uint32_t(size[3]) << 24;
        if (v <= kSizeCap) continue;
        for (int k = 0; k < 4; ++k) size[k] = std::uint8_t(kSizeCap >> (8 * k));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    cap_local_sizes(bytes);
    std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (f == nullptr) return 0;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    one_run(true, nullptr);
    one_run(false, nullptr);
    // A selection by pattern walks the same directory with names compared.
    static const char* const kNames[] = {"*.txt", "[a-m]*", nullptr};
    one_run(false, kNames);
    std::remove(scratch_file().c_str());
    return 0;
}
