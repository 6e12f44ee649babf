// A member whose path is longer than the 260 UTF-16 units a Windows path once had, in nested
// folders, listed and extracted by vespunar-cli under its whole name (on Windows through the
// extended form of the wide-character calls). tests/cli/long_names.py checks the same against
// Python's zipfile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/extraction_cli_support.h"

namespace {

using namespace extest::prelude;
using clitest::run_cli;

fs::path from_utf8(const std::string& s) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

// 12 folders of 30 Japanese letters (U+3042 on), then a file: 390 UTF-16 units.
std::string deep_japanese_path() {
    std::string path;
    for (int folder = 0; folder < 12; ++folder) {
        for (int i = 0; i < 30; ++i) {
            const unsigned cp = 0x3042 + unsigned((folder + i) % 80);
            path += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        }
        path += "/";
    }
    return path + "end.txt";
}

TEST(CliLongNames, APathBeyondTheOldWindowsLimitIsExtractedWhole) {
    const std::string japanese = deep_japanese_path();
    std::string ascii;
    for (int folder = 0; folder < 6; ++folder) ascii += std::string(60, char('a' + folder)) + "/";
    ascii += "node_modules/package/index.js";
    std::vector<Member> members = {stored(japanese, "deep\n"), stored(ascii, "also deep\n")};
    members[0].flags = 0x0800;
    clitest::Archive archive(members);

    ScratchDir out;
    clitest::CliRun listed = run_cli({"list", archive.path.string()}, out.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  " + japanese + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  " + ascii + "\n"), std::string::npos) << listed.out;

    clitest::CliRun r = run_cli({"extract", "--to", out.path().string(), archive.path.string()}, out.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(extest::contents(out.path() / from_utf8(japanese)), "deep\n");
    EXPECT_EQ(extest::contents(out.path() / from_utf8(ascii)), "also deep\n");

    // Once more: the files are there now, so each is asked about (no terminal: the answer is no)
    // and kept as it was, not replaced unasked.
    r = run_cli({"extract", "--to", out.path().string(), archive.path.string()}, out.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "") << "nothing extracted again";
    EXPECT_EQ(extest::contents(out.path() / from_utf8(japanese)), "deep\n");
}

}  // namespace
