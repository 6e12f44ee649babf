// vespunar-cli test, show and extract, run as a program: what reaches standard output, the exit
// status, the files made, and that nothing is written outside the chosen folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/cli/extraction_cli_support.h"

namespace {

using namespace extest::prelude;
using clitest::Archive;
using clitest::on_terminal;
using clitest::run_cli;
using clitest::TerminalRun;

TEST(CliExtract, ToAFolderThatIsMadeWithARelativeArchive) {
    std::string binary;
    // 600 bytes hold every byte value twice and then 0 to 87 once more, so a changed line end or a
    // stop at a NUL or control byte would show in the comparison.
    for (int i = 0; i < 600; ++i) binary += char(i % 256);
    Archive a({stored("top.txt", "top\n"), stored("sub/", ""), stored("sub/inner.bin", binary)});
    ScratchDir out;
    // Neither "new" nor "new/deeper" exists yet, so the program has to make both levels.
    fs::path target = out / "new/deeper";
    // Started in the archive's folder with its relative name: the name still finds it after the
    // current folder has become the target.
    clitest::CliRun r = run_cli({"extract", "--to", target.string(), "a.zip"}, a.dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The report follows the order of the archive, with the folder member announced by its own
    // wording.
    EXPECT_EQ(r.out, " Extracting: " + pad22("top.txt") + " \n   Creating: sub/\n Extracting: " +
                         pad22("sub/inner.bin") + " \n");
    EXPECT_EQ(extest::contents(target / "top.txt"), "top\n");
    EXPECT_EQ(extest::contents(target / "sub/inner.bin"), binary);
}

TEST(CliExtract, Options) {
    Archive a({stored("d/lines.txt", "a\nb\r\n")});
    struct Row {
        std::vector<std::string> options;
        const char* file;
        std::string contents;
    };
    // --flat drops the folder part of the name. --crlf puts a CR before each LF even where one
    // stands already, so "b\r\n" becomes "b\r\r\n". The last row shows that the two work
    // independently.
    const Row rows[] = {
        {{}, "d/lines.txt", "a\nb\r\n"},
        {{"--flat"}, "lines.txt", "a\nb\r\n"},
        {{"--crlf"}, "d/lines.txt", "a\r\nb\r\r\n"},
        {{"--flat", "--crlf"}, "lines.txt", "a\r\nb\r\r\n"},
    };
    for (const Row& row : rows) {
        ScratchDir out;
        std::vector<std::string> args = {"extract", "--to", out.path().string()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(a.path.string());
        clitest::CliRun r = run_cli(args, out.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // The tree lists a folder ahead of what it holds, so the last entry is the extracted file
        // with or without "d/".
        EXPECT_EQ(extest::tree(out.path()).back(), row.file);
        EXPECT_EQ(extest::contents(out / row.file), row.contents);
    }
}

TEST(CliExtract, ExistingFileWithoutATerminalIsKept) {
    Archive a({stored("same.txt", "from the archive")});
    ScratchDir out;
    ziptest::write_file((out / "same.txt").string(), "mine");
    // Standard input is empty, so nobody can answer the replace question and it counts as No.
    // Skipping for that reason is no error: the status stays 0.
    clitest::CliRun r = run_cli({"extract", a.path.string()}, out.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "No: the member is skipped without a word";
    EXPECT_EQ(extest::contents(out / "same.txt"), "mine");
    r = run_cli({"extract", "--overwrite", a.path.string()}, out.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(extest::contents(out / "same.txt"), "from the archive");
}

TEST(CliTestAndShow, OutputAndStatus) {
    Member bad = stored("bad.txt", "checked");
    // Flipping the lowest bit makes the recorded checksum wrong while the data stays intact.
    bad.crc = ziptest::crc32_of(bad.data) ^ 1u;
    // The literal has 19 characters; the count of 20 takes in its closing NUL, so the member ends
    // in a zero byte. CR LF and bytes above ASCII are there to reveal any text conversion on the
    // way out.
    std::string raw = std::string("line\r\nbytes \x01\x82\xff end", 20);
    Archive a({stored("raw.bin", raw), bad});
    ScratchDir cwd;

    // Naming raw.bin leaves the damaged member out of the check, hence status 0. The next run
    // names no member, meets bad.txt and ends with 1.
    clitest::CliRun t = run_cli({"test", a.path.string(), "raw.bin"}, cwd.path());
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.out, "  Testing: " + pad22("raw.bin") + "  OK\n");
    t = run_cli({"test", a.path.string()}, cwd.path());
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.out.find("  Testing: " + pad22("bad.txt") + "  Bad CRC "), std::string::npos) << t.out;

    // Displayed members pass unchanged to standard output; the progress line and its newlines
    // go to standard error, so that the output is the member itself.
    clitest::CliRun s = run_cli({"show", a.path.string(), "raw.bin"}, cwd.path());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, raw);
    EXPECT_EQ(s.err, " Extracting: " + pad22("raw.bin") + " \n\n");
    EXPECT_TRUE(extest::tree(cwd.path()).empty()) << "test and show write no file";
}

TEST(CliNames, TypedFormSelectsNamesAboveAscii) {
    Archive a({stored("caf\x82.txt", "437"), stored("other.txt", "o")});
    ScratchDir out;
    clitest::CliRun r = run_cli({"extract", "--to", out.path().string(), a.path.string(), "caf\xc3\xa9.txt"},
                                out.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The padding counts characters and not bytes: the name has 8 characters in 9 bytes, and 8 +
    // 14 spaces make the 22 columns.
    EXPECT_EQ(r.out, " Extracting: caf\xc3\xa9.txt" + std::string(14, ' ') + " \n") << "shown in UTF-8";
    EXPECT_EQ(extest::tree(out.path()), std::vector<std::string>{"caf\xc3\xa9.txt"});
}

TEST(CliUsage, ErrorsAndMissingArchive) {
    ScratchDir cwd;
    struct Row {
        std::vector<std::string> args;
        int status;
    };
    // Status 64 marks a command line that is refused: no archive given, an option the command does
    // not take, or one without its value. The last row is well formed and fails only when the
    // archive is looked for, hence 9.
    const Row rows[] = {
        {{"extract"}, 64},
        {{"test", "--flat", "x.zip"}, 64},
        {{"list", "--dos-names", "x.zip"}, 64},
        {{"show", "--to"}, 64},
        {{"extract", "--to"}, 64},
        {{"test", (cwd / "missing.zip").string()}, 9},
    };
    for (const Row& row : rows) {
        clitest::CliRun r = run_cli(row.args, cwd.path());
        EXPECT_EQ(r.status, row.status) << row.args[0] << " " << r.err;
    }
    // A --to that is a file cannot be used.
    ziptest::write_file((cwd / "file").string(), "x");
    Archive a({stored("x", "x")});
    clitest::CliRun r = run_cli({"extract", "--to", (cwd / "file").string(), a.path.string()}, cwd.path());
    // The command line itself is valid here, so the status is 50, the one also expected when a
    // file cannot be created or written, and not 64.
    EXPECT_EQ(r.status, 50);
    EXPECT_NE(r.err, "");
}

// A disk that fills during a member, on a small file system of its own: the members before it
// stay whole, the incomplete one is removed (or a file it was to replace kept) with a message,
// the question is answered Cancel without a terminal, and no later member is written.
TEST(CliExtract, FullDiskKeepsEarlierMembersAndLeavesNoPartialFile) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a small file system of its own (a Linux mount namespace)";
#else
    // 300,000 bytes cannot fit in the 128 KiB (131,072 bytes) of the file system mounted below,
    // whereas early.txt fits easily. The order matters: one member before the failure and one
    // after it.
    Archive a({stored("early.txt", "written before the disk filled"), stored("big.bin", std::string(300000, 'b')),
               stored("later.txt", "l")});
    // The first round has no big.bin beforehand, so the failed file must vanish; the second starts
    // with one, which must survive.
    for (bool replacing : {false, true}) {
        ScratchDir scratch;
        fs::path disk = scratch / "disk", result = scratch / "result";
        fs::create_directories(disk);
        fs::create_directories(result / "tree");
        // The tmpfs lives only in the namespace: what the run left is copied out before it ends.
        const std::string script =
            "mount -t tmpfs -o size=128k tmpfs \"$1\" || exit 99; cd \"$1\" || exit 99; "
            "[ \"$5\" = yes ] && printf earlier > big.bin; "
            "\"$2\" extract --overwrite \"$3\" >\"$4/out\" 2>\"$4/err\"; echo $? >\"$4/status\"; "
            "cp -a . \"$4/tree/\"";
        // unshare gives the shell its own user and mount namespaces, with the user mapped to root,
        // so that it may mount. The word "sh" after the script becomes $0; then come $1 the mount
        // point, $2 the program, $3 the archive, $4 the result folder and $5 yes or no.
        cli_test::Outcome o = cli_test::run_shell(
            "unshare -rm sh -c " + cli_test::quote(script) + " sh " + cli_test::quote(disk.string()) + " " +
            cli_test::quote(clitest::cli_program().string()) + " " + cli_test::quote(a.path.string()) + " " +
            cli_test::quote(result.string()) + " " + (replacing ? "yes" : "no"));
        // The script ends with cp, so this status tells only whether the set-up and the copy
        // worked. The program's own status was saved to a file and is checked next.
        if (o.status != 0) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << o.err;
        EXPECT_EQ(extest::contents(result / "status"), "50\n") << extest::contents(result / "err");
        EXPECT_NE(extest::contents(result / "err").find("A write error has occurred. Perhaps the disk is full."),
                  std::string::npos);
        const std::string out = extest::contents(result / "out");
        EXPECT_NE(out.find(replacing ? "big.bin:  not replaced, the earlier file is kept\n"
                                     : "big.bin:  incomplete file removed\n"),
                  std::string::npos)
            << out;
        std::vector<std::string> want = {"early.txt"};
        if (replacing) want.push_back("big.bin");
        // big.bin was appended after early.txt but sorts before it, and the tree is compared in
        // sorted order.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(extest::tree(result / "tree"), want) << "nothing partial or temporary stays, nothing later";
        EXPECT_EQ(extest::contents(result / "tree/early.txt"), "written before the disk filled");
        if (replacing) {
            // The replacement failed halfway, so not even the start of the new bytes may show in
            // the old file.
            EXPECT_EQ(extest::contents(result / "tree/big.bin"), "earlier");
        }
    }
#endif
}

// Links already in the target folder are never followed: a link to a file outside, to a folder
// outside, or to a device, with and without --overwrite.
TEST(CliExtract, LinksInTheFolderAreNotFollowed) {
    struct Row {
        const char* link;
        const char* target;  // relative to the link's folder
        const char* member;
        bool overwrite;
        const char* why;
    };
    const Row rows[] = {
        {"first.txt", "../outside/victim.txt", "first.txt", true, "a link to a file, --overwrite"},
        {"first.txt", "../outside/victim.txt", "first.txt", false, "a link to a file, no terminal"},
        {"fresh.txt", "../outside/fresh.txt", "fresh.txt", false, "a dangling link"},
        {"dir", "../outside", "dir/b.txt", false, "a link to a folder"},
        {"dir", "../outside", "dir/victim.txt", true, "a link to a folder, --overwrite"},
        {"null.bin", "/dev/null", "null.bin", true, "a link to a device"},
    };
    for (const Row& row : rows) {
        Archive a({stored(row.member, "from the archive"), stored("after.txt", "a")});
        ScratchDir root;
        // The two folders are siblings, so "../outside" in a link made in work leads to the folder
        // being watched.
        fs::path work = root / "work", outside = root / "outside";
        fs::create_directories(work);
        fs::create_directories(outside);
        ziptest::write_file((outside / "victim.txt").string(), "victim");
        std::error_code ec;
        // With the error_code form a system that refuses links leads to a skip instead of an
        // exception.
        fs::create_symlink(row.target, work / row.link, ec);
        if (ec) GTEST_SKIP() << "symbolic links cannot be made here";
        std::vector<std::string> args = {"extract"};
        if (row.overwrite) args.push_back("--overwrite");
        args.push_back(a.path.string());
        clitest::CliRun r = run_cli(args, work);
        // A fresh.txt or b.txt here would mean that a member had been created through a link.
        EXPECT_EQ(extest::tree(outside), std::vector<std::string>{"victim.txt"}) << row.why;
        EXPECT_EQ(extest::contents(outside / "victim.txt"), "victim") << row.why;
        // The link must not be swapped for a regular file either, even with --overwrite.
        EXPECT_TRUE(fs::is_symlink(work / row.link)) << row.why;
        // One refused member does not end the run: the next one is still extracted.
        EXPECT_EQ(extest::contents(work / "after.txt"), "a") << row.why;
        // Without a terminal an existing name is skipped quietly; anything else must be refused.
        bool asked = !row.overwrite && fs::exists(work / row.link);
        // fs::exists follows links, so the dangling one counts as absent and must be refused with
        // 50, like the --overwrite rows. The two rows without --overwrite whose links lead to
        // something skip these checks.
        if (!asked) {
            EXPECT_EQ(r.status, 50) << row.why << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find(std::string(row.member) + ":  cannot create\n"), std::string::npos)
                << row.why << "\n" << r.out;
        }
    }
}

TEST(CliExtract, NothingLeavesTheChosenFolder) {
    for (bool flat : {false, true}) {
        ScratchDir root;
        // The target lies two levels below root, so a name that climbs one or two levels would
        // still land inside root, where the listing below finds it. The absolute names point into
        // root for the same reason.
        fs::path target = root / "in/here";
        std::vector<Member> members;
        const std::string names[] = {
            "../escape1.txt",
            "..\\..\\escape2.txt",
            "/" + (root / "escape3.txt").generic_string(),
            "\\" + (root / "escape4.txt").generic_string().substr(1),
            "C:\\escape5.txt",
            "\x16.\x16./\x16.\x16./escape6.txt",
            "\x16/" + (root / "escape7.txt").generic_string().substr(1),
            "a/..\x16/..\x16/escape8.txt",
            "\x01\x1b[2J../escape9.txt",
        };
        // The names try parent steps with both kinds of slash, absolute paths, a drive letter, and
        // control bytes whose removal would leave "../" or a leading slash, as in "\x16.\x16./". A
        // check made before such bytes are dealt with would miss those.
        for (const auto& n : names) members.push_back(stored(n, "x"));
        Archive a(members);
        std::vector<std::string> args = {"extract", "--overwrite", "--to", target.string()};
        if (flat) args.push_back("--flat");
        args.push_back(a.path.string());
        // The exit status is left unchecked, as only the place where files end up matters here.
        clitest::CliRun r = run_cli(args, root.path());
        for (const std::string& entry : extest::tree(root.path()))
            EXPECT_TRUE(entry == "in/" || entry.rfind("in/here/", 0) == 0 || entry == "in/here/")
                << entry << " (flat " << flat << ")\n" << r.out;
        // One member name contains an escape sequence that clears a terminal; its ESC byte must
        // not reach the output when the name is reported.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "a name must not steer the terminal";
    }
}

}  // namespace

namespace {

TEST(CliTerminal, ReplaceQuestion) {
    if (!extest::python_available()) GTEST_SKIP() << "python3 is needed for a pseudo-terminal";
    Archive a({stored("one.txt", "new one"), stored("caf\x82.txt", "new two"), stored("three.txt", "new three")});
    const std::string prompt = " ? [n]o, [y]es, [a]ll, n[o]ne, [r]ename: ";
    struct Row {
        std::string answers;
        std::vector<std::string> tree;
        std::string one, two, renamed;
        const char* why;
    };
    // The archive stores é as the single byte 0x82; the name on disk is this UTF-8 form, which the
    // program must recognise as the existing file.
    const std::string cafe = "caf\xc3\xa9.txt";
    // Answers are used up in member order. In the last row "x" is unknown and one.txt is asked
    // about again, "n" keeps it, "r" and the typed name move the second member aside, and the
    // final "n" is for three.txt. After "a" or "o" no further answer is needed.
    const Row rows[] = {
        {"y\nn\n\n", {cafe, "one.txt", "three.txt"}, "new one", "old", "", "yes, no, and Enter is no"},
        {"a\n", {cafe, "one.txt", "three.txt"}, "new one", "new two", "", "all"},
        {"o\n", {cafe, "one.txt", "three.txt"}, "old", "old", "", "none"},
        {"x\nn\nr\nr\xc3\xa9sum\xc3\xa9.txt\nn\n", {cafe, "one.txt", "r\xc3\xa9sum\xc3\xa9.txt", "three.txt"},
         "old", "old", "new two", "an unknown answer asks again; rename takes a typed UTF-8 name"},
    };
    for (const Row& row : rows) {
        ScratchDir out;
        // All three files exist beforehand, so each member raises the question until an answer
        // settles the rest.
        for (const std::string& n : {std::string("one.txt"), cafe, std::string("three.txt")})
            ziptest::write_file((out / n).string(), "old");
        TerminalRun r = on_terminal(row.answers, out.path(), {"extract", a.path.string()});
        ASSERT_TRUE(r.ran) << r.out;
        EXPECT_NE(r.out.find("Replace one.txt" + prompt), std::string::npos) << r.out;
        EXPECT_EQ(extest::tree(out.path()), row.tree) << row.why << "\n" << r.out;
        EXPECT_EQ(extest::contents(out / "one.txt"), row.one) << row.why;
        EXPECT_EQ(extest::contents(out / cafe), row.two) << row.why;
        // Rows without a rename leave this field empty. In the rename row the member's bytes go to
        // the typed name, and the file that was in the way keeps its old text.
        if (!row.renamed.empty()) {
            EXPECT_EQ(extest::contents(out / "r\xc3\xa9sum\xc3\xa9.txt"), row.renamed) << row.why;
        }
    }
}

// A long name through the question and the typed answer, both whole.
TEST(CliTerminal, ReplaceQuestionAndRenameOfLongNames) {
    if (!extest::python_available()) GTEST_SKIP() << "python3 is needed for a pseudo-terminal";
    std::string name, renamed;
    // Eight folders of 99 letters and a slash make 800 bytes, and "file.txt" brings the name to
    // 808.
    for (int folder = 0; folder < 8; ++folder) name += std::string(99, char('a' + folder)) + "/";
    name += "file.txt";
    for (int folder = 0; folder < 8; ++folder) {
        // Each folder is 30 characters of 3 bytes, 90 bytes, which stays below the usual limit of
        // 255 for one path component. With slashes and the file name the answer is 739 bytes but
        // only 259 characters.
        for (int i = 0; i < 30; ++i) renamed += "\xE3\x81\x82";  // U+3042
        renamed += "/";
    }
    renamed += "renamed.txt";
    Archive a({stored(name, "new")});
    ScratchDir out;
    // The first run makes the deep folders and the file; only then can the old text be put there
    // and the second run find a name to ask about.
    ASSERT_EQ(run_cli({"extract", a.path.string()}, out.path()).status, 0);
    ziptest::write_file((out / name).string(), "old");
    // The folders of the new name are made as for any member.
    TerminalRun r = on_terminal("r\n" + renamed + "\n", out.path(), {"extract", a.path.string()});
    ASSERT_TRUE(r.ran) << r.out;
    EXPECT_NE(r.out.find("Replace " + name + " ? [n]o"), std::string::npos) << r.out;
    // Both ends are checked: the old file is untouched, and the new one lies under the complete
    // typed path, so neither name was cut on the way.
    EXPECT_EQ(extest::contents(out / name), "old");
    EXPECT_EQ(extest::contents(out.path() / fs::u8path(renamed)), "new") << r.out;
}

}  // namespace

namespace {

using namespace extest::prelude;

// Names in UTF-8 (flag bit 11) are created as themselves, whatever the system's code pages hold,
// and two names that no ANSI code page can tell apart still land in two files.
TEST(CliNames, Utf8NamesAreCreatedAsThemselves) {
    struct Row {
        const char* name;
        const char* why;
    };
    const Row rows[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "Japanese"},
        {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt", "Greek"},
        {"\xF0\x9F\x98\x80.txt", "an emoji outside the 16-bit range"},
        {"\xE4\xB8\xAD\xE6\x96\x87.txt", "two CJK characters ..."},
        {"\xCE\xB1\xCE\xB2.txt", "... and two Greek ones: the same stand-ins in any ANSI code page"},
        {"\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80/\xD0\xB4\xD0\xB0.txt", "a Japanese folder, a Russian file"},
    };
    std::vector<Member> members;
    // The last row's folder is no member of the archive but gets made for its file, so the listing
    // contains it as an entry of its own.
    std::vector<std::string> want = {"\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80/"};
    for (const Row& row : rows) {
        Member m = stored(row.name, std::string("contents of ") + row.why);
        // 0x0800 is 1 << 11, the ZIP flag saying that the name's bytes are UTF-8 and not in the
        // DOS code page.
        m.flags = 0x0800;
        members.push_back(m);
        want.push_back(row.name);
    }
    std::sort(want.begin(), want.end());
    ScratchDir archive_dir, out;
    fs::path archive = archive_dir / "names.zip";
    ASSERT_TRUE(ziptest::write_file(archive.string(), ziptest::build_zip(members)));
    clitest::CliRun r = clitest::run_cli({"extract", archive.string()}, out.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(extest::tree(out.path()), want) << r.out;
    for (const Row& row : rows) {
        std::string name = row.name;
        // Going through u8string tells the path class that the bytes are UTF-8; on Windows a plain
        // string would be read in the ANSI code page and name another file.
        fs::path file = out.path() / fs::path(std::u8string(name.begin(), name.end()));
        // Each member's text includes its own row's reason, so two names that met in one file, or
        // contents that changed places, would fail here.
        EXPECT_EQ(extest::contents(file), std::string("contents of ") + row.why) << row.why;
    }
}

}  // namespace
