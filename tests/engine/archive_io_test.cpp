// Input buffering and output writing: positioning, the byte source, the decoders' hand-overs,
// and the three output paths with CRC, line-end translation, write errors and stamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/archive_io.h"
#include "engine/crc32.h"
#include "engine/engine_entry.h"
#include "engine/records.h"
#include "platform/files.h"
#include "tests/engine/archive_builder.h"
#include "tests/support/member_source.h"
#include "tests/support/recording_host.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char(i % 251);
    return s;
}

engine::Run* session_run = nullptr;

// The run a test works on: its Session's, or the one between begin_member and finish_member.
engine::Run& R() { return session_run ? *session_run : test_support::member_run(); }

// A run set up on a file, archive opened, torn down at the end of the scope.
struct Session {
    explicit Session(const std::string& path, int display = 0, int test = 0, int crlf = 0) {
        recording::reset();
        session_run = &run;
        EXPECT_EQ(engine::engine_setup(run, {.archive = path.c_str(), .display = display != 0,
                                             .test = test != 0, .recreate_dirs = true,
                                             .translate_crlf = crlf != 0}),
                  1);
        EXPECT_EQ(engine::open_archive(R()), 0);
        R().write_state = 0;
        engine::reset_member_state(R());
    }
    ~Session() {
        engine::close_archive(R());
        engine::engine_teardown(run);
        session_run = nullptr;
        platform::fault::clear();
    }
    engine::Run run{recording::host()};
};

std::string read_at(std::int64_t offset, std::size_t n) {
    EXPECT_EQ(engine::seek_archive(R(), offset), 0);
    std::string s(n, '\0');
    EXPECT_EQ(engine::read_archive_bytes(R(), s.data(), n), n);
    return s;
}

TEST(ArchiveInput, SeekAndReadAcrossBlocks) {
    const std::string data = pattern_bytes(6000);
    Session s(fixture::write_temp("io_blocks.bin", data));
    // A read that starts at the last bytes of a block continues in the next one.
    EXPECT_EQ(read_at(2040, 20), data.substr(2040, 20));
    EXPECT_EQ(R().input.buffer_start, 2048);
    EXPECT_EQ(read_at(0, 4096 + 100), data.substr(0, 4196));
    EXPECT_EQ(read_at(5999, 1), data.substr(5999, 1));
    // Only 1 byte is left past 5999; the read stops at the end of the file.
    char rest[8];
    EXPECT_EQ(engine::seek_archive(R(), 5998), 0);
    EXPECT_EQ(engine::read_archive_bytes(R(), rest, 8), 2u);
}

TEST(ArchiveInput, SeekInsideTheBufferedBlockReadsNothing) {
    const std::string data = pattern_bytes(5000);
    const std::string path = fixture::write_temp("io_noread.bin", data);
    Session s(path);
    EXPECT_EQ(read_at(100, 4), data.substr(100, 4));
    // Change the file behind the engine's back: a seek inside the block must serve the old
    // bytes from the buffer, a seek to the next block must read the new ones.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(5000, 'x').data(), 5000);
    }
    EXPECT_EQ(read_at(2000, 4), data.substr(2000, 4));
    EXPECT_EQ(read_at(2048, 4), "xxxx");
}

// Reading on in order through a file far larger than one read of the system: every byte in
// place, whatever the pieces, and the end of the file met at its last byte.
TEST(ArchiveInput, ReadingOnInOrderThroughALargeFile) {
    const std::string data = pattern_bytes(700 * 1024 + 123);
    Session s(fixture::write_temp("io_large.bin", data));
    for (std::size_t piece : {std::size_t(1), std::size_t(3001), std::size_t(65536 + 5)}) {
        ASSERT_EQ(engine::seek_archive(R(), 5), 0);
        std::string got, part(piece, '\0');
        while (std::size_t n = engine::read_archive_bytes(R(), part.data(), piece)) got.append(part, 0, n);
        EXPECT_EQ(got.size(), data.size() - 5) << "pieces of " << piece;
        EXPECT_TRUE(got == data.substr(5)) << "pieces of " << piece;
        EXPECT_EQ(engine::input_position(R()), std::int64_t(data.size()));
    }
}

// A block reached by positioning is read from the file as it is now, also when the reading in
// order had already taken it in.
TEST(ArchiveInput, PositioningReadsTheFileAgain) {
    const std::string data = pattern_bytes(64 * 1024);
    const std::string path = fixture::write_temp("io_reread.bin", data);
    Session s(path);
    EXPECT_EQ(read_at(0, 3000), data.substr(0, 3000));
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(data.size(), 'y').data(), std::streamsize(data.size()));
    }
    EXPECT_EQ(read_at(8192, 30000 - 8192), std::string(30000 - 8192, 'y'))
        << "the block there and those after it in order";
}

