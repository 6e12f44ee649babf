// vespunar-cli on archives that lie and on outputs that fail: the name listed is the name
// written, members sharing their data are decoded once, sizes are checked, and a failing or
// closed standard output is reported (or ends the program) as users expect.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/extraction_cli_support.h"

namespace {

using namespace extest::prelude;
using clitest::Archive;
using clitest::run_cli;

// Deflate data made of stored blocks only: a valid method-8 stream for any bytes, with no
// compressor needed.
std::string deflate_stored(const std::string& data) {
    std::string out;
    std::size_t at = 0;
    do {
        std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
        bool last = at + n == data.size();
        out += char(last ? 1 : 0);
        out += char(n & 0xFF);
        out += char(n >> 8);
        out += char(~n & 0xFF);
        out += char((~n >> 8) & 0xFF);
        out += data.substr(at, n);
        at += n;
    } while (at < data.size());
    return out;
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// ---- the listed name is the written name ---------------------------------------------------

TEST(CliHostile, CentralNameIsWrittenAndADifferentLocalNameWarns) {
    struct Row {
        const char* central;
        const char* local;
        bool warns;
        const char* why;
    };
    const Row rows[] = {
        {"central.txt", "_./_./local_x", true, "a different local name"},
        {"dir/Same.TXT", "DIR\\same.txt", false, "only case and separators differ"},
        {"plain.txt", "plain.txt", false, "the same name"},
    };
    for (const Row& row : rows) {
        Member m = stored(row.central, "member data");
        m.local_name = row.local;
        Archive a({m, stored("after.txt", "a")});
        ScratchDir out;
        clitest::CliRun r = run_cli({"extract", a.path.string()}, out.path());
        std::vector<std::string> want = {"after.txt", row.central};
        if (std::string(row.central).find('/') != std::string::npos) want.push_back("dir/");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(extest::tree(out.path()), want) << row.why << "\n" << r.out;
        EXPECT_EQ(extest::contents(out / row.central), "member data") << row.why;
        if (row.warns) {
            EXPECT_EQ(r.status, 1) << row.why << "\n" << r.out;
            EXPECT_NE(r.out.find(std::string(row.central) + ":  local header name differs (" + row.local + ")"),
                      std::string::npos)
                << row.why << "\n" << r.out;
        } else {
            EXPECT_EQ(r.status, 0) << row.why << "\n" << r.out;
        }
    }
}

// ---- members whose data overlap --------------------------------------------------------------

// 20,000 directory entries that all point at one local record: decoded once, the others
// reported and skipped, and the run finishes at once instead of rewriting one file 20,000 times.
TEST(CliHostile, MembersSharingOneRecordAreDecodedOnce) {
    const std::string data = pattern(60000);
    std::vector<Member> members;
    Member first = stored("m00000.bin", data);
    first.method = 8;
    first.compressed = deflate_stored(data);
    members.push_back(first);
    for (int i = 1; i < 20000; ++i) {
        Member m = first;
        char name[16];
        std::snprintf(name, sizeof name, "m%05d.bin", i);
        m.name = name;
        m.omit_local = true;
        m.header_offset = 0;
        members.push_back(m);
    }
    Archive a(members);
    for (const char* verb : {"test", "extract"}) {
        ScratchDir out;
        std::vector<std::string> args = {verb};
        if (std::string(verb) == "extract") args.push_back("--overwrite");
        args.push_back(a.path.string());
        clitest::CliRun r = run_cli(args, out.path());
        EXPECT_EQ(r.status, 1) << verb << "\n" << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find(" skipping: m00001.bin              data overlap another member\n"), std::string::npos)
            << verb << "\n" << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find(" skipping: m19999.bin              data overlap another member\n"), std::string::npos)
            << verb;
        if (std::string(verb) == "extract") {
            EXPECT_EQ(extest::tree(out.path()), std::vector<std::string>{"m00000.bin"});
            EXPECT_EQ(extest::contents(out / "m00000.bin"), data);
        }
    }
}

// Data that run into the directory are reported; they are the member's only use of those bytes,
// so the member is still decoded once (and its CRC tells).
TEST(CliHostile, MemberDataRunningIntoTheDirectoryAreReported) {
    Member m = stored("long.bin", "0123456789");
    m.recorded_compressed_size = 200;
    m.recorded_size = 200;
    Archive a({stored("fine.txt", "f"), m});
    clitest::CliRun r = run_cli({"test", a.path.string()}, a.dir.path());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("  Testing: fine.txt                OK\nlong.bin:  data run into the central directory\n"
                         "  Testing: long.bin "),
              0u)
        << r.out;
    EXPECT_NE(r.out.find(" Bad CRC "), std::string::npos) << r.out;
}

// ---- sizes ---------------------------------------------------------------------------------

