// vespunar-cli list and comment, run as a program: output layout, names for the terminal,
// exit statuses, and agreement with an independent lister on an archive another tool wrote.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/engine/archive_builder.h"

namespace {

using cli_test::run_cli;

#define NEED_PROGRAMS() \
    if (!cli_test::can_run_programs()) GTEST_SKIP() << "child programs are not run here"

const std::string kSample = std::string(VESPUNAR_SOURCE_DIR) + "/tests/fixtures/sample.zip";

TEST(CliList, SampleArchiveLongAndShort) {
    NEED_PROGRAMS();
    auto o = run_cli({"list", kSample});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              " Length  Method   Size  Ratio   Date    Time   CRC-32     Name\n"
              "    282  Deflate     90  68%  03-14-24  09:26  15f066ee   README.TXT\n"
              "     13  Stored      13   0%  12-01-23  17:05  6f273d2d   NOTES.TXT\n"
              "      0  Stored       0   0%  03-14-24  09:20  00000000   DOCS/\n"
              "   5210  Deflate     64  99%  03-14-24  09:21  fdba70a5   DOCS/CHAPTER1.TXT\n"
              "    440  Deflate     28  94%  03-14-24  09:22  f4277a05   DOCS/CHAPTER2.TXT\n"
              " ------          ------  ---                              -------\n"
              "   5945             195  97%                              5      \n");
    o = run_cli({"list", "--short", kSample, "DOCS/*", "NOTES.TXT"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              " Length    Date    Time    Name\n"
              "     13  12-01-23  17:05   NOTES.TXT\n"
              "      0  03-14-24  09:20   DOCS/\n"
              "   5210  03-14-24  09:21   DOCS/CHAPTER1.TXT\n"
              "    440  03-14-24  09:22   DOCS/CHAPTER2.TXT\n"
              " ------                    -------\n"
              "   5663                    4      \n");
}

TEST(CliComment, ShownWithTheCarriageReturnRule) {
    NEED_PROGRAMS();
    auto o = run_cli({"comment", kSample});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Vespunar sample archive\nMade for the demonstration and the tests.\n\n");
}

TEST(CliStatus, ResultCodesAndUsage) {
    NEED_PROGRAMS();
    const std::string dir = cli_test::scratch();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* why;
    };
    const Case cases[] = {
        {{}, 64, "no command"},
        {{"frobnicate", kSample}, 64, "unknown command"},
        {{"list"}, 64, "no archive"},
        {{"list", "--bogus", kSample}, 64, "unknown option"},
        {{"test", "--short", kSample}, 64, "--short belongs to list"},
        {{"extract", "--to"}, 64, "--to without a directory"},
        {{"comment", kSample, "x"}, 64, "comment takes no names"},
        {{"--help"}, 0, "help"},
        {{"--version"}, 0, "version"},
        {{"list", dir + "/missing"}, 9, "no such archive"},
    };
    for (const auto& c : cases) {
        auto o = run_cli(c.args);
        EXPECT_EQ(o.status, c.status) << c.why;
        if (c.status == 64) {
            EXPECT_NE(o.err.find("usage: vespunar-cli"), std::string::npos) << c.why;
        }
    }
    auto o = run_cli({"list", dir + "/missing"});
    EXPECT_EQ(o.out, "error:  can't find zipfile [ " + dir + "/missing.zip ]\n"
                     "error:  can't open zipfile [ " + dir + "/missing.zip ]\n");
}

TEST(CliList, ResultOfABrokenArchiveIsTheExitStatus) {
    NEED_PROGRAMS();
    auto built = fixture::build({{.name = "a", .data = "x"}}, {.this_disk = 3});
    std::string path = cli_test::scratch() + "/multi.zip";
    std::ofstream(path, std::ios::binary) << built.bytes;
    auto o = run_cli({"list", path});
    EXPECT_EQ(o.status, 11);
    EXPECT_EQ(o.out, "\nerror:  zipfile is part of multi-disk archive (sorry, not supported).\n");
}