TEST(ArchiveInput, SeekErrors) {
    Session s(fixture::write_temp("io_seekerr.bin", pattern_bytes(3000)));
    EXPECT_EQ(engine::seek_archive(R(), -1), 3);
    EXPECT_EQ(recording::state().status,
              "error:  attempt to seek before beginning of zipfile\n"
              "  (please check that you have transferred or created the zipfile in the\n"
              "  appropriate BINARY mode and that you have compiled Vespunar properly)\n");
    EXPECT_EQ(engine::seek_archive(R(), 4096), 51) << "no block there";
    // Inside the last, short block but past its end: nothing can be read, nothing made up.
    EXPECT_EQ(engine::seek_archive(R(), 2048 + 1000), 0);
    char c;
    EXPECT_EQ(engine::read_archive_bytes(R(), &c, 1), 0u);
    EXPECT_EQ(engine::seek_archive(R(), 2048 + 900), 0);
    EXPECT_EQ(engine::read_archive_bytes(R(), &c, 1), 1u);
    EXPECT_EQ(std::uint8_t(c), std::uint8_t((2048 + 900) % 251));
}

TEST(ArchiveInput, SavedPositionComesBackAfterReadingElsewhere) {
    const std::string data = pattern_bytes(7000);
    Session s(fixture::write_temp("io_save.bin", data));
    EXPECT_EQ(read_at(2040, 10), data.substr(2040, 10));  // now at 2050, in the second block
    const auto saved = engine::save_input(R());
    EXPECT_EQ(read_at(6000, 500), data.substr(6000, 500));
    EXPECT_EQ(engine::restore_input(R(), saved), 0);
    EXPECT_EQ(engine::input_position(R()), 2050);
    std::string next(3000, '\0');
    EXPECT_EQ(engine::read_archive_bytes(R(), next.data(), next.size()), next.size());
    EXPECT_EQ(next, data.substr(2050, 3000));
}

TEST(CompressedBytes, CountsBelowZeroAfterTheData) {
    engine::LocalHeader h{};
    test_support::begin_member({1, 2, 3}, h, 0);
    std::uint16_t holder = 0x1234;
    EXPECT_EQ(engine::read_compressed_byte(R(), holder), 0);
    EXPECT_EQ(R().compressed_left, -1);
    EXPECT_EQ(engine::read_compressed_byte(R(), holder), 0);
    EXPECT_EQ(R().compressed_left, -2);
    EXPECT_EQ(holder, 0x1234) << "holder untouched at the end";
    (void)test_support::finish_member();
}

TEST(CompressedBytes, EndOfFileBeforeTheCountRunsOut) {
    engine::LocalHeader h{};
    test_support::begin_member({0xFE, 0x7F}, h, 10);
    std::uint16_t holder = 0;
    EXPECT_EQ(engine::read_compressed_byte(R(), holder), 8);
    EXPECT_EQ(holder, 0xFE);
    EXPECT_EQ(engine::read_compressed_byte(R(), holder), 8);
    EXPECT_EQ(holder, 0x7F);
    EXPECT_EQ(engine::read_compressed_byte(R(), holder), 0);
    EXPECT_GT(R().compressed_left, 0);
    (void)test_support::finish_member();
}

void queue_output(const std::string& bytes) {
    std::memcpy(R().output_buffer, bytes.data(), bytes.size());
    R().output_pos = R().output_count = std::uint16_t(bytes.size());
}

TEST(OutputWriting, NothingWaitingWritesNothing) {
    for (int test : {0, 1}) {
        Session s(fixture::write_temp("io_empty.bin", "x"), 1 - test, test);
        EXPECT_EQ(engine::write_output_buffer(R()), 0);
        EXPECT_TRUE(recording::state().appends.empty());
        EXPECT_EQ(R().running_crc, engine::kCrcPreset);
    }
}

TEST(OutputWriting, DisplayAppendsWithoutRepaintAndTestOnlyCounts) {
    {
        Session s(fixture::write_temp("io_disp.bin", "x"), 1);
        queue_output("hello\n");
        EXPECT_EQ(engine::write_output_buffer(R()), 0);
        ASSERT_EQ(recording::state().appends.size(), 1u);
        EXPECT_EQ(recording::state().appends[0].bytes, "hello\n");
        EXPECT_EQ(recording::state().appends[0].repaint, 0);
        EXPECT_EQ(~R().running_crc, fixture::crc_of("hello\n"));
        EXPECT_EQ(R().output_count, 0);
        EXPECT_EQ(R().output_pos, 0);
    }
    {
        Session s(fixture::write_temp("io_test.bin", "x"), 1, 1);  // test wins over display
        queue_output("hello\n");
        EXPECT_EQ(engine::write_output_buffer(R()), 0);
        EXPECT_TRUE(recording::state().appends.empty());
        EXPECT_EQ(~R().running_crc, fixture::crc_of("hello\n"));
    }
}

