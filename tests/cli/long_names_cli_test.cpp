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

// The archive itself deep in folders: listed, tested and extracted through its whole path,
// absolute and relative (extract --to makes a relative one absolute before it changes folder);
// a path longer than a run holds is refused as a usage error, never cut to another file's name.
TEST(CliLongNames, AnArchiveBehindALongPathIsOpenedWhole) {
    ScratchDir top;
    std::string relative;
    for (int folder = 0; folder < 8; ++folder) relative += std::string(90, char('k' + folder)) + "/";
    relative += "deep.zip";  // 736 bytes
    fs::create_directories(top.path() / fs::path(relative).parent_path());
    ziptest::write_file((top.path() / relative).string(), ziptest::build_zip({stored("inside.txt", "found\n")}));
    const std::string absolute = (top.path() / relative).string();

    clitest::CliRun listed = run_cli({"list", absolute}, top.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("inside.txt"), std::string::npos) << listed.out;
    clitest::CliRun tested = run_cli({"test", relative}, top.path());
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;

    ScratchDir out;
    clitest::CliRun r = run_cli({"extract", "--to", out.path().string(), relative}, top.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(extest::contents(out.path() / "inside.txt"), "found\n");

    const std::string too_long = std::string(4000, 'x') + "/" + std::string(100, 'y') + ".zip";
    r = run_cli({"test", too_long}, top.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("archive path longer than 4095 bytes"), std::string::npos) << r.err;
}
