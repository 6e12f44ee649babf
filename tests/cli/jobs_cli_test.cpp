// vespunar-cli test and extract --jobs N: the option itself, and for 1, 2 and 16 jobs the same
// standard output, standard error, exit status and extracted files (names, bytes, times) on
// the test corpora, the replace question answered on a terminal included.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/extraction_cli_support.h"
#include "tests/engine/awkward_members.h"

namespace {

namespace fs = std::filesystem;
using clitest::CliRun;
using clitest::run_cli;
using extest::ScratchDir;

// Each row must end with exit status 64 and put both its message and the usage text on standard
// error. No a.zip is created here, so a row can pass only if the option is judged before the
// archive is needed.
TEST(CliJobs, CountsOutsideTheRangeAreUsageErrors) {
    struct Row {
        std::vector<std::string> args;
        const char* says;  // on standard error
    };
    // 0 and 257 sit just outside the accepted range, and 4x must fail although it starts with a
    // valid digit. 99999999999 does not fit in 32 bits, so the message has to echo the argument as
    // typed, not a converted number. A missing value and an empty one are told apart: the first
    // has its own message, the second is echoed as nothing.
    const Row rows[] = {
        {{"test", "--jobs"}, "--jobs needs a number"},
        {{"test", "--jobs", "0", "a.zip"}, "--jobs takes a number from 1 to 256: 0"},
        {{"test", "--jobs", "257", "a.zip"}, "--jobs takes a number from 1 to 256: 257"},
        {{"extract", "--jobs", "99999999999", "a.zip"}, "--jobs takes a number from 1 to 256: 99999999999"},
        {{"extract", "--jobs", "-2", "a.zip"}, "--jobs takes a number from 1 to 256: -2"},
        {{"test", "--jobs", "4x", "a.zip"}, "--jobs takes a number from 1 to 256: 4x"},
        {{"test", "--jobs", "", "a.zip"}, "--jobs takes a number from 1 to 256: "},
        {{"show", "--jobs", "2", "a.zip"}, "unknown option: --jobs"},  // each member shown as decoded
        {{"list", "--jobs", "2", "a.zip"}, "unknown option: --jobs"},
    };
    ScratchDir cwd;
    for (const Row& row : rows) {
        const CliRun r = run_cli(row.args, cwd.path());
        EXPECT_EQ(r.status, 64) << row.says;
        // The newline pins the end of the message, so for the empty argument nothing may follow
        // the colon and space.
        EXPECT_NE(r.err.find(std::string("vespunar-cli: ") + row.says + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << row.says;
    }
    // Help asked for goes to standard output, unlike the usage text after an error.
    const CliRun help = run_cli({"--help"}, cwd.path());
    EXPECT_NE(help.out.find("test    [--jobs N]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--jobs N decodes up to N members at once"), std::string::npos) << help.out;
}

// Every file below `root`: its name, bytes and time.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const std::string& rel : extest::tree(root)) {
        // The listed names are read as UTF-8 whatever the platform's narrow encoding is.
        const fs::path p = root / fs::u8path(rel);
        std::string line = rel;
        // A directory adds its name alone, so a difference in directory times goes unnoticed. File
        // bytes are reduced to CRC-32 and size, which keeps a failed comparison readable.
        if (!fs::is_directory(p))
            line += " time " + std::to_string(fs::last_write_time(p).time_since_epoch().count()) + " bytes " +
                    std::to_string(ziptest::crc32_of(extest::contents(p))) + "/" + std::to_string(fs::file_size(p));
        out.push_back(line);
    }
    return out;
}

// An archive to run under several job counts. The name is only a label for failure messages; the
// options go on the command line just before the archive path.
struct Corpus {
    std::string name;
    fs::path archive;
    std::vector<std::string> options = {};  // a password, say
};

// The run with one job is the baseline for 2 and 16. Only agreement is checked, not success, so
// damaged archives that end with an error status can be used too.
void expect_same_for_every_job_count(const Corpus& c) {
    for (const char* verb : {"test", "extract"}) {
        // Each run gets its own directory, so extract never meets files from an earlier run and
        // has nothing to ask about. The tree is read before the directory goes out of scope.
        auto run = [&](const char* jobs, std::vector<std::string>& tree) {
            ScratchDir out;
            std::vector<std::string> args = {verb, "--jobs", jobs};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(c.archive.string());
            const CliRun r = run_cli(args, out.path());
            tree = files_below(out.path());
            return r;
        };
        std::vector<std::string> one_tree;
        const CliRun one = run("1", one_tree);
        // Runs that all printed nothing would agree with each other, so the baseline must have
        // said something.
        EXPECT_FALSE(one.out.empty()) << c.name << " " << verb;
        for (const char* jobs : {"2", "16"}) {
            std::vector<std::string> tree;
            const CliRun many = run(jobs, tree);
            const std::string what = c.name + " " + verb + " --jobs " + jobs;
            EXPECT_EQ(many.status, one.status) << what;
            EXPECT_EQ(many.out, one.out) << what;
            EXPECT_EQ(many.err, one.err) << what;
            // The runs happen at different moments, so file times match only if extraction sets
            // them from the archive. The order of the lines counts as well.
            EXPECT_EQ(tree, one_tree) << what;
        }
    }
}

// The archives the engine's tests of --jobs build, and those of other writers and the legacy
// methods as they are.
TEST(CliJobs, SameOutputAndFilesForEveryJobCount) {
    ScratchDir dir;
    std::vector<Corpus> corpora;
    const std::vector<std::pair<const char*, std::vector<ziptest::Member>>> built = {
        {"damaged.zip", awkward::damaged_members()},
        {"many.zip", awkward::many_members()},
        {"overlapping.zip", awkward::overlapping_members()},
        {"encrypted.zip", awkward::encrypted_after_plain()},
        {"costliest_last.zip", awkward::costliest_last(2)},
    };
    for (const auto& [name, members] : built) {
        const fs::path path = dir / name;
        // Stops here on failure, since runs on an archive that was not written could fail alike
        // and still compare equal.
        ASSERT_TRUE(ziptest::write_file(path.string(), ziptest::build_zip(members)));
        corpora.push_back({name, path, {"--password", awkward::kPassword}});
    }
    const fs::path fixtures = fs::path(VESPUNAR_SOURCE_DIR) / "tests/fixtures";
    corpora.push_back({"sample.zip", fixtures / "sample.zip"});
    // Labelled by its directory because the fixture before it is also called sample.zip.
    corpora.push_back({"deflate64", fixtures / "deflate64/sample.zip"});
    // A .zip added to this directory joins the test by itself and is run with this same password.
    // If the directory is missing, the iterator throws and the test fails, whereas absent legacy
    // archives are passed over.
    for (const auto& entry : fs::directory_iterator(fixtures / "encrypted"))
        if (entry.path().extension() == ".zip")
            corpora.push_back({entry.path().filename().string(), entry.path(), {"--password", "correct horse"}});
    const fs::path legacy = fs::path(VESPUNAR_SHARED_FIXTURES) / "legacy";
    for (const char* name : {"shrink.zip", "reduce.zip", "implode.zip"})
        if (fs::exists(legacy / name)) corpora.push_back({name, legacy / name});
    for (const Corpus& c : corpora) expect_same_for_every_job_count(c);
}

// Python's writer: Deflate at several levels, methods not decoded here, a large member.
TEST(CliJobs, SameOutputForTheReferenceWritersArchive) {
    if (!extest::python_available()) GTEST_SKIP() << "python3 with zipfile is not available";
    ScratchDir dir;
    const fs::path archive = dir / "python.zip";
    // The fixed seed gives the same data each time. Members with i divisible by 4 are deflated at
    // level 1 + i % 9: i = 0, 4, 8, 12 give levels 1, 5, 9, 4, and by i = 32 all nine have
    // occurred. The random bytes of large.bin hardly shrink, so the last member stays near 3 MB.
    const char* writer = R"PY(
import sys, zipfile, random
r = random.Random(5)
words = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', '\n']
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(40):
        data = ' '.join(r.choice(words) for _ in range(200 + i * 300)).encode()
        kind = [zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA][i % 4]
        z.writestr(zipfile.ZipInfo('d%02d/m%02d.txt' % (i % 3, i), (2020, 1 + i % 12, 1 + i % 28, 10, i, 2 * i)),
                   data, compress_type=kind, compresslevel=None if kind != zipfile.ZIP_DEFLATED else 1 + i % 9)
    z.writestr('large.bin', bytes(r.randrange(256) for _ in range(3000000)), compress_type=zipfile.ZIP_DEFLATED)
)PY";
    ASSERT_TRUE(extest::run_python(writer, {archive.string()}));
    expect_same_for_every_job_count({"python.zip", archive});
}