TEST(CliHostile, DecodedSizeIsCheckedAgainstTheRecord) {
    const std::string big = pattern(100000);
    struct Row {
        Member member;
        const char* message;
        std::size_t most_written;  // bytes the extracted file may hold at most
        const char* why;
    };
    Member bomb = stored("bomb.bin", "");
    bomb.method = 8;
    bomb.compressed = deflate_stored(big);
    bomb.crc = ziptest::crc32_of(big);
    Member claim = stored("claim.bin", "ten bytes!");
    claim.recorded_size = 0xFFFFFFFFu;  // 4 GiB claimed for 10 bytes
    Member short_inflate = stored("short.bin", big);
    short_inflate.method = 8;
    short_inflate.compressed = deflate_stored(big.substr(0, 1000));
    const Row rows[] = {
        {bomb, " Bad size: more than 0 bytes (stopped)\n", 0, "a bomb under a claim of 0 bytes is stopped"},
        {claim, " Bad size 10  (should be 4294967295)\n", 10, "a stored member shorter than its claim"},
        {short_inflate, " Bad size 1000  (should be 100000)\n", 1000, "an inflated member shorter than its claim"},
    };
    for (const Row& row : rows) {
        Archive a({row.member, stored("after.txt", "a")});
        clitest::CliRun t = run_cli({"test", a.path.string()}, a.dir.path());
        EXPECT_EQ(t.status, 1) << row.why << "\n" << t.out;
        EXPECT_NE(t.out.find(row.message), std::string::npos) << row.why << "\n" << t.out;
        ScratchDir out;
        clitest::CliRun x = run_cli({"extract", a.path.string()}, out.path());
        EXPECT_EQ(x.status, 1) << row.why << "\n" << x.out;
        EXPECT_NE(x.out.find(row.message), std::string::npos) << row.why << "\n" << x.out;
        fs::path file = out / row.member.name;
        EXPECT_LE(fs::exists(file) ? fs::file_size(file) : 0, row.most_written) << row.why;
        EXPECT_EQ(extest::contents(out / "after.txt"), "a") << row.why;
    }
}

// A stored member whose recorded compressed size is 2^31: the countdown of its bytes must not
// overflow (the sanitizer build reports it if it does); the data simply end with the file.
TEST(CliHostile, CompressedSizeOfTwoToTheThirtyFirst) {
    Member m = stored("huge.bin", "only a few bytes");
    m.recorded_compressed_size = 0x80000000u;
    Archive a({m});
    clitest::CliRun r = run_cli({"test", a.path.string()}, a.dir.path());
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

// ---- standard output -----------------------------------------------------------------------

TEST(CliHostile, ShowWritesOnlyTheMembersBytesToStandardOutput) {
    const std::string big = pattern(200000);
    Member bad = stored("bad.txt", "checked\n");
    bad.crc = ziptest::crc32_of(bad.data) ^ 1u;
    Archive a({stored("big.bin", big), bad, stored("small.txt", "small\n")});
    clitest::CliRun r = run_cli({"show", a.path.string(), "big.bin"}, a.dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == big) << "standard output is the member, byte for byte (" << r.out.size() << " bytes)";
    EXPECT_EQ(r.err, " Extracting: " + pad22("big.bin") + " \n\n");
    r = run_cli({"show", a.path.string()}, a.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == big + bad.data + "small\n") << "every member's bytes, and nothing else";
    EXPECT_NE(r.err.find(" Bad CRC "), std::string::npos) << r.err;
}

TEST(CliHostile, FailedWritesToStandardOutputAreReported) {
#ifdef _WIN32
    GTEST_SKIP() << "needs /dev/full";
#else
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    ziptest::Options with_comment;
    with_comment.comment = "a comment";
    Archive a({stored("one.txt", "one\n"), stored("two.txt", "two\n")}, with_comment);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"list"}, {"list", "--short"}, {"test"}, {"show"}, {"comment"}, {"extract", "--to", "out"}}) {
        std::string command = cli_test::quote(clitest::cli_program().string());
        for (const std::string& word : args) command += " " + cli_test::quote(word);
        command += " " + cli_test::quote(a.path.string()) + " >/dev/full";
        cli_test::Outcome o =
            cli_test::run_shell("(cd " + cli_test::quote(a.dir.path().string()) + " && " + command + ")");
        EXPECT_EQ(o.status, 50) << args[0] << ": " << o.err;
        EXPECT_NE(o.err.find("vespunar-cli: error writing standard output: No space left on device\n"),
                  std::string::npos)
            << args[0] << ": " << o.err;
    }
#endif
}

// A reader that stops early (| head) ends the program quietly, as it does any other program:
// by the broken-pipe signal, also when the signal was ignored where the program was started.
TEST(CliHostile, ClosedPipeEndsQuietly) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX shell";
#else
    std::vector<Member> members;
    for (int i = 0; i < 3000; ++i) members.push_back(stored("member" + std::to_string(i) + ".txt", "x"));
    Archive a(members);
    for (const char* prelude : {"", "trap '' PIPE; "}) {
        cli_test::Outcome o = cli_test::run_shell(
            std::string("bash -c ") +
            cli_test::quote(std::string(prelude) + cli_test::quote(clitest::cli_program().string()) + " list " +
                            cli_test::quote(a.path.string()) + " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"));
        EXPECT_EQ(o.status, 128 + 13) << prelude << o.err;
        EXPECT_EQ(o.err, "") << prelude;
    }
#endif
}

}  // namespace
