// The telvax program itself: standard input, exit status, the filter of input characters,
// the date, the macro store file on disk, and the -s pause under a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/formatter/run_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kTelvax = std::string(VESPUNAR_BINARY_DIR) + "/formatter/telvax";
const std::string kPage3 = ".pl 3\n.m1 0\n.m2 0\n.m3 0\n.m4 0\n.nf\n";

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs telvax in the scratch directory with the given standard input and extra environment.
ProgramResult run_program(const telvax_test::ScratchDir& dir, const std::vector<std::string>& args,
                          const std::string& input = "",
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    dir.write(".stdin", input);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        int in = open(".stdin", O_RDONLY);
        int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(kTelvax.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kTelvax.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    return r;
}

TEST(Program, NoArgumentsReadsStandardInput) {
    telvax_test::ScratchDir dir;
    ProgramResult r = run_program(dir, {"-t"}, kPage3 + "from standard input\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("\nfrom standard input\n\n", r.out);
}

TEST(Program, UnknownOptionPrintsUsageAndFails) {
    telvax_test::ScratchDir dir;
    ProgramResult r = run_program(dir, {"-x", "in.tvx"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("usage: Telvax [+00] [-00] [-s][-h][-d][-t][-pPRINTER] file ...\n", r.err);
    EXPECT_EQ("", r.out);
}

// Carriage returns, Ctrl-Z, other control characters and bytes 127-255 never reach the
// formatter: a document with them formats exactly as one without.
TEST(Program, InputFilterDropsControlAndHighBytes) {
    telvax_test::ScratchDir dir;
    dir.write("crlf.tvx", kPage3 + "one\r\ntw\x1ao\x7f\xe9\x0c\r\n.ce\r\nthree\r\n");
    dir.write("plain.tvx", kPage3 + "one\ntwo\n.ce\nthree\n");
    ProgramResult crlf = run_program(dir, {"-t", "crlf.tvx"});
    ProgramResult plain = run_program(dir, {"-t", "plain.tvx"});
    EXPECT_EQ(0, crlf.status);
    EXPECT_EQ(plain.out, crlf.out);
    EXPECT_NE(std::string::npos, plain.out.find("two\n"));
}

// The date of titles comes from SOURCE_DATE_EPOCH when it is set: the same output every time.
TEST(Program, SourceDateEpochFixesTheDate) {
    telvax_test::ScratchDir dir;
    dir.write("in.tvx", kPage3 + ".he '$'\ntext\n");
    auto run_at = [&](const std::string& epoch) {
        return run_program(dir, {"-t", "in.tvx"}, "", {{"SOURCE_DATE_EPOCH", epoch}}).out;
    };
    EXPECT_EQ(" 5-07-24\ntext\n\n", run_at("1715040000"));   // 7 May 2024
    EXPECT_EQ("12-01-24\ntext\n\n", run_at("1733011200"));   // 1 December 2024
    EXPECT_EQ(run_at("1715040000"), run_at("1715040000"));
}

TEST(MacroStoreFile, RemovedAfterANormalRun) {
    telvax_test::ScratchDir dir;
    dir.write("in.tvx", kPage3 + ".de xx\nbody\n..\n.xx\n");
    ProgramResult r = run_program(dir, {"-t", "in.tvx"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("\nbody\n\n", r.out);
    EXPECT_FALSE(dir.exists("ZORORIZE.TMP"));
}

// The files a directory holds, by name.
std::vector<std::string> listing(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary directory of the test's own, named in TMPDIR for the program.
struct PrivateTemp {
    telvax_test::ScratchDir holder;
    std::string path = holder.path() + "/tmp";
    PrivateTemp() { fs::create_directory(path); }
};

// A symbolic link planted under the old store's name is neither written through nor removed.
TEST(MacroStoreFile, PlantedLinkIsNeitherFollowedNorRemoved) {
    telvax_test::ScratchDir dir;
    dir.write("victim", "keep me\n");
    fs::create_symlink(fs::path(dir.path()) / "victim", fs::path(dir.path()) / "ZORORIZE.TMP");
    dir.write("in.tvx", kPage3 + ".de xx\nbody\n..\n.xx\n");
    ProgramResult r = run_program(dir, {"-t", "in.tvx"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("\nbody\n\n", r.out);
    EXPECT_EQ("keep me\n", dir.read("victim"));
    EXPECT_TRUE(fs::is_symlink(fs::path(dir.path()) / "ZORORIZE.TMP"));
}

// Neither the temporary directory nor the current one holds anything of the store after a run
// that a message ended.
TEST(MacroStoreFile, NothingLeftAfterAMessage) {
    PrivateTemp temp;
    telvax_test::ScratchDir dir;
    dir.write("in.tvx", ".de xx trailing words\nline one\nline two\n..  after the end\n.xx\n.nx gone.tvx\n");
    ProgramResult r = run_program(dir, {"-t", "in.tvx"}, "", {{"TMPDIR", temp.path}});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Telvax: cannot read gone.tvx\n", r.err);
    EXPECT_EQ(std::vector<std::string>{}, listing(temp.path));
    EXPECT_EQ((std::vector<std::string>{".stderr", ".stdin", ".stdout", "in.tvx"}), listing(dir.path()));
}

// The store is made only for a definition: without TMPDIR's directory a document without
// macros still formats, and one with a macro ends with the store's message.
TEST(MacroStoreFile, MissingTemporaryDirectoryIsAMessage) {
    telvax_test::ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> env{{"TMPDIR", dir.path() + "/missing"}};
    dir.write("plain.tvx", kPage3 + "text\n");
    ProgramResult plain = run_program(dir, {"-t", "plain.tvx"}, "", env);
    EXPECT_EQ(0, plain.status) << plain.err;
    EXPECT_EQ("\ntext\n\n", plain.out);
    dir.write("macro.tvx", kPage3 + ".de xx\nbody\n..\n.xx\n");
    ProgramResult macro = run_program(dir, {"-t", "macro.tvx"}, "", env);
    EXPECT_EQ(1, macro.status);
    EXPECT_EQ("Telvax: cannot open temp file\n", macro.err);
}

// While a run is alive its store is an open file in the temporary directory that has no name
// there; killed, the run leaves nothing behind.
TEST(MacroStoreFile, UnnamedWhileInUseAndGoneAfterAKill) {
    PrivateTemp temp;
    telvax_test::ScratchDir dir;
    int input[2];
    ASSERT_EQ(0, pipe(input));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        dup2(input[0], 0);
        close(input[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("TMPDIR", temp.path.c_str(), 1);
        execl(kTelvax.c_str(), kTelvax.c_str(), "-t", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    const std::string doc = ".de xx\nbody\n..\n.xx\n";
    ASSERT_EQ(static_cast<ssize_t>(doc.size()), write(input[1], doc.data(), doc.size()));
    // The run has made its store once one of its handles points into the temporary directory.
    std::string store;
    for (int i = 0; i < 1000 && store.empty(); ++i) {  // up to 10 s on a loaded machine
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fds, ec)) {
            std::string target = fs::read_symlink(entry.path(), ec).string();
            if (target.rfind(temp.path + "/", 0) == 0) store = target;
        }
        if (store.empty()) usleep(10000);
    }
    EXPECT_NE("", store) << "no handle on a file in the temporary directory";
    EXPECT_NE(std::string::npos, store.find(" (deleted)")) << store;
    EXPECT_EQ(std::vector<std::string>{}, listing(temp.path));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(std::vector<std::string>{}, listing(temp.path));
    EXPECT_EQ(std::vector<std::string>{}, listing(dir.path()));
}

// The help says where the store lives, on standard output, with status 0.
TEST(Program, HelpTellsWhereMacrosAreKept) {
    telvax_test::ScratchDir dir;
    ProgramResult r = run_program(dir, {"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.rfind("usage: Telvax [+00] [-00] [-s][-h][-d][-t][-pPRINTER] file ...\n", 0)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("TMPDIR")) << r.out;
}

// Reads what the terminal shows within the time given.
std::string read_for(int fd, int milliseconds) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// -s waits for one key before each page, read from the terminal without Enter.
TEST(Pause, WaitsForOneKeyPerPageOnATerminal) {
    telvax_test::ScratchDir dir;
    dir.write("in.tvx", kPage3 + "page one\n.bp\npage two\n");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(kTelvax.c_str(), kTelvax.c_str(), "-t", "-s", "in.tvx", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown = read_for(master, 400);
    EXPECT_EQ(std::string::npos, shown.find("page one")) << "wrote before the first key: " << shown;
    ASSERT_EQ(1, write(master, "k", 1));
    shown += read_for(master, 2000);
    while (shown.find("page one") == std::string::npos) {
        std::string more = read_for(master, 2000);
        if (more.empty()) break;
        shown += more;
    }
    EXPECT_NE(std::string::npos, shown.find("page one"));
    EXPECT_EQ(std::string::npos, shown.find("page two")) << "did not wait before the second page";
    EXPECT_EQ(std::string::npos, shown.find('k')) << "the key was echoed";
    ASSERT_EQ(1, write(master, " ", 1));
    for (int i = 0; i < 20 && shown.find("page two") == std::string::npos; ++i) shown += read_for(master, 250);
    EXPECT_NE(std::string::npos, shown.find("page two"));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