TEST(CliList, NamesForTheTerminal) {
    NEED_PROGRAMS();
    // A DOS name with u-umlaut (0x81), a UTF-8 name, and a name holding an escape byte.
    auto built = fixture::build({{.name = "\x81" "ber.txt", .data = "1"},
                                 {.name = "caf\xC3\xA9", .data = "2", .flags = 0x800},
                                 {.name = "bad\x1b[2Jname", .data = "3"}});
    std::string path = cli_test::scratch() + "/names.zip";
    std::ofstream(path, std::ios::binary) << built.bytes;
    auto o = run_cli({"list", "--short", path});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("   \xC3\xBC" "ber.txt\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("   caf\xC3\xA9\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
    // A name typed in UTF-8 selects the DOS name it stands for.
    o = run_cli({"list", "--short", path, "\xC3\xBC" "ber.txt"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("ber.txt\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("caf"), std::string::npos) << o.out;
}

// An archive written by Python's zipfile, listed by vespunar-cli and by 7zz: the same names,
// sizes and CRCs.
TEST(CliList, AgreesWithAnIndependentLister) {
    NEED_PROGRAMS();
    if (!cli_test::have_program("7zz")) GTEST_SKIP() << "7zz is not installed";
    if (!cli_test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string path = cli_test::scratch() + "/python.zip";
    const char* script = R"(
import sys, zipfile, random
random.seed(5)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('empty.txt', b'')
    z.writestr(zipfile.ZipInfo('dir/'), b'')
    for i in range(40):
        n = random.choice([1, 10, 1000, 70000])
        data = bytes(random.choice(b'abcdefgh \n') for _ in range(n))
        method = zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED
        z.writestr('dir/member%02d.txt' % i, data, compress_type=method)
    z.writestr('random.bin', bytes(random.getrandbits(8) for _ in range(5000)),
               compress_type=zipfile.ZIP_DEFLATED)
    z.comment = b'made by zipfile'
)";
    ASSERT_EQ(cli_test::run_python(script, {path}), 0);

    struct Info {
        std::string size, crc;
    };
    std::map<std::string, Info> ours, theirs;
    auto o = run_cli({"list", path});
    ASSERT_EQ(o.status, 0) << o.out;
    std::istringstream lines(o.out);
    std::string line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line) && line.rfind(" ------", 0) != 0) {
        // The name follows the CRC and three spaces; a wide number (a member that grew by
        // more than 99 %) may have pushed it past column 58.
        std::istringstream fields(line);
        std::string size, method, packed, ratio, date, time, crc;
        fields >> size >> method >> packed >> ratio >> date >> time >> crc;
        ASSERT_TRUE(fields) << line;
        ours[line.substr(std::size_t(fields.tellg()) + 3)] = {size, crc};
    }
    auto t = cli_test::run_shell("7zz l -slt " + cli_test::quote(path));
    ASSERT_EQ(t.status, 0) << t.err;
    std::istringstream slt(t.out);
    std::string current;
    bool in_members = false;
    while (std::getline(slt, line)) {
        if (line == "----------") in_members = true;
        if (!in_members) continue;
        auto value = [&](const char* key) -> std::string {
            std::string k = std::string(key) + " = ";
            return line.rfind(k, 0) == 0 ? line.substr(k.size()) : std::string("\x01");
        };
        if (auto v = value("Path"); v != "\x01") current = v;
        if (auto v = value("Size"); v != "\x01") theirs[current].size = v;
        if (auto v = value("CRC"); v != "\x01") {
            std::string crc = v.empty() ? "00000000" : v;
            for (auto& ch : crc) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            theirs[current].crc = crc;
        }
    }
    ASSERT_EQ(ours.size(), 43u);
    ASSERT_EQ(theirs.size(), ours.size());
    for (const auto& [name, info] : ours) {
        // 7zz shows a directory without its trailing slash.
        std::string key = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
        ASSERT_TRUE(theirs.count(key)) << name;
        EXPECT_EQ(info.size, theirs[key].size) << name;
        EXPECT_EQ(info.crc, theirs[key].crc) << name;
    }
}

}  // namespace
