// vespunar-cli on encrypted archives: --password and --password-file, a wrong password, no
// password and no terminal, and the password kept out of everything the program writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/extraction_cli_support.h"

namespace {

using namespace extest::prelude;
using clitest::run_cli;

const std::string kPw = "correct horse";

std::string fixture(const char* name) {
    return (fs::path(VESPUNAR_SOURCE_DIR) / "tests/fixtures/encrypted" / name).string();
}

std::string pw_file(const ScratchDir& dir, const std::string& contents) {
    fs::path p = dir / "pw.txt";
    ziptest::write_file(p.string(), contents);
    return p.string();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliPassword, TestAndExtractWithAGivenPassword) {
    ScratchDir dir;
    struct Row {
        std::vector<std::string> given;
        const char* why;
    };
    const Row rows[] = {
        {{"--password", kPw}, "on the command line"},
        {{"--password-file", pw_file(dir, kPw + "\n")}, "from a file, its line end dropped"},
        {{"--password-file", pw_file(dir, kPw + "\r\nsecond line\n")}, "only the first line, CR LF too"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // One AES and one traditionally encrypted archive, so both schemes are shown to take the
        // same options.
        for (const char* archive : {"7zz-aes192-deflate.zip", "bsdtar-traditional-deflate.zip"}) {
            std::vector<std::string> args = {"test"};
            args.insert(args.end(), row.given.begin(), row.given.end());
            args.push_back(fixture(archive));
            clitest::CliRun t = run_cli(args, dir.path());
            EXPECT_EQ(t.status, 0) << archive << t.out << t.err;
            EXPECT_TRUE(has(t.out, "  Testing: " + pad22("text.txt") + "  OK\n")) << t.out;
            // Both streams are searched, since the password must not show up in an error either.
            EXPECT_FALSE(has(t.out + t.err, kPw));
        }
    }
    ScratchDir out;
    // This password file has no line end at all, and the whole of it has to count as the password.
    clitest::CliRun x = run_cli({"extract", "--to", out.path().string(), "--password-file", pw_file(dir, kPw),
                                 fixture("7zz-aes256-store.zip")},
                                dir.path());
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    // The plain files beside the archives say what the members have to decrypt to.
    EXPECT_EQ(extest::contents(out / "noise.bin"), extest::contents(fixture("noise.bin")));
    EXPECT_EQ(extest::contents(out / "text.txt"), extest::contents(fixture("text.txt")));
}

TEST(CliPassword, AWrongPasswordSkipsEveryMemberAndWritesNothing) {
    ScratchDir out;
    clitest::CliRun r = run_cli({"extract", "--to", out.path().string(), "--password", "not it",
                                 fixture("7zz-zipcrypto-deflate.zip")},
                                out.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The exact text shows that each member is reported on its own line, in archive order, with
    // nothing else printed.
    EXPECT_EQ(r.out, " skipping: " + pad22("noise.bin") + "  incorrect password\n skipping: " + pad22("text.txt") +
                         "  incorrect password\n");
    // The target is the working folder as well, so an empty file or a folder left behind in either
    // role would show.
    EXPECT_TRUE(extest::tree(out.path()).empty());
}

TEST(CliPassword, BadPasswordOptionsAreUsageErrors) {
    ScratchDir dir;
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // a.zip is not created here. Since the result is still 64 and names the option, the options
    // are judged before the archive is opened. 256 bytes is the smallest length over the limit of
    // 255. The last row shows that list takes no password option.
    const Row rows[] = {
        {{"test", "--password-file", (dir / "missing").string(), "a.zip"}, "cannot read the password file"},
        {{"test", "--password-file", pw_file(dir, std::string(256, 'p') + "\n"), "a.zip"}, "longer than 255 bytes"},
        {{"test", "--password", std::string(256, 'p'), "a.zip"}, "longer than 255 bytes"},
        {{"test", "--password", "a", "--password", "b", "a.zip"}, "given twice"},
        {{"test", "--password"}, "--password needs a word"},
        {{"list", "--password", "a", "a.zip"}, "unknown option"},
    };
    for (const Row& row : rows) {
        clitest::CliRun r = run_cli(row.args, dir.path());
        EXPECT_EQ(r.status, 64) << row.message;
        EXPECT_TRUE(has(r.err, row.message)) << r.err;
    }
}

TEST(CliPassword, HelpTellsThatACommandLinePasswordIsVisible) {
    ScratchDir dir;
    clitest::CliRun r = run_cli({"--help"}, dir.path());
    // The help has to name both options, for the warning is only useful next to the file option
    // that avoids it.
    EXPECT_TRUE(has(r.out, "--password WORD")) << r.out;
    EXPECT_TRUE(has(r.out, "--password-file FILE")) << r.out;
    EXPECT_TRUE(has(r.out, "other users of this machine can see")) << r.out;
}

#ifndef _WIN32
TEST(CliPassword, NoPasswordAndNoTerminalSkipsWithAMessage) {
    // setsid: no controlling terminal, whatever the test itself runs under.
    if (!fs::exists("/usr/bin/setsid")) GTEST_SKIP() << "no setsid";
    ScratchDir out;
    // -w makes setsid wait and hand back the program's own exit status. Without a controlling
    // terminal the program cannot reach a user through /dev/tty either, so the run cannot stop to
    // wait for a password.
    clitest::CliRun r = clitest::run_program(
        "/usr/bin/setsid",
        {"-w", clitest::cli_program().string(), "extract", "--to", out.path().string(), fixture("bsdtar-aes256-store.zip")},
        out.path());
    // Same status as for a wrong password; only the message tells the two apart.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, " skipping: " + pad22("text.txt") + "  encrypted, no password given\n skipping: " +
                         pad22("noise.bin") + "  encrypted, no password given\n");
    EXPECT_TRUE(extest::tree(out.path()).empty());
}
#endif

}  // namespace
