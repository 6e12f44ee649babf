// Archives of other writers. Python's zipfile, the reference writer of modern archives here: stored
// and deflated members, nested folders and names above ASCII with and without the UTF-8 flag come out
// byte-identical, with the archive's times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/installed_program.h"
#include "tests/support/recording_host.h"

namespace {

using extest::ScratchDir;
namespace fs = std::filesystem;

// Writes the archive named by argv[1]. Names above ASCII get the UTF-8 flag from zipfile itself;
// Legacy() writes its name in code page 437 without the flag, as DOS tools did.
const char* kWriter = R"PY(
import sys, zipfile
class Legacy(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp437'), self.flag_bits
def info(name, when, cls=zipfile.ZipInfo):
    zi = cls(name, date_time=when)
    zi.compress_type = zipfile.ZIP_STORED
    return zi
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(info('plain.txt', (2021, 3, 4, 5, 6, 8)), b'plain text\n' * 300)
    z.writestr(info('top/', (2020, 1, 2, 3, 4, 6)), b'')
    z.writestr(info('top/mid/', (2020, 1, 2, 3, 4, 6)), b'')
    z.writestr(info('top/mid/deep.bin', (1999, 12, 31, 23, 59, 58)), bytes(range(256)) * 9)
    z.writestr(info('gr\u00fc\u00dfe/na\u00efve.txt', (2010, 6, 7, 8, 9, 10)), 'unicode \u00e9\n'.encode('utf-8'))
    z.writestr(info('caf\u00e9.txt', (2015, 5, 5, 12, 0, 0), Legacy), b'code page 437 name')
    z.writestr(info('empty.txt', (2001, 2, 3, 4, 5, 6)), b'')
    packed = info('top/packed.txt', (2022, 8, 9, 10, 11, 12))
    packed.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(packed, b''.join(b'line %d of a deflated member\n' % i for i in range(4000)))
)PY";

std::time_t local_time(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::time_t modified(const fs::path& p) {
    struct stat st {};
    if (::stat(p.string().c_str(), &st) != 0) return 0;
    return st.st_mtime;
}

TEST(PythonArchives, ExtractedByteForByteWithTheirTimes) {
    if (!extest::python_available()) GTEST_SKIP() << "python3 with zipfile is not available";
    ScratchDir archive_dir, out;
    fs::path archive = archive_dir / "py.zip";
    ASSERT_TRUE(extest::run_python(kWriter, {archive.string()}));

    EXPECT_EQ(extest::run_engine(archive, extest::RunRequest{}, out.path()), 0) << recording::state().status;
    const std::string gruesse = "gr\xc3\xbc\xc3\x9f" "e";
    EXPECT_EQ(extest::tree(out.path()),
              (std::vector<std::string>{"caf\xc3\xa9.txt", "empty.txt", gruesse + "/",
                                        gruesse + "/na\xc3\xafve.txt", "plain.txt", "top/", "top/mid/",
                                        "top/mid/deep.bin", "top/packed.txt"}));
    std::string plain;
    for (int i = 0; i < 300; ++i) plain += "plain text\n";
    EXPECT_EQ(extest::contents(out / "plain.txt"), plain);
    std::string deep;
    for (int r = 0; r < 9; ++r)
        for (int b = 0; b < 256; ++b) deep += char(b);
    EXPECT_EQ(extest::contents(out / "top/mid/deep.bin"), deep);
    EXPECT_EQ(extest::contents(out / (gruesse + "/na\xc3\xafve.txt")), "unicode \xc3\xa9\n");
    EXPECT_EQ(extest::contents(out / "caf\xc3\xa9.txt"), "code page 437 name");
    EXPECT_EQ(extest::contents(out / "empty.txt"), "");
    std::string packed;
    for (int i = 0; i < 4000; ++i) packed += "line " + std::to_string(i) + " of a deflated member\n";
    EXPECT_EQ(extest::contents(out / "top/packed.txt"), packed);
    EXPECT_EQ(modified(out / "top/packed.txt"), local_time(2022, 8, 9, 10, 11, 12));

    EXPECT_EQ(modified(out / "plain.txt"), local_time(2021, 3, 4, 5, 6, 8));
    EXPECT_EQ(modified(out / "top/mid/deep.bin"), local_time(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(modified(out / (gruesse + "/na\xc3\xafve.txt")), local_time(2010, 6, 7, 8, 9, 10));
    EXPECT_EQ(modified(out / "caf\xc3\xa9.txt"), local_time(2015, 5, 5, 12, 0, 0));

    // The same archive tests clean and, flat, gives the last components only.
    extest::RunRequest test;
    test.mode = extest::Mode::test;
    EXPECT_EQ(extest::run_engine(archive, test, out.path()), 0) << recording::state().status;
    ScratchDir flat_out;
    extest::RunRequest flat;
    flat.recreate_dirs = false;
    EXPECT_EQ(extest::run_engine(archive, flat, flat_out.path()), 0) << recording::state().status;
    EXPECT_EQ(extest::tree(flat_out.path()),
              (std::vector<std::string>{"caf\xc3\xa9.txt", "deep.bin", "empty.txt", "na\xc3\xafve.txt",
                                        "packed.txt", "plain.txt"}));
}

// Other writers as black boxes: bsdtar streams its members (deflated, with data descriptors),
// 7zz writes its own extra fields. Whatever either makes comes out byte-identical.
TEST(OtherWriters, ExtractedByteForByte) {
#ifdef _WIN32
    GTEST_SKIP() << "the writers are Linux programs";
#else
    struct Writer {
        const char* program;
        const char* command;  // run in the source folder, writing ../out.zip
    };
    const Writer writers[] = {
        {"bsdtar", "bsdtar -c --format zip -f ../out.zip a.txt sub"},
        {"7zz", "7zz a -tzip ../out.zip a.txt sub >/dev/null"},
    };
    for (const Writer& w : writers) {
        if (!test_support::have_program(w.program)) continue;
        ScratchDir work, out;
        fs::create_directories(work / "src/sub/deeper");
        std::string text, noise;
        for (int i = 0; i < 5000; ++i) text += "text line " + std::to_string(i) + "\n";
        std::uint32_t x = 12345;
        for (int i = 0; i < 70000; ++i) noise += char((x = x * 1103515245u + 12345u) >> 24);
        ziptest::write_file((work / "src/a.txt").string(), text);
        ziptest::write_file((work / "src/sub/noise.bin").string(), noise);
        ziptest::write_file((work / "src/sub/deeper/empty").string(), "");
        std::string command = "cd '" + (work / "src").string() + "' && " + w.command;
        ASSERT_EQ(std::system(command.c_str()), 0) << w.program;
        EXPECT_EQ(extest::run_engine(work / "out.zip", extest::RunRequest{}, out.path()), 0)
            << w.program << "\n" << recording::state().status;
        EXPECT_EQ(extest::contents(out / "a.txt"), text) << w.program;
        EXPECT_EQ(extest::contents(out / "sub/noise.bin"), noise) << w.program;
        EXPECT_EQ(extest::contents(out / "sub/deeper/empty"), "") << w.program;
    }
#endif
}

}  // namespace