TEST(CliJobs, ReplaceQuestionOnATerminalForEveryJobCount) {
    if (!extest::python_available()) GTEST_SKIP() << "python3 is needed for a pseudo-terminal";
    // The first member is the largest, so with several jobs later ones may be decoded before its
    // question is answered; the output must not show it.
    clitest::Archive a({awkward::deflated("one.txt", awkward::text(300000, 1)), awkward::stored("two.txt", "new two"),
                        awkward::deflated("three.txt", awkward::text(90000, 2)),
                        awkward::deflated("four.txt", awkward::text(5000, 3))});
    struct Row {
        const char* answers;
        const char* why;
    };
    // two.txt does not exist beforehand and raises no question. In the first row, y replaces
    // one.txt, r with a new name diverts three.txt, and n keeps the old four.txt.
    const Row rows[] = {
        {"y\nr\nrenamed.txt\nn\n", "yes, rename, then no"},
        {"a\n", "all"},
        {"o\n", "none"},
    };
    // Read once for all runs: a file that is kept shows this time in files_below, and a fresh
    // clock reading per run would make equal results look different.
    static const auto a_while_ago = fs::file_time_type::clock::now() - std::chrono::hours(100);
    for (const Row& row : rows) {
        std::string one_out;
        std::vector<std::string> one_tree;
        // "1" must stay first, because its output and files are what the later counts are compared
        // with.
        for (const char* jobs : {"1", "2", "16"}) {
            ScratchDir out;
            for (const char* name : {"one.txt", "three.txt", "four.txt"}) {
                ziptest::write_file((out / name).string(), "old");
                fs::last_write_time(out / name, a_while_ago);
            }
            const clitest::TerminalRun r =
                clitest::on_terminal(row.answers, out.path(), {"extract", "--jobs", jobs, a.path.string()});
            ASSERT_TRUE(r.ran) << row.why << "\n" << r.out;
            if (std::string(jobs) == "1") {
                // Proves that the question was really asked; without it, runs that never prompted
                // would also agree.
                EXPECT_NE(r.out.find("Replace one.txt ? "), std::string::npos) << r.out;
                one_out = r.out;
                one_tree = files_below(out.path());
                continue;
            }
            EXPECT_EQ(r.out, one_out) << row.why << ", --jobs " << jobs;
            EXPECT_EQ(files_below(out.path()), one_tree) << row.why << ", --jobs " << jobs;
        }
    }
}

}  // namespace
