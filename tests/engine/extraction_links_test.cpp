// Links already in the extraction folder: no member is written, and no folder made, through a
// symbolic link found on its path, whether the link names a file or a folder, with or without
// replacing; and a member that records a symbolic link is still extracted as a plain file.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/recording_host.h"

namespace {

using namespace extest::prelude;

std::string status() { return recording::state().status; }

// One run with `work` current, the archive in a folder of its own.
int run_in(const std::vector<Member>& members, const RunRequest& request, const fs::path& work) {
    ScratchDir archive_dir;
    return extest::run_on_bytes(ziptest::build_zip(members), request, archive_dir, work);
}

// Everything below `root` with the contents of its files, to tell that nothing there changed.
std::vector<std::string> snapshot(const fs::path& root) {
    std::vector<std::string> all;
    for (const std::string& entry : extest::tree(root))
        all.push_back(entry + "=" + (entry.back() == '/' ? "" : extest::contents(root / entry)));
    return all;
}

// A folder for the run ("work") beside one it must not touch ("outside", holding victim.txt).
struct Ground {
    ScratchDir root;
    fs::path work = root / "work";
    fs::path outside = root / "outside";
    bool links_work = true;
    Ground() {
        fs::create_directories(work);
        fs::create_directories(outside);
        ziptest::write_file((outside / "victim.txt").string(), "victim");
    }
    void link(const std::string& at, const std::string& target) {
        std::error_code ec;
        fs::create_directories((work / at).parent_path(), ec);
        fs::create_symlink(target, work / at, ec);
        if (ec) links_work = false;
    }
};

struct LinkCase {
    const char* link;    // below work
    const char* target;  // relative to the link's folder
    const char* member;
    bool overwrite;
    int replace_answer;   // when the prompt is asked without overwrite
    const char* message;  // expected in the status text
    const char* why;
};

const LinkCase kLinkCases[] = {
    {"first.txt", "../outside/victim.txt", "first.txt", true, 0, "first.txt:  cannot create",
     "a link to a file, replaced with --overwrite"},
    {"first.txt", "../outside/victim.txt", "first.txt", false, 102, "first.txt:  cannot create",
     "a link to a file, replaced by answering Yes"},
    {"new.txt", "../outside/new.txt", "new.txt", false, 0, "new.txt:  cannot create",
     "a link to a file that does not exist yet"},
    {"dir", "../outside", "dir/b.txt", false, 0, "dir/b.txt:  cannot create",
     "a link to a folder, a new file in it"},
    {"dir", "../outside", "dir/victim.txt", true, 0, "dir/victim.txt:  cannot create",
     "a link to a folder, an existing file in it replaced"},
    {"dir", "../outside", "dir/sub/c.txt", false, 0, "unable to process [dir/sub/c.txt]",
     "a link to a folder, a folder to be made in it"},
    {"dir", "../outside", "dir/sub/", false, 0, "unable to process [dir/sub/]",
     "a link to a folder, a folder entry below it"},
    {"real/inner", "../../outside", "real/inner/d.txt", true, 0, "real/inner/d.txt:  cannot create",
     "a link deeper down the path"},
    {"dev.bin", "/dev/null", "dev.bin", true, 0, "dev.bin:  cannot create", "a link to a device"},
};

TEST(ExtractionLinks, NothingIsWrittenThroughALink) {
    for (const LinkCase& c : kLinkCases) {
        Ground g;
        g.link(c.link, c.target);
        if (!g.links_work) GTEST_SKIP() << "symbolic links cannot be made here";
        const std::vector<std::string> before = snapshot(g.outside);
        RunRequest request;
        request.overwrite_all = c.overwrite;
        if (c.replace_answer != 0) request.replace_answers = {c.replace_answer};
        int result = run_in({stored(c.member, "from the archive"), stored("after.txt", "a")}, request, g.work);
        EXPECT_GE(result, 2) << c.why << "\n" << status();
        EXPECT_NE(status().find(c.message), std::string::npos) << c.why << "\n" << status();
        EXPECT_EQ(snapshot(g.outside), before) << c.why;
        EXPECT_TRUE(fs::is_symlink(g.work / c.link)) << c.why << ": the link itself stays";
        EXPECT_EQ(extest::contents(g.work / "after.txt"), "a") << c.why << ": the next member is written";
    }
}

// A hard link is no way out either: the file in the folder is replaced, not written through.
TEST(ExtractionLinks, ReplacingAHardLinkLeavesTheOtherNameAlone) {
    Ground g;
    std::error_code ec;
    fs::create_hard_link(g.outside / "victim.txt", g.work / "hard.txt", ec);
    if (ec) GTEST_SKIP() << "hard links cannot be made here";
    RunRequest request;
    request.overwrite_all = true;
    EXPECT_EQ(run_in({stored("hard.txt", "from the archive")}, request, g.work), 0) << status();
    EXPECT_EQ(extest::contents(g.work / "hard.txt"), "from the archive");
    EXPECT_EQ(extest::contents(g.outside / "victim.txt"), "victim");
}

TEST(ExtractionLinks, AMemberThatRecordsALinkIsAPlainFile) {
    Ground g;
    Member link = stored("points.txt", "../outside/victim.txt");
    link.made_by_host = 3;                   // Unix
    link.external_attributes = 0xA1FF0000u;  // mode 0120777: a symbolic link
    EXPECT_EQ(run_in({link}, RunRequest{}, g.work), 0) << status();
    EXPECT_FALSE(fs::is_symlink(g.work / "points.txt"));
    EXPECT_EQ(extest::contents(g.work / "points.txt"), "../outside/victim.txt");
}

}  // namespace