struct CrlfCase {
    std::string member;
    int translate;
    std::string file;
};
const CrlfCase kCrlf[] = {
    {"a\nb", 1, "a\r\nb"},
    {"a\r\nb\n", 1, "a\r\r\nb\r\n"},
    {"\n\n", 1, "\r\n\r\n"},
    {"a\nb", 0, "a\nb"},
};

TEST(OutputWriting, ExtractWithAndWithoutLineEndTranslation) {
    const std::string dir = fixture::scratch_dir();
    for (const auto& c : kCrlf) {
        Session s(fixture::write_temp("io_x.bin", "x"), 0, 0, c.translate);
        std::string out = dir + "/out.txt";
        std::snprintf(R().member_name, engine::kMemberNameSize, "%s", out.c_str());
        ASSERT_EQ(engine::open_output_file(R()), 0);
        queue_output(c.member);
        EXPECT_EQ(engine::write_output_buffer(R()), 0);
        engine::close_output_file(R());
        EXPECT_EQ(fixture::read_whole(out), c.file);
        EXPECT_EQ(~R().running_crc, fixture::crc_of(c.member)) << "CRC of the member's bytes";
    }
}

TEST(OutputWriting, FullBlockOfLineEndsFitsTranslated) {
    const std::string dir = fixture::scratch_dir();
    Session s(fixture::write_temp("io_lf.bin", "x"), 0, 0, 1);
    std::string out = dir + "/lf.txt";
    std::snprintf(R().member_name, engine::kMemberNameSize, "%s", out.c_str());
    ASSERT_EQ(engine::open_output_file(R()), 0);
    queue_output(std::string(2048, '\n'));
    EXPECT_EQ(engine::write_output_buffer(R()), 0);
    engine::close_output_file(R());
    std::string want;
    for (int i = 0; i < 2048; ++i) want += "\r\n";
    EXPECT_EQ(fixture::read_whole(out), want);
}

TEST(OutputWriting, CannotCreate) {
    Session s(fixture::write_temp("io_cc.bin", "x"));
    std::string out = fixture::scratch_dir() + "/no/such/dir/f.txt";
    std::snprintf(R().member_name, engine::kMemberNameSize, "%s", out.c_str());
    EXPECT_EQ(engine::open_output_file(R()), 1);
    EXPECT_EQ(recording::state().status, "\n" + out + ":  cannot create\n");
}

// A disk that fills: one question; OK drops the rest of the member, Cancel stops. Either way
// the incomplete file does not stay behind looking extracted, and a file it was to replace is
// kept whole.
TEST(OutputWriting, WriteErrorAsksOnceAndRemembersTheAnswer) {
    const std::string dir = fixture::scratch_dir();
    for (bool ok : {true, false}) {
        for (long written : {0L, 100L, -1L}) {
            for (bool replacing : {false, true}) {
                Session s(fixture::write_temp("io_full.bin", "x"));
                std::string out = dir + "/full.txt";
                std::filesystem::remove(out);
                if (replacing) std::ofstream(out, std::ios::binary) << "earlier";
                std::snprintf(R().member_name, engine::kMemberNameSize, "%s", out.c_str());
                ASSERT_EQ(engine::open_output_file(R()), 0);
                recording::state().write_error_answers = {ok};
                platform::fault::fail_nth_write(2, written);
                queue_output(std::string(2048, 'a'));
                EXPECT_EQ(engine::write_output_buffer(R()), 0);
                queue_output(std::string(2048, 'b'));
                EXPECT_EQ(engine::write_output_buffer(R()), 50);
                EXPECT_EQ(R().write_state, ok ? 1 : 2);
                EXPECT_EQ(R().output_count, 0);
                queue_output(std::string(10, 'c'));
                EXPECT_EQ(engine::write_output_buffer(R()), 50) << "later blocks are dropped";
                EXPECT_EQ(recording::state().write_error_questions, 1);
                if (!replacing) {
                    // Until it is closed the new file holds exactly what the system took.
                    EXPECT_EQ(std::filesystem::file_size(out), 2048u + std::size_t(written > 0 ? written : 0));
                }
                recording::state().status.clear();
                EXPECT_EQ(engine::close_output_file(R()), 50);
                if (replacing) {
                    EXPECT_EQ(fixture::read_whole(out), "earlier");
                    EXPECT_EQ(recording::state().status, out + ":  not replaced, the earlier file is kept\n");
                } else {
                    EXPECT_FALSE(std::filesystem::exists(out));
                    EXPECT_EQ(recording::state().status, out + ":  incomplete file removed\n");
                }
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), replacing ? 1 : 0)
                    << "no temporary file is left";
            }
        }
    }
}

