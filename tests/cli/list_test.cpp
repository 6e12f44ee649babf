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

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself; inside a helper it would leave only the helper and the test would run on.
#define NEED_PROGRAMS() \
    if (!cli_test::can_run_programs()) GTEST_SKIP() << "child programs are not run here"

const std::string kSample = std::string(VESPUNAR_SOURCE_DIR) + "/tests/fixtures/sample.zip";

TEST(CliList, SampleArchiveLongAndShort) {
    NEED_PROGRAMS();
    auto o = run_cli({"list", kSample});
    EXPECT_EQ(o.status, 0) << o.err;
    // The whole text is compared, so every column width counts. Ratios are the saving rounded to a
    // whole percent: README.TXT gives (282 - 90) / 282 = 68 %, the totals (5945 - 195) / 5945 =
    // 96.7, shown as 97 %. The empty folder entry shows 0 % although its size cannot be divided
    // by.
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
    // These messages are expected on standard output, not on the error stream, and they quote the
    // name with .zip added although it was given without.
    auto o = run_cli({"list", dir + "/missing"});
    EXPECT_EQ(o.out, "error:  can't find zipfile [ " + dir + "/missing.zip ]\n"
                     "error:  can't open zipfile [ " + dir + "/missing.zip ]\n");
}

TEST(CliList, ResultOfABrokenArchiveIsTheExitStatus) {
    NEED_PROGRAMS();
    auto built = fixture::build({{.name = "a", .data = "x"}}, {.this_disk = 3});
    std::string path = cli_test::scratch() + "/multi.zip";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it. Binary mode keeps Windows from turning 0x0A bytes into CR
    // LF.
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
    // 0x81 in the DOS code page is U+00FC, which is C3 BC in UTF-8. The literal is split because b
    // and e are hex digits and would be read as part of the escape before them. The three leading
    // spaces tie the match to the start of the name column.
    EXPECT_NE(o.out.find("   \xC3\xBC" "ber.txt\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("   caf\xC3\xA9\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << "no escape byte reaches the terminal";
    // A name typed in UTF-8 selects the DOS name it stands for.
    o = run_cli({"list", "--short", path, "\xC3\xBC" "ber.txt"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("ber.txt\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("caf"), std::string::npos) << o.out;
}

// Archives written by Python's zipfile, by bsdtar and by 7zz, listed by vespunar-cli and by 7zz:
// the same names, sizes, compressed sizes, methods and CRCs.
struct Listed {
    std::string size, packed, method, crc;
};

// Keys each member by its name. The checks inside are EXPECT because ASSERT only works in a
// function returning void; a failed run yields a short map, which the caller's member count then
// catches.
std::map<std::string, Listed> our_listing(const std::string& path) {
    std::map<std::string, Listed> ours;
    auto o = run_cli({"list", path});
    EXPECT_EQ(o.status, 0) << o.out;
    std::istringstream lines(o.out);
    std::string line;
    std::getline(lines, line);  // heading
    // The row of dashes ends the members; without this stop the totals line under it would be read
    // as one more.
    while (std::getline(lines, line) && line.rfind(" ------", 0) != 0) {
        // The name follows the CRC and three spaces; a wide number (a member that grew by
        // more than 99 %) may have pushed it past column 58.
        std::istringstream fields(line);
        std::string size, method, packed, ratio, date, time, crc;
        fields >> size >> method >> packed >> ratio >> date >> time >> crc;
        EXPECT_TRUE(fields) << line;
        // On a failed stream tellg gives -1, and adding 3 to that as a size_t wraps to 2, which
        // would cut a false name out of the line.
        if (!fields) break;
        // tellg stands just behind the CRC. For README.TXT in the sample listing that is column
        // 55, so the name starts at 58. Taking the rest of the line, not another >>, keeps names
        // with spaces whole.
        std::string name = line.substr(std::size_t(fields.tellg()) + 3);
        // 7zz shows a directory without its trailing slash.
        if (!name.empty() && name.back() == '/') name.pop_back();
        ours[name] = {size, packed, method, crc};
    }
    return ours;
}

std::map<std::string, Listed> their_listing(const std::string& path) {
    std::map<std::string, Listed> theirs;
    auto t = cli_test::run_shell("7zz l -slt " + cli_test::quote(path));
    EXPECT_EQ(t.status, 0) << t.err;
    std::istringstream slt(t.out);
    std::string line, current;
    bool in_members = false;
    while (std::getline(slt, line)) {
        // The row of ten dashes parts the archive's own properties, which include a Path line too,
        // from those of the members.
        if (line == "----------") in_members = true;
        if (!in_members) continue;
        // Matches the key only at the start of the line, so Size does not match "Packed Size =
        // 64". On no match the output string keeps its value and the result is false.
        auto value = [&](const char* key, std::string& into) {
            std::string k = std::string(key) + " = ";
            if (line.rfind(k, 0) == 0) into = line.substr(k.size());
            return line.rfind(k, 0) == 0;
        };
        std::string v;
        if (value("Path", v)) current = v;
        if (value("Size", v)) theirs[current].size = v;
        if (value("Packed Size", v)) theirs[current].packed = v;
        // Brings 7zz's words to ours: whatever follows Deflate is dropped, and Store becomes
        // Stored. Other methods pass unchanged and are not compared later.
        if (value("Method", v)) theirs[current].method = v.rfind("Deflate", 0) == 0 ? "Deflate"
                                                         : v == "Store"             ? "Stored"
                                                                                    : v;
        if (value("CRC", v)) {
            // 7zz leaves the CRC empty for a folder, where our listing prints eight zeros.
            std::string crc = v.empty() ? "00000000" : v;
            // 7zz writes hex digits in capitals, ours are lower case. The cast matters because
            // tolower is undefined for negative char values.
            for (auto& ch : crc) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            theirs[current].crc = crc;
        }
    }
    return theirs;
}

TEST(CliList, AgreesWithAnIndependentLister) {
    NEED_PROGRAMS();
    if (!cli_test::have_program("7zz")) GTEST_SKIP() << "7zz is not installed";
    const std::string dir = cli_test::scratch();
    // Files for the archivers that take a tree: a text that compresses, one that grows, an
    // empty file and a directory.
    const std::string tree = "cd " + cli_test::quote(dir) +
                             " && mkdir -p in/sub && printf 'line\\n%.0s' $(seq 500) > in/a.txt"
                             " && head -c 3000 /dev/urandom > in/sub/noise.bin"
                             " && : > in/sub/empty && echo hi > in/hi.txt"
                             " && echo x > 'in/Gr\xC3\xBC\xC3\x9F" "e.txt' && cd in && ";
    // Raw string: the backslashes reach Python as written. The fixed seed repeats the same data on
    // each run. i % 3 stores members 0, 3, ... 39, 14 of them, and deflates the other 26; with
    // empty.txt, dir/, random.bin and the accented name that makes 44 members.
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
    z.writestr('caf\u00e9 \u00fcber.txt', b'a UTF-8 flagged name')
    z.comment = b'made by zipfile'
)";
    struct Maker {
        const char* why;
        const char* tool;
        std::string archive;
        // Known from how the archive is made, so a member that both listers miss is still noticed.
        // For the tree it is 6: a.txt, hi.txt, the accented name, sub, noise.bin and empty.
        std::size_t members;
    };
    const Maker makers[] = {
        {"Python's zipfile, with a comment and a UTF-8 name", "python3", dir + "/python.zip", 44},
        {"bsdtar: streamed members with data descriptors, a UTF-8 name", "bsdtar", dir + "/bsdtar.zip", 6},
        {"7zz: extra fields with NTFS times, a UTF-8 name", "7zz", dir + "/7zz.zip", 6},
    };
    for (const auto& m : makers) {
        if (!cli_test::have_program(m.tool)) continue;
        if (std::string(m.tool) == "python3") {
            ASSERT_EQ(cli_test::run_python(script, {m.archive}), 0);
        } else if (std::string(m.tool) == "bsdtar") {
            ASSERT_EQ(cli_test::run_shell(tree + "bsdtar --format zip -cf " +
                                          cli_test::quote(m.archive) + " a.txt hi.txt sub Gr*")
                          .status,
                      0);
        } else {
            ASSERT_EQ(cli_test::run_shell(tree + "7zz a -bd " + cli_test::quote(m.archive) +
                                          " a.txt hi.txt sub Gr*")
                          .status,
                      0);
        }
        auto ours = our_listing(m.archive);
        auto theirs = their_listing(m.archive);
        EXPECT_EQ(ours.size(), m.members) << m.why;
        EXPECT_EQ(theirs.size(), ours.size()) << m.why;
        for (const auto& [name, info] : ours) {
            // Together with the equal sizes above this gives the same set of names. The check has
            // to come before theirs[name], which would insert an empty entry for an unknown name.
            ASSERT_TRUE(theirs.count(name)) << m.why << ": " << name;
            const Listed& t = theirs[name];
            EXPECT_EQ(info.size, t.size) << m.why << ": " << name;
            EXPECT_EQ(info.packed, t.packed) << m.why << ": " << name;
            EXPECT_EQ(info.crc, t.crc) << m.why << ": " << name;
            if (t.method == "Stored" || t.method == "Deflate") {
                EXPECT_EQ(info.method, t.method) << m.why << ": " << name;
            }
        }
    }
}

// Odd archives as a user meets them: what the terminal shows and the exit status.
TEST(CliList, OddArchives) {
    NEED_PROGRAMS();
    if (!cli_test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = cli_test::scratch();
    // Every member dated 1 January 2000, 12:34, so that the lines are fixed.
    const char* script = R"(
import sys, zipfile, struct
kind, path = sys.argv[1], sys.argv[2]
def member(z, name, data, comment=b''):
    zi = zipfile.ZipInfo(name, (2000, 1, 1, 12, 34, 0))
    zi.comment = comment
    z.writestr(zi, data)
if kind == 'empty':
    zipfile.ZipFile(path, 'w').close()
elif kind == 'stub':
    import io
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w') as z:
        member(z, 'in.txt', b'inside')
    open(path, 'wb').write(b'MZ' + b'\0' * 11998 + b.getvalue())
elif kind == 'undercounted':
    with zipfile.ZipFile(path, 'w') as z:
        member(z, 'a.txt', b'a', b'first')
        member(z, 'b.txt', b'b')
    d = bytearray(open(path, 'rb').read())
    i = d.rfind(b'PK\5\6')
    d[i + 8:i + 12] = struct.pack('<HH', 1, 1)
    open(path, 'wb').write(bytes(d))
elif kind == 'nocomment':
    with zipfile.ZipFile(path, 'w') as z:
        member(z, 'a.txt', b'a')
)";
    const std::string kLong = " Length  Method   Size  Ratio   Date    Time   CRC-32     Name\n";
    const std::string kSeparator =
        " ------          ------  ---                              -------\n";
    struct Case {
        const char* why;
        const char* kind;
        const char* verb;
        int status;
        std::string out;
    };
    // stub: 2 bytes MZ and 11998 zeros make the 12000, and since the archive was built in memory
    // first, its offsets are all short by that much. undercounted: both entry counts in the end
    // record are set to 1 while two headers exist, so only a.txt is listed, with its comment
    // beneath, and the warning comes after the totals.
    const Case cases[] = {
        {"an empty archive", "empty", "list", 1, "warning:  zipfile is empty\n"},
        {"a self-extractor: 12000 bytes of program in front", "stub", "list", 1,
         "\nwarning:  extra 12000 bytes at beginning or within zipfile\n"
         "          (attempting to process anyway)\n\n" +
             kLong +
             "      6  Stored       6   0%  01-01-00  12:34  bafef2b4   in.txt\n" + kSeparator +
             "      6               6   0%                              1      \n"},
        {"more headers than the end record counts: the totals stay under the lines",
         "undercounted", "list", 1,
         kLong + "      1  Stored       1   0%  01-01-00  12:34  e8b7be43   a.txt\nfirst\n" +
             kSeparator + "      1               1   0%                              1      \n" +
             "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n"},
        {"the comment of an archive that has none", "nocomment", "comment", 0, ""},
        {"an empty archive's comment", "empty", "comment", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.kind + ".zip";
        ASSERT_EQ(cli_test::run_python(script, {c.kind, path}), 0) << c.why;
        auto o = run_cli({c.verb, path});
        EXPECT_EQ(o.status, c.status) << c.why;
        EXPECT_EQ(o.out, c.out) << c.why;
    }
}

}  // namespace
