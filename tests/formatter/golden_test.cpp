// Runs every document of tests/formatter/golden/ through the formatter and compares the
// output byte for byte. A golden file:
//
//   # what the case shows (comment lines come first)
//   args: -t +2          options ahead of the input file (default: none)
//   files: in.tvx -s     the words after the options (default: in.tvx)
//   env: NAME=VALUE      environment for the run (SOURCE_DATE_EPOCH is 7 May 2024 unless set)
//   status: 1            expected exit status (default 0)
//   pauses: 3            expected number of key pauses (checked when given)
//   -- input --          the document, saved as in.tvx
//   -- file NAME --      another file in the run's directory
//   -- printcap --       saved as PRINTCAP
//   -- output --         expected output: "$" ends each line (a last line without "$" has no
//                        line end); \b \e \t \r \\ \xHH for bytes
//   -- stderr --         expected messages, same notation (checked when given)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/formatter/run_support.h"

namespace {

namespace fs = std::filesystem;
using telvax_test::render;

struct Golden {
    std::map<std::string, std::string> headers;
    std::vector<std::pair<std::string, std::string>> env;
    std::map<std::string, std::string> sections;  // "input", "output", "stderr", "printcap", "file NAME"
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

Golden parse(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Golden g;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.size() >= 6 && line.rfind("-- ", 0) == 0 && line.compare(line.size() - 3, 3, " --") == 0) {
            current = line.substr(3, line.size() - 6);
            g.sections[current];
            continue;
        }
        if (current.empty()) {
            if (line.empty() || line[0] == '#') continue;
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (key == "env") {
                auto eq = value.find('=');
                g.env.emplace_back(value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1));
            } else {
                g.headers[key] = value;
            }
            continue;
        }
        g.sections[current] += line + "\n";
    }
    return g;
}

std::vector<std::string> golden_files() {
    std::vector<std::string> names;
    fs::path dir = fs::path(VESPUNAR_SOURCE_DIR) / "tests" / "formatter" / "golden";
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenDocument : public testing::TestWithParam<std::string> {};

TEST_P(GoldenDocument, FormatsAsExpected) {
    fs::path path = fs::path(VESPUNAR_SOURCE_DIR) / "tests" / "formatter" / "golden" / (GetParam() + ".txt");
    Golden g = parse(path);
    ASSERT_TRUE(g.sections.count("input")) << path << " has no input section";
    ASSERT_TRUE(g.sections.count("output")) << path << " has no output section";

    telvax_test::ScratchDir dir;
    dir.write("in.tvx", g.sections["input"]);
    if (g.sections.count("printcap")) dir.write("PRINTCAP", g.sections["printcap"]);
    for (const auto& [name, content] : g.sections)
        if (name.rfind("file ", 0) == 0) dir.write(name.substr(5), content);

    std::vector<std::unique_ptr<telvax_test::EnvVar>> env;
    bool date_set = false;
    for (const auto& [name, value] : g.env) {
        env.push_back(std::make_unique<telvax_test::EnvVar>(name, value));
        date_set |= name == "SOURCE_DATE_EPOCH";
    }
    if (!date_set) env.push_back(std::make_unique<telvax_test::EnvVar>("SOURCE_DATE_EPOCH", "1715040000"));

    std::vector<std::string> args = words(g.headers["args"]);
    std::vector<std::string> files = g.headers.count("files") ? words(g.headers["files"]) : std::vector<std::string>{"in.tvx"};
    args.insert(args.end(), files.begin(), files.end());

    telvax_test::RunResult r = telvax_test::run_library(args);

    std::string want = telvax_test::unrender(g.sections["output"]);
    std::string got = render(r.out);
    EXPECT_EQ(want, got) << "output of " << path.filename() << " differs:\n" << telvax_test::line_diff(want, got);
    int want_status = g.headers.count("status") ? std::stoi(g.headers["status"]) : 0;
    EXPECT_EQ(want_status, r.status) << "messages:\n" << r.err;
    if (g.sections.count("stderr")) {
        std::string want_err = telvax_test::unrender(g.sections["stderr"]);
        std::string got_err = telvax_test::render_messages(r.err);
        EXPECT_EQ(want_err, got_err) << "messages differ:\n" << telvax_test::line_diff(want_err, got_err);
    }
    if (g.headers.count("pauses")) {
        EXPECT_EQ(std::stoi(g.headers["pauses"]), r.keys);
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenDocument, testing::ValuesIn(golden_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace

namespace {

// Files whose last line has no newline (golden files cannot show one): that line ends with its
// file like any other line, and the end of a file is no text line of its own.
struct FileEndCase {
    const char* why;
    const char* first;   // first.tvx, without a final newline unless it shows otherwise
    const char* second;  // second.tvx
    const char* want;    // rendered output
};
constexpr const char* kShortPage = ".pl 4\n.m1 0\n.m2 0\n.m3 0\n.m4 0\n";
const FileEndCase kFileEnds[] = {
    {"the last word is not joined to the next file's first", "end of one", "two starts\n",
     "$\nend of one two starts$\n$\n$\n"},
    {"an unfilled last line is written as a line of its own", ".nf\nend of one", "two starts\n",
     "$\nend of one$\ntwo starts$\n$\n"},
    {"a file's end does not use up a centring count", ".ll 20\n.ce\n", "Title\n",
     "$\n        Title$\n$\n$\n"},
    {"nor an underline count", ".ul\n", "ab\n", "$\n_\\ba_\\bb$\n$\n$\n"},
};

TEST(FileEnds, LastLineWithoutNewline) {
    telvax_test::ScratchDir dir;
    for (const FileEndCase& c : kFileEnds) {
        dir.write("first.tvx", std::string(kShortPage) + c.first);
        dir.write("second.tvx", c.second);
        const telvax_test::RunResult r = telvax_test::run_library({"-t", "first.tvx", "second.tvx"});
        EXPECT_EQ(0, r.status) << c.why << "\n" << r.err;
        EXPECT_EQ(c.want, render(r.out)) << c.why;
    }
}

}  // namespace

namespace {

// The library keeps all state in module records; every run starts from the initial state, so
// a run after one that changed everything (and ended through a message in mid-replay) formats
// exactly as a first run.
TEST(LibraryRuns, StartFromTheInitialStateEveryTime) {
    telvax_test::ScratchDir dir;
    telvax_test::EnvVar date("SOURCE_DATE_EPOCH", "1715040000");
    dir.write("plain.tvx", "Some text to fill.\n.he 'p%'\n.ul\nmarked words\n");
    dir.write("wild.tvx",
              ".ll 20\n.po 7\n.tr ax\n.cc #\n#n1\n#ro\n#hc ^\n#de mm\nbo^dy\n#nx nowhere.tvx\n..\n#mm\n");
    const telvax_test::RunResult first = telvax_test::run_library({"-t", "plain.tvx"});
    const telvax_test::RunResult wild = telvax_test::run_library({"-t", "-h", "+3", "wild.tvx"});
    EXPECT_EQ(1, wild.status);
    const telvax_test::RunResult again = telvax_test::run_library({"-t", "plain.tvx"});
    EXPECT_EQ(0, again.status);
    EXPECT_EQ(render(first.out), render(again.out));
}

}  // namespace
