// Engine entry: finding the archive by name, set-up without memory, teardown in every state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_record.h"
#include "platform/files.h"
#include "tests/engine/archive_builder.h"
#include "tests/support/recording_host.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using fixture::Entry;

std::string small_archive() {
    return fixture::build({{.name = "only.txt", .data = "text\n"}}).bytes;
}

TEST(ArchiveName, MissingEverywhereGivesBothMessagesAnd9) {
    std::string dir = fixture::scratch_dir();
    for (std::string name : {dir + "/nothing", dir + "/nothing.zip"}) {
        EXPECT_EQ(fixture::list_archive(name), 9);
        std::string shown = name + ".zip";
        EXPECT_EQ(recording::state().status, "error:  can't find zipfile [ " + shown +
                                                 " ]\nerror:  can't open zipfile [ " + shown +
                                                 " ]\n");
    }
}

TEST(ArchiveName, DirectoryAndSuffixRules) {
    std::string dir = fixture::scratch_dir();
    std::filesystem::create_directory(dir + "/DATA");
    fixture::write_temp("x", "");  // keep the helper's own folder apart
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    put("DATA.zip", small_archive());
    put("plain", small_archive());
    // A directory DATA beside DATA.zip opens the archive.
    EXPECT_EQ(fixture::list_archive(dir + "/DATA"), 0) << recording::state().status;
    EXPECT_EQ(recording::state().lines.size(), 1u);
    // A file without the suffix opens under its own name.
    EXPECT_EQ(fixture::list_archive(dir + "/plain"), 0);
    EXPECT_EQ(recording::state().lines.size(), 1u);
    // A name that does not exist gets the suffix.
    put("other.zip", small_archive());
    EXPECT_EQ(fixture::list_archive(dir + "/other"), 0);
}

TEST(ArchiveName, LongestNameDoesNotOverflow) {
    std::string name(5000, 'q');
    EXPECT_EQ(fixture::list_archive(name), 9);
    EXPECT_EQ(recording::state().status.find("error:  can't find zipfile [ " +
                                             std::string(engine::kArchiveNameSize - 1, 'q') + " ]\n"),
              0u);
}

// Archives in deep project folders and synced cloud folders lie far beyond 259 characters; on
// Windows the file layer reaches them in the extended form.
TEST(ArchiveName, LongPathsOpenWhole) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(fixture::scratch_dir());
    for (int i = 0; i < 5; ++i) dir /= std::string(200, char('a' + i));
    fs::create_directories(dir);
    const std::string path = (dir / "deep.zip").string();
    ASSERT_GT(path.size(), 1000u);
    std::ofstream(dir / "deep.zip", std::ios::binary) << small_archive();
    EXPECT_EQ(fixture::list_archive(path), 0) << recording::state().status;
    EXPECT_EQ(recording::state().lines.size(), 1u);
    // Without its suffix it is found as a short name is.
    EXPECT_EQ(fixture::list_archive((dir / "deep").string()), 0) << recording::state().status;
}

#ifndef _WIN32
// A path longer than the run holds is not cut to the file its first 4,095 bytes name.
TEST(ArchiveName, APathTooLongIsNotCutToAnotherFile) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(fixture::scratch_dir());
    const std::size_t want = engine::kArchiveNameSize - 1;
    while (dir.string().size() + 1 + 250 < want) dir /= std::string(200, 'f');
    fs::create_directories(dir);
    const std::string file = (dir / std::string(want - dir.string().size() - 1, 'z')).string();
    ASSERT_EQ(file.size(), want);
    std::ofstream(file, std::ios::binary) << small_archive();
    ASSERT_EQ(fixture::list_archive(file), 0) << "the file itself opens";
    EXPECT_EQ(fixture::list_archive(file + "longer"), 9);
    EXPECT_TRUE(recording::state().lines.empty());
    EXPECT_EQ(recording::state().status, "error:  can't find zipfile [ " + file + " ]\n");
}
#endif