TEST(OutputWriting, StampsDateTimeAsLocalTimeAndReadOnly) {
    const std::string dir = fixture::scratch_dir();
    Session s(fixture::write_temp("io_stamp.bin", "x"));
    std::string out = dir + "/stamped.txt";
    std::snprintf(R().member_name, engine::kMemberNameSize, "%s", out.c_str());
    ASSERT_EQ(engine::open_output_file(R()), 0);
    R().local_header.mod_date = std::uint16_t((2001 - 1980) << 9 | 7 << 5 | 4);  // 2001-07-04
    R().local_header.mod_time = std::uint16_t(13 << 11 | 45 << 5 | 30 / 2);     // 13:45:30
    R().fat_attributes = 0x21;
    engine::close_output_file(R());
    std::tm tm{};
    tm.tm_year = 101;
    tm.tm_mon = 6;
    tm.tm_mday = 4;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 30;
    tm.tm_isdst = -1;
    auto want = std::mktime(&tm);
    auto ftime = std::filesystem::last_write_time(out);
    auto sys = std::chrono::file_clock::to_sys(ftime);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(
                  std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)),
              want);
    auto perms = std::filesystem::status(out).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    R().fat_attributes = 0x20;
}

using Bytes = std::vector<std::uint8_t>;

// Decoders take their bytes in runs; a run must deliver exactly what single calls would,
// across the input's 2048-byte blocks and at the end of the member's data, and lower
// compressed_left just as far.
TEST(CompressedBytes, RunsOfBytesMatchSingleBytes) {
    Bytes file(5000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = std::uint8_t(i * 7 + i / 251);
    engine::LocalHeader header{};
    header.method = 8;
    // 4500: the member's data end inside the file; 6000: the file ends first.
    for (std::int32_t left : {4500, 6000})
    for (std::size_t run : {1u, 3u, 7u, 8u, 2047u, 2048u, 4096u}) {
        test_support::begin_member(file, header, left);
        Bytes got;
        std::uint8_t buf[4096];
        for (int step = 0; step < 7000 / int(run) + 2; ++step) {
            const std::size_t n = engine::read_compressed_bytes(R(), buf, run);
            got.insert(got.end(), buf, buf + n);
            if (n < run) break;
        }
        const std::int32_t left_bulk = R().compressed_left;
        test_support::finish_member();
        EXPECT_EQ(got, Bytes(file.begin(), file.begin() + std::min<long>(left, 5000)))
            << "runs of " << run;

        // The same number of single calls.
        const std::size_t calls = (got.size() / run + 1) * run;
        test_support::begin_member(file, header, left);
        std::uint16_t holder = 0;
        for (std::size_t i = 0; i < calls; ++i) (void)engine::read_compressed_byte(R(), holder);
        EXPECT_EQ(left_bulk, R().compressed_left) << "runs of " << run << ", " << left;
        test_support::finish_member();
    }
}

// Where the decoders' hand-overs go: append_output fills the output buffer up from whatever is
// already waiting there and hands it on at every 2048 bytes, also when a piece does not start on
// a block boundary; a count of 0 hands over nothing.
TEST(AppendOutput, FillsTheOutputBufferFromWhereItStands) {
    struct Case {
        std::size_t waiting;  // bytes already in the output buffer
        std::vector<std::uint32_t> counts;
        std::vector<std::size_t> want_handovers;  // the last one is the caller's final flush
    };
    std::vector<std::size_t> full_window_and_seven(16, 2048);
    full_window_and_seven.push_back(7);
    const Case cases[] = {
        {0, {0}, {}},
        {0, {2048}, {2048}},
        {100, {5000}, {2048, 2048, 1004}},
        {2047, {1, 0, 1}, {2048, 1}},
        {0, {32768}, std::vector<std::size_t>(16, 2048)},
        {0, {16384, 16384, 7}, full_window_and_seven},
    };
    for (const auto& c : cases) {
        engine::LocalHeader header{};
        test_support::begin_member({}, header);
        Bytes window(32768);
        for (std::size_t i = 0; i < window.size(); ++i) window[i] = std::uint8_t(i * 13 + 5);
        Bytes want;
        for (std::size_t i = 0; i < c.waiting; ++i) {
            R().output_buffer[R().output_pos++] = std::uint8_t(200 + i);
            ++R().output_count;
            want.push_back(std::uint8_t(200 + i));
        }
        for (auto n : c.counts) {
            engine::append_output(R(), window.data(), n);
            want.insert(want.end(), window.begin(), window.begin() + n);
        }
        const auto out = test_support::finish_member();
        std::vector<std::size_t> handovers;
        for (const auto& a : recording::state().appends)
            if (a.repaint == 0) handovers.push_back(a.bytes.size());
        EXPECT_EQ(handovers, c.want_handovers) << "waiting " << c.waiting;
        EXPECT_EQ(out.bytes, want) << "waiting " << c.waiting;
    }
}

}  // namespace
