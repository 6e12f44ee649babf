// Deflate64 members (method 9) through whole runs: the sample 7zz wrote tests OK and extracts,
// members of 7zz at levels 1, 5 and 9 extract as `7zz x` extracts them, and damaged Deflate64
// data are reported as damaged Deflate data are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/engine/extraction_run.h"
#include "tests/support/installed_program.h"
#include "tests/support/recording_host.h"

namespace {

using extest::Mode;
using extest::RunRequest;
using extest::ScratchDir;
namespace fs = std::filesystem;

const fs::path kSample = fs::path(VESPUNAR_SOURCE_DIR) / "tests/fixtures/deflate64/sample.zip";

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string status() { return recording::state().status; }

TEST(Deflate64Runs, TheSampleTestsOk) {
    ScratchDir work;
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(extest::run_engine(kSample, test, work.path()), 0) << status();
    EXPECT_EQ(status(),
              "  Testing: far.bin                 OK\n"
              "  Testing: text.txt                OK\n"
              "  Testing: tiny.txt                OK\n");
}

TEST(Deflate64Runs, TheSampleExtractsWithInflatesProgressLine) {
    ScratchDir work;
    EXPECT_EQ(extest::run_engine(kSample, RunRequest{}, work.path()), 0) << status();
    EXPECT_EQ(status(),
              "  Inflating: far.bin                \n"
              "  Inflating: text.txt               \n"
              " Extracting: tiny.txt               \n");
    EXPECT_EQ(read_all(work / "far.bin").size(), 145000u);
    EXPECT_EQ(read_all(work / "text.txt").size(), 60900u);
}

// The first byte of a member's data made a block of type 3: the messages and the result of a
// Deflate member so damaged. The sample's local header of far.bin is the archive's first.
TEST(Deflate64Runs, DamagedDataReadLikeDamagedDeflate) {
    std::string bytes = read_all(kSample);
    ASSERT_GT(bytes.size(), 40u);
    const std::size_t data = 30 + std::size_t(std::uint8_t(bytes[26]) | std::uint8_t(bytes[27]) << 8) +
                             std::size_t(std::uint8_t(bytes[28]) | std::uint8_t(bytes[29]) << 8);
    bytes[data] = char(0x07);  // last block, type 3
    ScratchDir dir, work;
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(extest::run_on_bytes(bytes, test, dir, work.path()), 2);
    EXPECT_EQ(status().substr(0, status().find('\n', status().find("error"))),
              "  Testing: far.bin" + std::string(22 - 7, ' ') +
                  " \n  error:  invalid compressed data for inflate format");
}

TEST(Deflate64Runs, ExtractsAsSevenZipDoesAtEveryLevel) {
    if (!test_support::have_program("7zz")) GTEST_SKIP() << "7zz not installed";
    ScratchDir src;
    std::mt19937 rng(7);
    std::string block(30000, '\0');
    for (auto& c : block) c = char(rng());
    std::string data = block + std::string(20000, 'w') + block + std::string(100000, 'r') + block;
    std::ofstream(src / "far.bin", std::ios::binary) << data;
    std::ofstream(src / "small.txt", std::ios::binary) << "a small member\n";
    for (int level : {1, 5, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const fs::path zip = src / ("l" + std::to_string(level) + ".zip");
        const std::string make = "cd '" + src.path().string() + "' && 7zz a -tzip -mm=Deflate64 -mx=" +
                                 std::to_string(level) + " '" + zip.string() + "' far.bin small.txt >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        ScratchDir ours, theirs;
        EXPECT_EQ(extest::run_engine(zip, RunRequest{}, ours.path()), 0) << status();
        const std::string peer = "7zz x -o'" + theirs.path().string() + "' '" + zip.string() + "' >/dev/null";
        ASSERT_EQ(std::system(peer.c_str()), 0);
        for (const char* name : {"far.bin", "small.txt"})
            EXPECT_TRUE(read_all(ours / name) == read_all(theirs / name)) << name;
        EXPECT_EQ(read_all(ours / "far.bin"), data);
    }
}

}  // namespace
