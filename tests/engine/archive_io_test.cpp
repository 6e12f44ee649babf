// Input buffering and output writing: positioning, the byte source, the bit reservoir, and the
// three output paths with CRC, line-end translation, write errors and stamps.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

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

// The engine set up on a file, archive opened, torn down at the end of the scope.
struct Session {
    explicit Session(const std::string& path, int display = 0, int test = 0, int crlf = 0) {
        recording::reset();
        EXPECT_EQ(engine::engine_setup(std::int16_t(display), std::int16_t(test), 0, 1, 0, 1, 0,
                                       std::int16_t(crlf), 0, path.c_str(), nullptr),
                  1);
        EXPECT_EQ(engine::open_archive(), 0);
        engine::write_state = 0;
        engine::reset_member_state();
    }
    ~Session() {
        engine::close_archive();
        engine::engine_teardown();
        platform::fault::clear();
    }
};

std::string read_at(std::int64_t offset, std::size_t n) {
    EXPECT_EQ(engine::seek_archive(offset), 0);
    std::string s(n, '\0');
    EXPECT_EQ(engine::read_archive_bytes(s.data(), n), n);
    return s;
}

TEST(ArchiveInput, SeekAndReadAcrossBlocks) {
    const std::string data = pattern_bytes(6000);
    Session s(fixture::write_temp("io_blocks.bin", data));
    // A read that starts at the last bytes of a block continues in the next one.
    EXPECT_EQ(read_at(2040, 20), data.substr(2040, 20));
    EXPECT_EQ(engine::input.buffer_start, 2048);
    EXPECT_EQ(read_at(0, 4096 + 100), data.substr(0, 4196));
    EXPECT_EQ(read_at(5999, 1), data.substr(5999, 1));
    // Only 1 byte is left past 5999; the read stops at the end of the file.
    char rest[8];
    EXPECT_EQ(engine::seek_archive(5998), 0);
    EXPECT_EQ(engine::read_archive_bytes(rest, 8), 2u);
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

TEST(ArchiveInput, SeekErrors) {
    Session s(fixture::write_temp("io_seekerr.bin", pattern_bytes(3000)));
    EXPECT_EQ(engine::seek_archive(-1), 3);
    EXPECT_EQ(recording::state().status,
              "error:  attempt to seek before beginning of zipfile\n"
              "  (please check that you have transferred or created the zipfile in the\n"
              "  appropriate BINARY mode and that you have compiled Vespunar properly)\n");
    EXPECT_EQ(engine::seek_archive(4096), 51) << "no block there";
    // Inside the last, short block but past its end: nothing can be read, nothing made up.
    EXPECT_EQ(engine::seek_archive(2048 + 1000), 0);
    char c;
    EXPECT_EQ(engine::read_archive_bytes(&c, 1), 0u);
    EXPECT_EQ(engine::seek_archive(2048 + 900), 0);
    EXPECT_EQ(engine::read_archive_bytes(&c, 1), 1u);
    EXPECT_EQ(std::uint8_t(c), std::uint8_t((2048 + 900) % 251));
}

TEST(ArchiveInput, SavedPositionComesBackAfterReadingElsewhere) {
    const std::string data = pattern_bytes(7000);
    Session s(fixture::write_temp("io_save.bin", data));
    EXPECT_EQ(read_at(2040, 10), data.substr(2040, 10));  // now at 2050, in the second block
    const auto saved = engine::save_input();
    EXPECT_EQ(read_at(6000, 500), data.substr(6000, 500));
    EXPECT_EQ(engine::restore_input(saved), 0);
    EXPECT_EQ(engine::input_position(), 2050);
    std::string next(3000, '\0');
    EXPECT_EQ(engine::read_archive_bytes(next.data(), next.size()), next.size());
    EXPECT_EQ(next, data.substr(2050, 3000));
}

TEST(CompressedBytes, CountsBelowZeroAfterTheData) {
    engine::LocalHeader h{};
    test_support::begin_member({1, 2, 3}, h, 0);
    std::uint16_t holder = 0x1234;
    EXPECT_EQ(engine::read_compressed_byte(holder), 0);
    EXPECT_EQ(engine::compressed_left, -1);
    EXPECT_EQ(engine::read_compressed_byte(holder), 0);
    EXPECT_EQ(engine::compressed_left, -2);
    EXPECT_EQ(holder, 0x1234) << "holder untouched at the end";
    (void)test_support::finish_member();
}

TEST(CompressedBytes, EndOfFileBeforeTheCountRunsOut) {
    engine::LocalHeader h{};
    test_support::begin_member({0xFE, 0x7F}, h, 10);
    std::uint16_t holder = 0;
    EXPECT_EQ(engine::read_compressed_byte(holder), 8);
    EXPECT_EQ(holder, 0xFE);
    EXPECT_EQ(engine::read_compressed_byte(holder), 8);
    EXPECT_EQ(holder, 0x7F);
    EXPECT_EQ(engine::read_compressed_byte(holder), 0);
    EXPECT_GT(engine::compressed_left, 0);
    (void)test_support::finish_member();
}

TEST(CompressedBytes, BitReservoirTopUp) {
    engine::LocalHeader h{};
    test_support::begin_member({0x01, 0x02, 0x03, 0x04, 0x05}, h);
    engine::top_up_bit_buffer();
    // 25 or more bits: four bytes, oldest in bit 0.
    EXPECT_EQ(engine::shared_bit_count, 32);
    EXPECT_EQ(engine::shared_bits, 0x04030201u);
    EXPECT_FALSE(engine::input_ended);
    engine::top_up_bit_buffer();
    EXPECT_TRUE(engine::input_ended) << "already 25 bits: nothing added counts as ended";
    engine::shared_bits >>= 24;
    engine::shared_bit_count = 8;
    engine::top_up_bit_buffer();
    EXPECT_EQ(engine::shared_bit_count, 16);
    EXPECT_EQ(engine::shared_bits, 0x0504u);
    EXPECT_FALSE(engine::input_ended);
    engine::top_up_bit_buffer();
    EXPECT_TRUE(engine::input_ended);
    (void)test_support::finish_member();
}

void queue_output(const std::string& bytes) {
    std::memcpy(engine::output_buffer, bytes.data(), bytes.size());
    engine::output_pos = engine::output_count = std::uint16_t(bytes.size());
}

TEST(OutputWriting, NothingWaitingWritesNothing) {
    for (int test : {0, 1}) {
        Session s(fixture::write_temp("io_empty.bin", "x"), 1 - test, test);
        EXPECT_EQ(engine::write_output_buffer(), 0);
        EXPECT_TRUE(recording::state().appends.empty());
        EXPECT_EQ(engine::running_crc, engine::kCrcPreset);
    }
}

TEST(OutputWriting, DisplayAppendsWithoutRepaintAndTestOnlyCounts) {
    {
        Session s(fixture::write_temp("io_disp.bin", "x"), 1);
        queue_output("hello\n");
        EXPECT_EQ(engine::write_output_buffer(), 0);
        ASSERT_EQ(recording::state().appends.size(), 1u);
        EXPECT_EQ(recording::state().appends[0].bytes, "hello\n");
        EXPECT_EQ(recording::state().appends[0].repaint, 0);
        EXPECT_EQ(~engine::running_crc, fixture::crc_of("hello\n"));
        EXPECT_EQ(engine::output_count, 0);
        EXPECT_EQ(engine::output_pos, 0);
    }
    {
        Session s(fixture::write_temp("io_test.bin", "x"), 1, 1);  // test wins over display
        queue_output("hello\n");
        EXPECT_EQ(engine::write_output_buffer(), 0);
        EXPECT_TRUE(recording::state().appends.empty());
        EXPECT_EQ(~engine::running_crc, fixture::crc_of("hello\n"));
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
        std::snprintf(engine::member_name, engine::kMemberNameSize, "%s", out.c_str());
        ASSERT_EQ(engine::open_output_file(), 0);
        queue_output(c.member);
        EXPECT_EQ(engine::write_output_buffer(), 0);
        engine::close_output_file();
        EXPECT_EQ(fixture::read_whole(out), c.file);
        EXPECT_EQ(~engine::running_crc, fixture::crc_of(c.member)) << "CRC of the member's bytes";
    }
}

TEST(OutputWriting, FullBlockOfLineEndsFitsTranslated) {
    const std::string dir = fixture::scratch_dir();
    Session s(fixture::write_temp("io_lf.bin", "x"), 0, 0, 1);
    std::string out = dir + "/lf.txt";
    std::snprintf(engine::member_name, engine::kMemberNameSize, "%s", out.c_str());
    ASSERT_EQ(engine::open_output_file(), 0);
    queue_output(std::string(2048, '\n'));
    EXPECT_EQ(engine::write_output_buffer(), 0);
    engine::close_output_file();
    std::string want;
    for (int i = 0; i < 2048; ++i) want += "\r\n";
    EXPECT_EQ(fixture::read_whole(out), want);
}

TEST(OutputWriting, CannotCreate) {
    Session s(fixture::write_temp("io_cc.bin", "x"));
    std::string out = fixture::scratch_dir() + "/no/such/dir/f.txt";
    std::snprintf(engine::member_name, engine::kMemberNameSize, "%s", out.c_str());
    EXPECT_EQ(engine::open_output_file(), 1);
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
                std::snprintf(engine::member_name, engine::kMemberNameSize, "%s", out.c_str());
                ASSERT_EQ(engine::open_output_file(), 0);
                recording::state().write_error_answers = {ok};
                platform::fault::fail_nth_write(2, written);
                queue_output(std::string(2048, 'a'));
                EXPECT_EQ(engine::write_output_buffer(), 0);
                queue_output(std::string(2048, 'b'));
                EXPECT_EQ(engine::write_output_buffer(), 50);
                EXPECT_EQ(engine::write_state, ok ? 1 : 2);
                EXPECT_EQ(engine::output_count, 0);
                queue_output(std::string(10, 'c'));
                EXPECT_EQ(engine::write_output_buffer(), 50) << "later blocks are dropped";
                EXPECT_EQ(recording::state().write_error_questions, 1);
                if (!replacing) {
                    // Until it is closed the new file holds exactly what the system took.
                    EXPECT_EQ(std::filesystem::file_size(out), 2048u + std::size_t(written > 0 ? written : 0));
                }
                recording::state().status.clear();
                EXPECT_EQ(engine::close_output_file(), 50);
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
    std::snprintf(engine::member_name, engine::kMemberNameSize, "%s", out.c_str());
    ASSERT_EQ(engine::open_output_file(), 0);
    engine::local_header.mod_date = std::uint16_t((2001 - 1980) << 9 | 7 << 5 | 4);  // 2001-07-04
    engine::local_header.mod_time = std::uint16_t(13 << 11 | 45 << 5 | 30 / 2);     // 13:45:30
    engine::fat_attributes = 0x21;
    engine::close_output_file();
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
    engine::fat_attributes = 0x20;
}

}  // namespace
