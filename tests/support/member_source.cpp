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
#include "tests/support/recording_host.h"

namespace test_support {

namespace {

// Runs the engine's input and output paths on a single member held in a temporary file. The file's
// path and the run are kept here between calls, so only one member can be in progress at a time.
// begin_member fills both, member_run lends the run out, and finish_member collects the output and
// releases both; the latter two dereference the run and need a begin_member first.
std::filesystem::path member_file;
std::unique_ptr<engine::Run> member_run_record;

std::filesystem::path fresh_path() {
    // Seeded once per process, so successive calls draw different names; the loop draws again if a
    // name is taken.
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
        // The inner scope closes the stream, flushing the bytes to disk before the engine opens
        // the file.
        std::ofstream out(member_file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(compressed.data()),
                  std::streamsize(compressed.size()));
        if (!out) fail("cannot write the temporary file");
    }
    const std::string name = member_file.string();
    member_run_record = std::make_unique<engine::Run>(recording::host());
    engine::Run& run = *member_run_record;
    if (engine::engine_setup(run, {.archive = name.c_str(), .display = true}) != 1 ||
        run.input_buffer == nullptr)
        fail("engine_setup failed");
    if (engine::open_archive(run) != 0) fail("cannot open the temporary file");
    // An empty member has no block to position in; its first read meets the end of the file.
    if (!compressed.empty() && engine::seek_archive(run, 0) != 0) fail("cannot position at 0");
    // Zero is a real count, not a request for the default: for 5 bytes, -1 gives 5 and 0 gives 0.
    run.compressed_left = compressed_left < 0 ? std::int32_t(compressed.size()) : compressed_left;
    run.local_header = header;
    run.write_state = engine::kWriting;
    engine::reset_member_state(run);
    // Drops whatever setup and opening recorded, so the appends finish_member gathers belong to
    // this member alone.
    recording::reset();
}

DecodedMember finish_member() {
    engine::Run& run = *member_run_record;
    // Must come before the appends and the CRC are read, or the tail of the output would be
    // missing from both. A run no longer in the writing state is left as it stands.
    if (run.write_state == engine::kWriting && run.output_count > 0) (void)engine::write_output_buffer(run);
    DecodedMember result;
    for (const auto& a : recording::state().appends)
        if (a.repaint == 0) result.bytes.insert(result.bytes.end(), a.bytes.begin(), a.bytes.end());
    result.crc = ~run.running_crc;
    // The archive is closed before its file is removed, since Windows refuses to delete a file
    // that is still open in the usual way.
    engine::close_archive(run);
    engine::engine_teardown(run);
    member_run_record.reset();
    std::error_code ignored;
    std::filesystem::remove(member_file, ignored);
    return result;
}

engine::Run& member_run() { return *member_run_record; }

}  // namespace test_support