// The engine takes archive paths in UTF-8 on every system (the hosts convert what they get), so
// that a path outside the ANSI or OEM code page still names its file.
TEST(ArchiveName, NonAsciiPathInTheEnginesCharacterSet) {
    std::string dir = fixture::scratch_dir();
    std::filesystem::path file =
        std::filesystem::path(dir) / std::filesystem::path(std::u8string(u8"\u65E5\u672C\u00FCber.zip"));
    std::ofstream(file, std::ios::binary) << small_archive();
    const std::string name = dir + "/\xE6\x97\xA5\xE6\x9C\xAC\xC3\xBC" "ber";
    EXPECT_EQ(fixture::list_archive(name), 0) << recording::state().status;
    EXPECT_EQ(recording::state().lines.size(), 1u);
}

#ifndef _WIN32
// A named pipe nobody writes to is no archive; opening it must not wait for a writer.
TEST(ArchiveName, NamedPipeWithoutWriterIsNoArchive) {
    std::string path = fixture::scratch_dir() + "/pipe.zip";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(fixture::list_archive(path), 2);
    EXPECT_NE(recording::state().status.find("End-of-central-directory signature not found"),
              std::string::npos);
}
#endif

TEST(RunModes, NoNamesSelectEveryMember) {
    std::string path = fixture::write_temp(
        "modes.zip", fixture::build({{.name = "a", .data = "1"}, {.name = "b", .data = "2"}}).bytes);
    recording::reset();
    EXPECT_EQ(engine::run({.archive = path.c_str(), .list_format = 1, .recreate_dirs = true},
                          recording::host()),
              0);
    EXPECT_EQ(recording::state().lines.size(), 2u);
}

TEST(RunModes, TestWinsOverDisplay) {
    std::string path = fixture::write_temp("tvd.zip", small_archive());
    recording::reset();
    EXPECT_EQ(engine::run({.archive = path.c_str(), .display = true, .test = true}, recording::host()), 0);
    EXPECT_EQ(recording::state().status, "  Testing: only.txt" + std::string(14, ' ') + "  OK\n");
    EXPECT_TRUE(recording::state().appends.empty()) << "nothing displayed";
}

TEST(SetUp, NoMemoryForEachBuffer) {
    std::string path = fixture::write_temp("mem.zip", small_archive());
    for (int n = 1; n <= 4; ++n) {
        recording::reset();
        platform::fault::fail_nth_allocation(n);
        EXPECT_EQ(engine::run({.archive = path.c_str(), .list_format = 1}, recording::host()),
                  engine::kResultNoMemory)
            << "buffer " << n;
        platform::fault::clear();
        EXPECT_EQ(recording::state().no_memory_reports, 1) << "buffer " << n;
        EXPECT_EQ(recording::state().status, "") << "buffer " << n;
    }
    // The next run is unaffected.
    EXPECT_EQ(fixture::list_archive(path), 0);
}

TEST(SetUp, ArchiveThatAppearsAfterSetUpUsesNoMissingBuffer) {
    std::string dir = fixture::scratch_dir();
    std::string name = dir + "/late.zip";
    recording::reset();
    const std::string given = dir + "/late";
    engine::RunRequest request{.archive = given.c_str(), .list_format = 2};
    request.before_process = [&] {
        std::ofstream(name, std::ios::binary) << small_archive();
        return true;
    };
    EXPECT_EQ(engine::run(request, recording::host()), 9);
    EXPECT_EQ(recording::state().status, "error:  can't find zipfile [ " + name +
                                             " ]\nerror:  can't open zipfile [ " + name + " ]\n");
}

TEST(SetUp, CannotOpenAnExistingArchive) {
    std::string path = fixture::write_temp("noopen.zip", small_archive());
    recording::reset();
    engine::RunRequest request{.archive = path.c_str(), .list_format = 2};
    request.before_process = [] {
        platform::fault::fail_nth_open(1);
        return true;
    };
    EXPECT_EQ(engine::run(request, recording::host()), 9);
    platform::fault::clear();
    EXPECT_EQ(recording::state().status, "error:  can't open zipfile [ " + path + " ]\n");
}

// The front end skips the work when it cannot enter the extraction folder.
TEST(SetUp, BeforeProcessCanSkipTheWork) {
    std::string path = fixture::write_temp("skip.zip", small_archive());
    recording::reset();
    engine::RunRequest request{.archive = path.c_str(), .list_format = 2};
    request.before_process = [] { return false; };
    EXPECT_EQ(engine::run(request, recording::host()), 0);
    EXPECT_TRUE(recording::state().lines.empty());
    EXPECT_EQ(recording::state().status, "");
}

}  // namespace
