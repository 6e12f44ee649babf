// Member decoding through whole runs: progress lines and outcomes, the stored copy at its
// boundaries, the CRC check, line-end translation, display and test runs, and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/recording_host.h"

namespace {

using namespace extest::prelude;

// The text shown during the latest run. A test that runs twice compares the second text by itself,
// so read it before starting another run.
std::string status() { return recording::state().status; }

TEST(MemberDecoding, StoredMembersAtTheBufferBoundaries) {
    // 0 bytes: nothing to write, CRC 0 agrees. 2047, 2048, 2049 and 4096 bytes: around one and
    // two full output blocks.
    for (std::size_t size : {0u, 1u, 2047u, 2048u, 2049u, 4096u}) {
        std::string data;
        // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 2048 is 8, so a block written twice or in the wrong place shows.
        for (std::size_t i = 0; i < size; ++i) data += char(i * 7 + i / 256);
        ScratchDir dir;
        EXPECT_EQ(run_members({stored("s.bin", data)}, RunRequest{}, dir), 0) << size;
        // The name is padded to 22 columns and followed by one space; the end of the line comes
        // after decoding, which leaves room for a message such as Bad CRC in the same line.
        EXPECT_EQ(status(), " Extracting: " + pad22("s.bin") + " \n") << size;
        EXPECT_EQ(extest::contents(dir / "s.bin"), data) << size;
    }
}

TEST(MemberDecoding, StoredDataAcrossInputBlocksAtAnyOffset) {
    std::string data;
    for (int i = 0; i < 7000; ++i) data += char((i * 131) >> 3);
    // The bytes in front move the member's data across the 2048-byte input blocks.
    for (std::size_t prefix : {0u, 1u, 7u, 1990u, 2047u, 2048u, 4095u}) {
        // The archive lies in a folder of its own, so that the output folder holds nothing but
        // what the run extracts.
        ScratchDir dir, archive_dir;
        ziptest::Options options;
        options.prefix = std::string(prefix, 'P');
        // The data starts 39 bytes after the prefix, behind a 30-byte header and the 9-byte name.
        // With a prefix of 1990 it starts at 2029, which leaves 19 bytes in the first input block;
        // with 2047 it starts 38 bytes into the second.
        int result = extest::run_on_bytes(ziptest::build_zip({stored("moved.bin", data)}, options), RunRequest{},
                                          archive_dir, dir.path());
        EXPECT_EQ(result, prefix == 0 ? 0 : 1) << "only the extra-bytes warning";
        EXPECT_EQ(extest::contents(dir / "moved.bin"), data) << "prefix " << prefix;
    }
}

TEST(MemberDecoding, StoredDataRunningToTheEndOfTheFile) {
    // The recorded sizes claim more than the file holds: every byte up to the end of the file is
    // delivered, then the size and the CRC tell.
    Member m = stored("long.bin", "short data");
    // Both sizes are raised, so neither of them stops the copy early; only the end of the file
    // does.
    m.recorded_compressed_size = 100000;
    m.recorded_size = 100000;
    std::string bytes = ziptest::build_zip({m});
    // The local header has 30 fixed bytes and then the name. This holds only while the builder
    // writes no extra field for such a member.
    std::size_t data_start = 30 + m.name.size();
    ScratchDir dir, archive_dir;
    EXPECT_EQ(extest::run_on_bytes(bytes, RunRequest{}, archive_dir, dir.path()), 1);
    // What follows the ten real bytes is the archive's own directory, and it lands in the output
    // too.
    EXPECT_EQ(extest::contents(dir / "long.bin"), bytes.substr(data_start));
    EXPECT_NE(status().find(" Bad CRC "), std::string::npos) << status();
}

TEST(MemberDecoding, CrcWrongByOneBitIsReportedAndTheFileKept) {
    Member m = stored("flip.txt", "some text that is checked");
    std::uint32_t good = ziptest::crc32_of(m.data);
    // Only the recorded value changes, the data stays good. The message must therefore show good
    // as the computed CRC and this one as the expected CRC.
    m.crc = good ^ 0x00010000u;
    ScratchDir dir;
    EXPECT_EQ(run_members({m, stored("next.txt", "n")}, RunRequest{}, dir), 1);
    char want[160];
    std::snprintf(want, sizeof want, " Extracting: %-22s  Bad CRC %08lx  (should be %08lx)\n", "flip.txt",
                  static_cast<unsigned long>(good), static_cast<unsigned long>(*m.crc));
    // The run goes on after the mismatch, and its result of 1 remains although the next member is
    // fine.
    EXPECT_EQ(status(), std::string(want) + " Extracting: " + pad22("next.txt") + " \n");
    EXPECT_EQ(extest::contents(dir / "flip.txt"), m.data);

    // A test run reports the mismatch in the same words behind its own progress text, and without
    // the closing OK.
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(run_members({m}, test, dir), 1);
    std::snprintf(want, sizeof want, "  Testing: %-22s  Bad CRC %08lx  (should be %08lx)\n", "flip.txt",
                  static_cast<unsigned long>(good), static_cast<unsigned long>(*m.crc));
    EXPECT_EQ(status(), want);
}

TEST(MemberDecoding, LineEndTranslation) {
    struct Row {
        std::string member, file;
    };
    // 2048 line feeds fill one block and become 4096 bytes, so the translated output needs twice
    // the room of its input.
    std::string many_crlf;
    for (int i = 0; i < 2048; ++i) many_crlf += "\r\n";
    // A CR is put before each LF without a look at the byte in front of it. A member that already
    // has CR LF therefore ends up with CR CR LF, as the second row expects.
    const Row rows[] = {
        {"a\nb", "a\r\nb"},
        {"x\r\ny\r\n", "x\r\r\ny\r\r\n"},
        {"no line end", "no line end"},
        {std::string(2048, '\n'), many_crlf},  // a full block that doubles when written
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        RunRequest request;
        request.translate_crlf = true;
        // A result of 0 also shows that the CRC is taken over the member's own bytes, before the
        // translation adds any.
        EXPECT_EQ(run_members({stored("t.txt", row.member)}, request, dir), 0) << status();
        EXPECT_EQ(extest::contents(dir / "t.txt"), row.file);
        request.translate_crlf = false;
        // Another member name in the same folder, so the file from the first run raises no
        // question about replacing it.
        EXPECT_EQ(run_members({stored("u.txt", row.member)}, request, dir), 0);
        EXPECT_EQ(extest::contents(dir / "u.txt"), row.member) << "without the option bytes pass unchanged";
    }
}

TEST(MemberDecoding, TestRunsCreateNothing) {
    ScratchDir dir;
    RunRequest test;
    test.mode = Mode::test;
    // The folder entry counts as a member with its own line, and the 5000 bytes below it take more
    // than two blocks.
    EXPECT_EQ(run_members({stored("one.txt", "1"), stored("two/", ""), stored("two/three.txt", std::string(5000, '3'))},
                  test, dir),
              0);
    EXPECT_EQ(status(), "  Testing: " + pad22("one.txt") + "  OK\n" + "  Testing: " + pad22("two/") + "  OK\n" +
                            "  Testing: " + pad22("two/three.txt") + "  OK\n");
    // An extracting run would have made the folder "two" here.
    EXPECT_TRUE(extest::tree(dir.path()).empty());
}

TEST(MemberDecoding, DisplayRunShowsLineNewlineMemberNewline) {
    ScratchDir dir;
    RunRequest display;
    display.mode = Mode::display;
    // Mixed line ends and no final one: a display run must neither translate them nor leave out
    // the newline it adds after the member.
    std::string text = "first line\nsecond\r\nno end";
    EXPECT_EQ(run_members({stored("show.txt", text), stored("big.txt", std::string(3000, 'b'))}, display, dir), 0);
    EXPECT_EQ(status(), " Extracting: " + pad22("show.txt") + " \n" + text + "\n" + " Extracting: " +
                            pad22("big.txt") + " \n" + std::string(3000, 'b') + "\n");
    // The member's bytes come as appends that ask for no repaint, unchanged.
    const auto& appends = recording::state().appends;
    // One append for the 25 bytes of show.txt and two for big.txt, 2048 and then 952. The progress
    // lines are not among them. The count is asserted because the lines below index into the list.
    ASSERT_EQ(appends.size(), 3u);
    EXPECT_EQ(appends[0].bytes, text);
    EXPECT_EQ(appends[0].repaint, 0);
    EXPECT_EQ(appends[1].bytes.size(), 2048u);
    EXPECT_TRUE(extest::tree(dir.path()).empty());
}

TEST(MemberDecoding, UnknownLocalMethodCreatesNoFile) {
    Member m = stored("odd.bin", "data");
    m.local_method = 10;  // the directory says stored, so the first pass keeps it
    ScratchDir dir;
    // With overwriting allowed, only the order of steps protects this file: the method has to be
    // checked before the output is created, or its content would be gone.
    ziptest::write_file((dir / "odd.bin").string(), "keep me");
    RunRequest request;
    request.overwrite_all = true;
    EXPECT_EQ(run_members({m, stored("after.txt", "a")}, request, dir), 1);
    EXPECT_EQ(status(), "odd.bin:  unknown compression method\n Extracting: " + pad22("after.txt") + " \n");
    EXPECT_EQ(extest::contents(dir / "odd.bin"), "keep me");
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(run_members({m}, test, dir), 1);
    // Here the progress text comes before the message, unlike in the extracting run above, where
    // the message stands alone.
    EXPECT_EQ(status(), "  Testing: " + pad22("odd.bin") + " odd.bin:  unknown compression method\n");
}

TEST(MemberDecoding, InvalidDeflateDataLeavesThePartialFileAndNoCrcMessage) {
    Member m = stored("bad.dat", "whatever it was");
    m.method = 8;
    // The length is given because the bytes include zeros, at which a plain literal would end. 7
    // is binary 111: the lowest bit marks the final block, the next two give type 3.
    m.compressed = std::string("\x07\x00\x00", 3);  // a final block of the reserved type
    ScratchDir dir;
    // Bad data costs this member only. The result is 2 rather than the 1 of a CRC mismatch, and
    // the next member is still extracted.
    EXPECT_EQ(run_members({m, stored("after.txt", "a")}, RunRequest{}, dir), 2);
    EXPECT_EQ(status(), "  Inflating: " + pad22("bad.dat") +
                            " \n  error:  invalid compressed data for inflate format\n"
                            " Extracting: " + pad22("after.txt") + " \n");
    // Unlike after a failed write, the incomplete file stays.
    EXPECT_TRUE(fs::exists(dir / "bad.dat"));
}

TEST(MemberDecoding, LegacyArchivesGoToTheirDecoders) {
    const std::string first = extest::contents(fs::path(VESPUNAR_SHARED_FIXTURES) / "legacy/first.txt");
    // contents() returns this text for a file it cannot read, so a checkout without the archives
    // skips the test instead of failing it.
    if (first == "<missing>") GTEST_SKIP() << "the shared legacy archives are not here";
    struct Row {
        const char* archive;
        const char* member;
        const char* progress;
    };
    // The member name in shrink.zip is in capitals, and the file is looked up under exactly that
    // name. All three archives hold the same text.
    const Row rows[] = {
        {"shrink.zip", "FIRST.TXT", "UnShrinking: "},
        {"reduce.zip", "first.txt", "  Expanding: "},
        {"implode.zip", "first.txt", "  Exploding: "},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        EXPECT_EQ(extest::run_engine(fs::path(VESPUNAR_SHARED_FIXTURES) / "legacy" / row.archive, RunRequest{},
                                     dir.path()),
                  0)
            << row.archive;
        EXPECT_EQ(status(), row.progress + pad22(row.member) + " \n") << row.archive;
        EXPECT_EQ(extest::contents(dir / row.member), first) << row.archive;
    }
}

// A member written with a data descriptor records 0 as its local size. Explode and Unreduce
// produce exactly the member's size, so that size must come from the directory, or the member
// decodes to nothing and fails its CRC.
TEST(MemberDecoding, StreamedLegacyMembersTakeTheirSizeFromTheDirectory) {
    const fs::path legacy = fs::path(VESPUNAR_SHARED_FIXTURES) / "legacy";
    const std::string first = extest::contents(legacy / "first.txt");
    if (first == "<missing>") GTEST_SKIP() << "the shared legacy archives are not here";
    struct Row {
        const char* archive;
        std::uint16_t method;
        std::uint16_t flags;
    };
    // The flags must travel with the data: for method 6, bits 1 and 2 tell the decoder the window
    // size and the number of trees, and with the wrong ones the same bytes decode differently.
    const Row rows[] = {{"implode.zip", 6, 6}, {"reduce.zip", 5, 0}};
    for (const Row& row : rows) {
        const std::string zip = extest::contents(legacy / row.archive);
        // The cast to an unsigned byte comes first because char may be signed, and 0xFF would
        // otherwise widen to a negative number.
        auto le16 = [&](std::size_t at) { return unsigned(std::uint8_t(zip[at])) | unsigned(std::uint8_t(zip[at + 1])) << 8; };
        // Read from the local header at the start of the archive: the name length is at 26, the
        // extra length at 28, and the data follows the 30 fixed bytes and both of these.
        const std::size_t data_at = 30 + le16(26) + le16(28);
        const std::size_t compressed_size = le16(18) | le16(20) << 16;
        // Starts as a stored member so that the plain text supplies the size and the CRC; only the
        // method, the flags and the compressed bytes are then replaced.
        Member m = stored("first.txt", first);
        m.method = row.method;
        m.flags = row.flags;
        m.compressed = zip.substr(data_at, compressed_size);
        m.data_descriptor = true;
        ScratchDir dir;
        EXPECT_EQ(run_members({m}, RunRequest{}, dir), 0) << row.archive << ": " << status();
        EXPECT_EQ(extest::contents(dir / "first.txt"), first) << row.archive;
    }
}

TEST(MemberDecoding, CreateFailureCostsTheMemberOnly) {
    ScratchDir dir;
    fs::create_directory(dir / "taken");
    RunRequest request;
    request.replace_answers = {102};  // replace "taken", which is a folder
    // The result of 50 stands although the second member is extracted without trouble.
    EXPECT_EQ(run_members({stored("taken", "x"), stored("fine.txt", "f")}, request, dir), 50);
    EXPECT_EQ(status(), "\ntaken:  cannot create\n Extracting: " + pad22("fine.txt") + " \n");
    EXPECT_EQ(extest::contents(dir / "fine.txt"), "f");
}

TEST(MemberDecoding, MemberNamingTheArchiveItselfLeavesItWhole) {
    // Extracted beside itself with every file replaced, or onto a hard link to it: creating the
    // output file would truncate the archive under the run.
    for (bool through_link : {false, true}) {
        // In the second round the archive lies elsewhere and the output folder has only a hard
        // link to it. The two paths differ but lead to the same file, so comparing names would not
        // be enough.
        ScratchDir dir, elsewhere;
        std::string bytes = ziptest::build_zip({stored("self.zip", "boom"), stored("after.txt", "a")});
        fs::path archive = (through_link ? elsewhere : dir) / "self.zip";
        ASSERT_TRUE(ziptest::write_file(archive.string(), bytes));
        if (through_link) fs::create_hard_link(archive, dir / "self.zip");
        RunRequest request;
        request.overwrite_all = true;
        // Overwriting is allowed and there is still no question: the member is refused as one that
        // cannot be created, and the run goes on reading the intact archive.
        EXPECT_EQ(extest::run_engine(archive, request, dir.path()), 50) << through_link;
        EXPECT_EQ(status(), "\nself.zip:  cannot create\n Extracting: " + pad22("after.txt") + " \n")
            << through_link;
        EXPECT_EQ(extest::contents(archive), bytes) << through_link;
        EXPECT_EQ(extest::contents(dir / "after.txt"), "a") << through_link;
    }
}

// ---- write failures --------------------------------------------------------------------------

TEST(MemberDecoding, WriteFailureAnsweredOkGoesOnWithTheNextMember) {
    // 3000 bytes make two writes, 2048 and 952, so a failure in the first leaves a part of the
    // member still to come.
    std::string first(3000, '1'), second(3000, '2');
    ScratchDir dir;
    RunRequest request;
    request.short_write_at = 1;  // the first block of the first member: the disk is full
    request.write_error_answers = {true};
    int result = run_members({stored("first.bin", first), stored("second.bin", second)}, request, dir);
    EXPECT_EQ(result, 1) << "a write failure is never success";
    EXPECT_EQ(recording::state().write_error_questions, 1);
    // The progress line is still open when the write fails, so the removal message follows the
    // name directly and Bad CRC comes after it. The search stops before the CRC values.
    EXPECT_NE(status().find(" Extracting: " + pad22("first.bin") + " first.bin:  incomplete file removed\n Bad CRC "),
              std::string::npos)
        << status();
    EXPECT_FALSE(fs::exists(dir / "first.bin")) << "nothing incomplete looks extracted";
    EXPECT_EQ(extest::contents(dir / "second.bin"), second) << "the next member starts afresh";
}

TEST(MemberDecoding, WriteFailureOfTheLastBlockSaysProbablyCorrupt) {
    ScratchDir dir;
    RunRequest request;
    request.short_write_at = 2;  // the last, partly filled block
    // Ten of the last 952 bytes still reach the disk, so the write is short rather than refused
    // outright.
    request.short_write_bytes = 10;
    request.write_error_answers = {true};
    EXPECT_EQ(run_members({stored("tail.bin", std::string(3000, 't')), stored("next.bin", "n")}, request, dir), 1);
    // No Bad CRC here: the CRC includes the block that failed, and as that is the last one, it
    // covers the whole member and agrees. The separate message is what tells the user.
    EXPECT_EQ(status(), " Extracting: " + pad22("tail.bin") + " tail.bin:  probably corrupt\n" +
                            "tail.bin:  incomplete file removed\n" + " Extracting: " + pad22("next.bin") + " \n");
    EXPECT_FALSE(fs::exists(dir / "tail.bin"));
    EXPECT_EQ(extest::contents(dir / "next.bin"), "n");
}

TEST(MemberDecoding, WriteFailureAnsweredCancelEndsTheRun) {
    // The first write fails with data still to come, the second at the very end of the member.
    // Cancel has to end the run in both places.
    for (int failing_write : {1, 2}) {
        ScratchDir dir;
        RunRequest request;
        request.short_write_at = failing_write;
        request.write_error_answers = {false};
        EXPECT_EQ(run_members({stored("first.bin", std::string(3000, '1')), stored("second.bin", "2"),
                       stored("third.bin", "3")},
                      request, dir),
                  50);
        EXPECT_EQ(recording::state().write_error_questions, 1);
        EXPECT_EQ(recording::state().play_count, 1) << "no further member is processed";
        EXPECT_FALSE(fs::exists(dir / "first.bin")) << "the stopped member leaves nothing";
        EXPECT_FALSE(fs::exists(dir / "second.bin"));
        EXPECT_EQ(status().find("warning:  didn't find end-of-central-dir"), std::string::npos)
            << "the run ends at once";
    }
}

// A disk that fills inside a member of many blocks, however the output is divided into
// writes, ends as it would with every block written by itself: the block in which the disk
// filled is the one that failed, the CRC covers the blocks up to it and none after (so Bad CRC
// shows the same value), a failure in the last, partly filled block says "probably corrupt",
// and the one answer holds for the rest of the member.
TEST(MemberDecoding, DiskFillingInsideALargeMemberEndsAsWithBlockWrites) {
    // room is the number of bytes the disk takes, counted after any CR has been added; ok is the
    // answer to the one question about the failure.
    struct Case {
        std::size_t size;
        long room;
        bool crlf;
        bool ok;
        const char* why;
    };
    const Case cases[] = {
        {10 * 2048 + 100, 3 * 2048 + 500, false, true, "inside the fourth block"},
        {10 * 2048 + 100, 2 * 2048, false, true, "right after two blocks: the third fails"},
        {10 * 2048 + 100, 0, false, true, "nothing fits"},
        {10 * 2048 + 100, 10 * 2048 + 50, false, true, "in the last, partly filled block"},
        {600 * 1024, 450 * 1024 + 7, false, true, "far into a member larger than any one write"},
        {600 * 1024, 450 * 1024 + 7, false, false, "the same, answered Cancel: the run ends"},
        {20 * 2048 + 10, 9 * 2048 + 30, true, true, "with LF written as CR LF, which widens blocks"},
    };
    for (const auto& c : cases) {
        std::string data(c.size, 'a');
        // Every fifth byte is a line feed, so with translation the first block of 2048 grows by
        // 410 to 2458 bytes.
        for (std::size_t i = 0; i < c.size; ++i) data[i] = i % 5 == 0 ? '\n' : char('a' + i % 26);
        // Where the disk fills when the blocks are written one by one.
        std::size_t failed = 0, written = 0;
        // Each room must be smaller than the member's whole output, as it is in all the rows: that
        // is what ends this loop, since nothing else stops it at the end of the data.
        for (;; ++failed) {
            std::size_t from = failed * 2048, n = std::min<std::size_t>(2048, c.size - from);
            std::size_t out = n;
            if (c.crlf)
                for (std::size_t i = from; i < from + n; ++i) out += data[i] == '\n';
            // A block that fits exactly counts as written. With room for 4096 bytes two blocks
            // pass and failed is 2; with 6644, three blocks take 6144, the fourth would need 8192,
            // and failed is 3.
            if (written + out > std::size_t(c.room)) break;
            written += out;
        }
        // Strictly greater, so a full last block does not count as partial. In the fourth row
        // failed is 10, and 11 * 2048 = 22528 lies past the size of 20580.
        const bool last_partial = (failed + 1) * 2048 > c.size;

        ScratchDir dir;
        RunRequest request;
        request.translate_crlf = c.crlf;
        // A limit on bytes rather than on the number of a write, so the expected outcome does not
        // depend on how the output is grouped.
        request.disk_room = c.room;
        request.write_error_answers = {c.ok};
        int result = run_members({stored("full.bin", data), stored("next.bin", "n")}, request, dir);
        // Many blocks follow the failure in most rows, and none of them may ask again.
        EXPECT_EQ(recording::state().write_error_questions, 1) << c.why;
        EXPECT_FALSE(fs::exists(dir / "full.bin")) << c.why;
        if (!c.ok) {
            EXPECT_EQ(result, 50) << c.why;
            EXPECT_FALSE(fs::exists(dir / "next.bin")) << c.why;
            continue;
        }
        std::string want = " Extracting: " + pad22("full.bin") + " ";
        if (last_partial) {
            want += "full.bin:  probably corrupt\nfull.bin:  incomplete file removed\n";
        } else {
            char line[64];
            // The computed value covers the failed block as well, so it is taken over failed + 1
            // blocks of the member's own bytes, before translation. In the CR LF row the first
            // seven blocks come to 17204 bytes, the eighth would pass the room of 18462, and the
            // CRC covers 16384 bytes.
            std::snprintf(line, sizeof line, " Bad CRC %08lx  (should be %08lx)\n",
                          static_cast<unsigned long>(ziptest::crc32_of(data.substr(0, (failed + 1) * 2048))),
                          static_cast<unsigned long>(ziptest::crc32_of(data)));
            want += "full.bin:  incomplete file removed\n" + std::string(line);
        }
        want += " Extracting: " + pad22("next.bin") + " \n";
        EXPECT_EQ(result, 1) << c.why;
        EXPECT_EQ(status(), want) << c.why;
        EXPECT_EQ(extest::contents(dir / "next.bin"), "n") << c.why;
    }
}

}  // namespace
