// The decoder tests' member source; see member_source.h.
#include "tests/support/member_source.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "engine/archive_io.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "tests/support/recording_host.h"

namespace test_support {

namespace {

std::filesystem::path member_file;
std::unique_ptr<engine::Run> member_run;

std::filesystem::path fresh_path() {
    static std::mt19937_64 rng{std::random_device{}()};
    auto dir = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = dir / ("vespunar_member_" + std::to_string(rng()) + ".bin");
        if (!std::filesystem::exists(p)) return p;
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "member_source: %s\n", what);
    std::abort();
}

}  // namespace

void begin_member(const std::vector<std::uint8_t>& compressed, const engine::LocalHeader& header,
                  std::int32_t compressed_left) {
    recording::reset();
    member_file = fresh_path();
    {
        std::ofstream out(member_file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(compressed.data()),
                  std::streamsize(compressed.size()));
        if (!out) fail("cannot write the temporary file");
    }
    const std::string name = member_file.string();
    member_run = std::make_unique<engine::Run>(recording::host());
    if (engine::engine_setup(*member_run, {.archive = name.c_str(), .display = true}) != 1 ||
        engine::input_buffer == nullptr)
        fail("engine_setup failed");
    if (engine::open_archive() != 0) fail("cannot open the temporary file");
    // An empty member has no block to position in; its first read meets the end of the file.
    if (!compressed.empty() && engine::seek_archive(0) != 0) fail("cannot position at 0");
    engine::compressed_left = compressed_left < 0 ? std::int32_t(compressed.size()) : compressed_left;
    engine::local_header = header;
    engine::write_state = 0;
    engine::reset_member_state();
    recording::reset();
}

DecodedMember finish_member() {
    if (engine::write_state == 0 && engine::output_count > 0) (void)engine::write_output_buffer();
    DecodedMember result;
    for (const auto& a : recording::state().appends)
        if (a.repaint == 0) result.bytes.insert(result.bytes.end(), a.bytes.begin(), a.bytes.end());
    result.crc = ~engine::running_crc;
    engine::close_archive();
    engine::engine_teardown(*member_run);
    member_run.reset();
    std::error_code ignored;
    std::filesystem::remove(member_file, ignored);
    return result;
}

}  // namespace test_support
