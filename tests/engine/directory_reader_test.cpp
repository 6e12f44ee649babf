// Finding and reading the archive's directory: the end-record search at block boundaries, the
// shift cases, disk numbers, names and comments, and archives broken in every way a small one
// can be.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "platform/files.h"
#include "tests/engine/archive_builder.h"
#include "tests/support/recording_host.h"

namespace {

using fixture::Entry;
using fixture::Layout;

// The three result-3 endings checked below (directory start not found, seek before the beginning,
// file header signature missing) have this text straight after their error line, so it is appended
// to each expected message.
const std::string kHint =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode and that you have compiled Vespunar properly)\n";

// The path appears exactly as it was given to the run. Callers compare the whole status text with
// this, so a stray extra message fails the test too.
std::string not_found_text(const std::string& name) {
    return "\nFile:  " + name +
           "\n\n"
           "     End-of-central-directory signature not found.  Either this file is not\n"
           "     a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
           "     latter case the central directory and zipfile comment will be found on\n"
           "     the last disk(s) of this archive.\n";
}

// The second member carries 8 extra bytes and a comment, and the third lies in a folder. Seeing
// the third name in a listing therefore shows that the variable-length fields before it were
// stepped over by the right amounts.
const std::vector<Entry> kThree = {
    {.name = "one.txt", .data = "first member\n"},
    {.name = "two.txt", .data = "second\n", .extra = "XYZWabcd", .comment = "c2"},
    {.name = "sub/three.txt", .data = "third\n"},
};

// Reads what the recording host holds at the moment of the call, so it must follow the run it is
// meant to check, before another run or a reset replaces those lines.
std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const auto& l : recording::state().lines) names.push_back(l.stored_name);
    return names;
}
const std::vector<std::string> kThreeNames = {"one.txt", "two.txt", "sub/three.txt"};

TEST(EndRecordSearch, NoSignatureInShortOrOddFiles) {
    struct Case {
        std::string bytes;
        const char* why;
    };
    // An end record has 22 fixed bytes. The second case stops one byte short of that, and the last
    // leaves only 4 + 10 = 14 bytes from the signature to the end, so a matching signature alone
    // must not count as a find.
    const Case cases[] = {
        {"", "empty file"},
        {std::string("PK\5\6") + std::string(17, '\0'), "21 bytes: a record cannot fit"},
        {std::string(2048, 'z'), "exactly one block, no signature"},
        {std::string(5000, 'z'), "several blocks, no signature"},
        {std::string(70000, 'z') + std::string("PK\5\6") + std::string(10, '\0'),
         "a signature too near the end for a whole record"},
    };
    // Gives each case a file of its own; the path is part of the expected message, so it is kept
    // for the comparison.
    int n = 0;
    for (const auto& c : cases) {
        std::string path = fixture::write_temp("nosig" + std::to_string(n++) + ".zip", c.bytes);
        EXPECT_EQ(fixture::list_archive(path), 2) << c.why;
        EXPECT_EQ(recording::state().status, not_found_text(path)) << c.why;
        // Exactly one beep, with argument 0, is expected for a failed search.
        EXPECT_EQ(recording::state().beeps, std::vector<unsigned>{0}) << c.why;
    }
}

// Pads the first member so that the end record starts at `at`.
fixture::Built archive_with_end_at(std::size_t at, const std::string& comment) {
    // local header 30 + name 1 + data, central header 46 + name 1
    Entry e{.name = "p", .data = std::string(at - 78, 'd')};
    Layout layout{.comment = comment};
    auto built = fixture::build({e}, layout);
    // The fixed parts add up to 31 + 47 = 78 bytes, so at = 2044 needs 1966 data bytes. This check
    // holds the builder to that arithmetic; without it a changed layout would quietly move the
    // signature off the tested boundary. The position must be at least 78, or the unsigned
    // subtraction wraps.
    EXPECT_EQ(built.end_record_start, at);
    return built;
}

// Where a listing of `path` found the end record (the run's record is looked at before it goes).
std::int64_t end_record_found(const std::string& path) {
    // Clears what an earlier run recorded, so after this function returns the recorded lines and
    // status are those of this second run and not of the caller's own listing.
    recording::reset();
    engine::Run run(recording::host());
    // Set-up, processing and teardown are called one by one so that the run object stays in reach.
    // Processing depends on set-up having succeeded; its result is dropped because only the
    // position matters here.
    if (engine::engine_setup(run, {.archive = path.c_str(), .list_format = 2})) (void)engine::engine_process(run);
    // Teardown is owed whether or not set-up succeeded. The position is read afterwards, so it has
    // to survive teardown.
    engine::engine_teardown(run);
    return run.end_record_position;
}

TEST(EndRecordSearch, SignatureSplitAcrossBlocks) {
    // Position 2044 puts all four signature bytes at the end of a 2048-byte block; 2045, 2046 and
    // 2047 split them 3+1, 2+2 and 1+3. The 3000-byte comment pushes the record more than a block
    // away from the end of the file, so the search has to go back further.
    for (std::size_t block : {1u, 5u})
        for (std::size_t pos : {2044u, 2045u, 2046u, 2047u})
            for (std::size_t comment : {0u, 3000u}) {
                // For block 1 and position 2045 this is 4093: three signature bytes at 4093 to
                // 4095, the fourth at 4096 in the next block.
                std::size_t at = block * 2048 + pos;
                auto built = archive_with_end_at(at, std::string(comment, 'c'));
                std::string path = fixture::write_temp("split.zip", built.bytes);
                EXPECT_EQ(fixture::list_archive(path), 0)
                    << "signature at " << at << ", comment " << comment << ": "
                    << recording::state().status;
                // A listing that works does not prove where the record was found, so the exact
                // offset is compared as well. This starts a fresh run, and the names checked next
                // come from it.
                EXPECT_EQ(end_record_found(path), std::int64_t(at));
                EXPECT_EQ(listed_names(), std::vector<std::string>{"p"});
            }
}

TEST(EndRecordSearch, LongestCommentIsFoundInTheLastSearchedBlock) {
    // 65535 is the most the 16-bit length field can hold, which puts the record 65535 + 22 = 65557
    // bytes before the end of the file. The different first and last letters make a loss or shift
    // at either end show up in the text comparison.
    std::string comment(65535, 'x');
    comment[0] = 'A';
    comment[65534] = 'Z';
    auto built = fixture::build(kThree, {.comment = comment});
    std::string path = fixture::write_temp("longcomment.zip", built.bytes);
    EXPECT_EQ(fixture::list_archive(path), 0) << recording::state().status;
    // The length comes from the end record, so the host has it after a plain listing although a
    // listing does not read the comment text.
    EXPECT_EQ(recording::host().archive_comment_length(), 65535);
    EXPECT_EQ(listed_names(), kThreeNames);
    // Shown in comment runs, in chunks, then a newline.
    fixture::RunArgs args{.comment_only = 1};
    EXPECT_EQ(fixture::run_engine(path, args), 0);
    EXPECT_EQ(recording::state().status, comment + "\n");
    EXPECT_TRUE(recording::state().lines.empty());
}

TEST(EndRecordSearch, TheSignatureNearestTheEndWins) {
    // The comment holds a second end record, saying the archive is empty.
    std::string fake = std::string("PK\5\6") + std::string(18, '\0');
    // The fake record is 4 + 18 = 22 bytes with all counts zero and ends exactly at the end of the
    // file, so it is complete in itself. The backward search meets it before the real one.
    auto built = fixture::build(kThree, {.comment = "before " + fake});
    std::string path = fixture::write_temp("twoends.zip", built.bytes);
    EXPECT_EQ(fixture::list_archive(path), 1);
    // This call resets the recorder and runs again, so the warning looked for next is the one from
    // this run.
    EXPECT_EQ(end_record_found(path), std::int64_t(built.bytes.size() - 22));
    EXPECT_NE(recording::state().status.find("warning:  zipfile is empty\n"), std::string::npos);
}

TEST(Comment, CarriageReturnRule) {
    struct Case {
        std::string comment;
        std::string shown;
    };
    // A single CR is dropped wherever it stands, before a newline, between letters or at the end,
    // while CR CR comes out as one CR. The closing newline is added even after text that already
    // ends in one, hence the two newlines in the second case.
    const Case cases[] = {
        {"a\r\r\nb", "a\r\nb\n"},
        {"line one\r\nline two\r\n", "line one\nline two\n\n"},
        {"x\ry", "xy\n"},
        {"ends in CR\r", "ends in CR\n"},
    };
    for (const auto& c : cases) {
        auto built = fixture::build(kThree, {.comment = c.comment});
        std::string path = fixture::write_temp("crcomment.zip", built.bytes);
        // Both modes are asked for at once to show which has priority; result 0 and no recorded
        // lines mean the comment was shown and the directory was not listed.
        EXPECT_EQ(fixture::run_engine(path, {.list_format = 2, .comment_only = 1}), 0);
        EXPECT_EQ(recording::state().status, c.shown);
        EXPECT_TRUE(recording::state().lines.empty()) << "comment_only wins over listing";
        ASSERT_FALSE(recording::state().appends.empty());
        EXPECT_EQ(recording::state().appends[0].repaint, 1) << "status_repaint passes through";
    }
}

TEST(Comment, CrAtTheEndOfAChunkIsDropped) {
    // 2047 letters and the CR fill one 2048-byte chunk, and the b opens the next. The CR rule has
    // to settle the CR although the byte after it is not in the same chunk.
    std::string comment = std::string(2047, 'a') + "\r" + "b";
    auto built = fixture::build(kThree, {.comment = comment});
    std::string path = fixture::write_temp("crchunk.zip", built.bytes);
    EXPECT_EQ(fixture::run_engine(path, {.comment_only = 1}), 0);
    EXPECT_EQ(recording::state().status, std::string(2047, 'a') + "b\n");
}

// The host is told each comment's character set while it takes the text: the window shows
// code page 437 and UTF-8 differently, and cannot tell them apart from a chunk of bytes.
TEST(Comment, TheHostIsToldWhetherTheCommentIsUtf8) {
    // The lead byte C3 is at offset 2047, the last of the first 2048-byte chunk, and A9 starts the
    // second. Judged chunk by chunk, both halves would be invalid UTF-8, so the character set must
    // be decided over the whole comment.
    const std::string split = std::string(2047, 'a') + "\xC3\xA9 end";  // e acute across chunks
    struct Case {
        std::string comment;
        // Set only where the end record is to claim a length other than that of the text.
        std::optional<std::uint16_t> recorded_length;
        bool utf8;
        std::string shown;
        const char* why;
    };
    // The flag is true only for text that is valid UTF-8 and has at least one multi-byte
    // character; plain ASCII is reported as false. In the last case the record claims 50 bytes but
    // 5 exist, and those 5 decide.
    const Case cases[] = {
        {"caf\xC3\xA9 \xE6\x97\xA5", {}, true, "caf\xC3\xA9 \xE6\x97\xA5\n", "valid UTF-8 with multi-byte sequences"},
        {"caf\x82", {}, false, "caf\x82\n", "code page 437 is not valid UTF-8"},
        {"\xC3\xA9\x82", {}, false, "\xC3\xA9\x82\n", "one invalid byte makes it all code page 437"},
        {"plain text", {}, false, "plain text\n", "ASCII reads the same either way"},
        {"\xCE\xB1\r\n\xCE\xB2", {}, true, "\xCE\xB1\n\xCE\xB2\n", "the CR rule keeps it UTF-8"},
        {split, {}, true, split + "\n", "a character cut between two appends"},
        {"caf\xC3\xA9", 50, true, "caf\xC3\xA9\ncaution:  zipfile comment truncated\n",
         "what there is of a truncated comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto built = fixture::build(kThree, {.comment = c.comment, .comment_length = c.recorded_length});
        std::string path = fixture::write_temp("utf8comment.zip", built.bytes);
        EXPECT_EQ(fixture::run_engine(path, {.comment_only = 1}), 0);
        EXPECT_EQ(recording::state().status, c.shown);
        ASSERT_FALSE(recording::state().appends.empty());
        // The flag goes with each append, so for the split comment both pieces must carry it, not
        // just the first.
        for (const recording::Append& a : recording::state().appends) EXPECT_EQ(a.utf8, c.utf8);
        EXPECT_FALSE(recording::host().comment_utf8()) << "only while the text is handed over";
    }
}

TEST(Comment, TruncatedCommentCautionIsNotPassedOn) {
    // The record claims 50 bytes where 5 exist. Those 5 are shown with their newline, then the
    // caution, and the result stays 0 rather than rising to a warning.
    auto built = fixture::build(kThree, {.comment = "short", .comment_length = 50});
    std::string path = fixture::write_temp("cutcomment.zip", built.bytes);
    EXPECT_EQ(fixture::run_engine(path, {.comment_only = 1}), 0);
    EXPECT_EQ(recording::state().status, "short\ncaution:  zipfile comment truncated\n");
    EXPECT_EQ(fixture::list_archive(path), 0) << "a listing does not read the comment";
}

// One archive that is damaged or unusual but still listable: the run must report it and then go on
// to list all three members.
struct ShiftCase {
    const char* why;
    Layout layout;
    int result;
    std::string messages;  // the status text before the listing's own output
};

TEST(LocateDirectory, ShiftDiskAndEmptyCases) {
    auto plain = fixture::build(kThree);
    // The true directory size, measured on an undamaged build, so that the cases can be off by a
    // known amount.
    const auto dir_size = std::uint32_t(plain.end_record_start - plain.directory_start);
    // The shift is the end record's real position less the recorded offset plus size. 12000 bytes
    // in front give +12000 and the directory is found there. A size 10 too large gives -10, but
    // the directory is at its unshifted place, so a second probe finds it and the length is
    // reported as 10 too long; 8 bytes after the directory give +8 and, in the same way, -8. With
    // offset 0 the shift leads to the directory, and the NULL message replaces the one about extra
    // bytes.
    const ShiftCase cases[] = {
        {"a self-extractor: 12000 bytes in front", {.prefix = std::string(12000, 'S')}, 1,
         "\nwarning:  extra 12000 bytes at beginning or within zipfile\n"
         "          (attempting to process anyway)\n\n"},
        {"directory size recorded 10 bytes too large", {.directory_size = dir_size + 10}, 2,
         "\nerror:  missing 10 bytes in zipfile (attempting to process anyway)\n\n"
         "error:  reported length of central directory is 10 bytes too\n"
         "        long (Atari STZIP zipfile?  Kelvane ZIPSPLIT zipfile?).\n"
         "        Compensating...\n\n"},
        {"8 bytes between the directory and the end record: shifted, then found unshifted",
         {.after_directory = std::string(8, 'g')}, 2,
         "\nwarning:  extra 8 bytes at beginning or within zipfile\n"
         "          (attempting to process anyway)\n\n"
         "error:  reported length of central directory is -8 bytes too\n"
         "        long (Atari STZIP zipfile?  Kelvane ZIPSPLIT zipfile?).\n"
         "        Compensating...\n\n"},
        {"NULL directory offset", {.directory_offset = 0}, 2,
         "\nerror:  NULL central directory offset (attempting to process anyway)\n\n"},
        {"disk 2 of a two-part archive", {.this_disk = 1, .directory_disk = 1}, 1,
         "\n     Warning:  zipfile claims to be disk 2 of a two-part archive;\n"
         "     attempting to process anyway.  If no further errors occur, this\n"
         "     archive was probably created by PAK v2.51 or earlier.  This bug\n"
         "     was reported to NoGate in March 1991 and was supposed to have been\n"
         "     fixed by mid-1991; as of mid-1992 it still hadn't been.\n\n"},
    };
    for (const auto& c : cases) {
        auto built = fixture::build(kThree, c.layout);
        std::string path = fixture::write_temp("shift.zip", built.bytes);
        EXPECT_EQ(fixture::list_archive(path), c.result) << c.why;
        // Only the start is compared, because the listing writes its own output after these
        // messages.
        EXPECT_EQ(recording::state().status.substr(0, c.messages.size()), c.messages) << c.why;
        EXPECT_EQ(listed_names(), kThreeNames) << c.why;
    }
}

TEST(LocateDirectory, RunEndingCases) {
    struct Case {
        const char* why;
        std::vector<Entry> entries;
        Layout layout;
        int result;
        std::string status;
    };
    // Disk numbers are stored from 0, so 2 is disk 3 and 1 is disk 2. Disk 2 is refused here
    // because the directory's disk number is left different; with both set to 1, as in the test
    // above, the run goes on. Bytes in front of an empty archive are reported before the
    // emptiness, and the result is still 1.
    const Case cases[] = {
        {"disk 3 of a set", kThree, {.this_disk = 2}, 11,
         "\nerror:  zipfile is part of multi-disk archive (sorry, not supported).\n"},
        {"disk 2 whose directory starts on disk 1", kThree, {.this_disk = 1}, 11,
         "\nerror:  zipfile is part of multi-disk archive (sorry, not supported).\n"},
        {"an empty archive", {}, {}, 1, "warning:  zipfile is empty\n"},
        {"an empty archive with bytes in front", {}, {.prefix = "abc"}, 1,
         "\nwarning:  extra 3 bytes at beginning or within zipfile\n"
         "          (attempting to process anyway)\n\nwarning:  zipfile is empty\n"},
    };
    for (const auto& c : cases) {
        auto built = fixture::build(c.entries, c.layout);
        std::string path = fixture::write_temp("ending.zip", built.bytes);
        int r = fixture::list_archive(path);
        EXPECT_EQ(r, c.result) << c.why;
        // The whole text is compared, not just its start: these runs end before a listing can
        // write anything.
        EXPECT_EQ(recording::state().status, c.status) << c.why;
        EXPECT_TRUE(recording::state().lines.empty()) << c.why;
    }
}

TEST(LocateDirectory, DirectoryNotFoundAndSeekBeforeTheStart) {
    auto plain = fixture::build(kThree);
    const auto dir_off = std::uint32_t(plain.directory_start);
    const auto dir_size = std::uint32_t(plain.end_record_start - plain.directory_start);
    {
        // The directory claims to start 40 bytes before it does: neither probe finds it.
        auto built = fixture::build(kThree, {.directory_size = dir_size + 40,
                                             .directory_offset = dir_off - 40});
        // Size and offset are changed by opposite amounts, so their sum still meets the end record
        // and the shift is 0. No message about extra or missing bytes appears, and both probes
        // look at the same wrong place.
        std::string path = fixture::write_temp("notfound.zip", built.bytes);
        EXPECT_EQ(fixture::list_archive(path), 3);
        EXPECT_EQ(recording::state().status,
                  "error:  start of central directory not found; zipfile corrupt.\n" + kHint);
    }
    {
        // A directory size larger than the file puts the first probe before its start.
        auto built = fixture::build(kThree, {.directory_size = dir_size + dir_off + 100});
        // The shift is -(dir_off + 100), so the first probe would be at dir_off - dir_off - 100 =
        // -100. The missing bytes are reported first, then the run stops without trying the
        // unshifted offset, where the directory really is.
        std::string path = fixture::write_temp("beforestart.zip", built.bytes);
        EXPECT_EQ(fixture::list_archive(path), 3);
        EXPECT_EQ(recording::state().status,
                  "\nerror:  missing " + std::to_string(dir_off + 100) +
                      " bytes in zipfile (attempting to process anyway)\n\n"
                      "error:  attempt to seek before beginning of zipfile\n" + kHint);
    }
    {
        // A size that wraps around puts the first probe past the end of the file.
        auto built = fixture::build(kThree, {.directory_size = 0xFFFFFF00});
        // In 32-bit arithmetic this size is -256, so the first probe lands 256 bytes past the
        // start of the end record, while the file ends only 22 bytes past it. That is the archive
        // ending too early, result 51, and not a directory that was not found.
        std::string path = fixture::write_temp("pastend.zip", built.bytes);
        EXPECT_EQ(fixture::list_archive(path), 51) << recording::state().status;
    }
}

TEST(MemberFields, LongNameIsCutAndTheRestSkipped) {
    std::string name(5000, 'n');
    // The buffer keeps one byte for the terminator, so kMemberNameSize - 1 characters survive and
    // the last has index kMemberNameSize - 2. The marker exposes a cut that is one byte off.
    name[engine::kMemberNameSize - 2] = 'E';  // the last byte kept
    // The extra field and comment lie right behind the long name. If the part that was cut off
    // were not skipped exactly, they would be read from inside the name and next.txt would not be
    // reached.
    std::vector<Entry> entries = {{.name = name, .data = "x", .extra = "ab", .comment = "c"},
                                  {.name = "next.txt", .data = "y"}};
    auto built = fixture::build(entries);
    std::string path = fixture::write_temp("longname.zip", built.bytes);
    EXPECT_EQ(fixture::list_archive(path), 1);
    const std::string kept = name.substr(0, engine::kMemberNameSize - 1);
    EXPECT_EQ(recording::state().status.substr(0, 70),
              ("warning:  filename too long--truncating.\n[ " + kept + " ]\n").substr(0, 70));
    // The comparison above covers just the first 70 characters; this one covers the whole kept
    // name, with the marker and the closing bracket.
    EXPECT_NE(recording::state().status.find("[ " + kept + " ]\n"), std::string::npos);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{kept, "next.txt"}));
}

TEST(MemberFields, EmptyNameDoesNotInheritThePreviousOne) {
    auto built = fixture::build({{.name = "first.txt", .data = "1"}, {.name = "", .data = "2"}});
    std::string path = fixture::write_temp("emptyname.zip", built.bytes);
    EXPECT_EQ(fixture::list_archive(path), 0);
    // A name of length zero is no error: the member keeps its place in the listing and the result
    // stays 0.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"first.txt", ""}));
}

TEST(MemberFields, ExtraFieldWithoutMemoryIsSkipped) {
    auto built = fixture::build(kThree);
    std::string path = fixture::write_temp("extra.zip", built.bytes);
    // Set-up takes four buffers; the fifth request is the second member's extra field.
    platform::fault::fail_nth_allocation(5);
    EXPECT_EQ(fixture::list_archive(path), 0);
    // The fault is armed after the archive is written and cleared before the checks, so it affects
    // this one run and not the tests that follow.
    platform::fault::clear();
    EXPECT_EQ(recording::state().status,
              "warning:  extra field too long (8).  Ignoring...\nc2\n");  // then its comment
    // The third name shows that the 8 bytes were still skipped in the file when there was no
    // buffer to read them into.
    EXPECT_EQ(listed_names(), kThreeNames);
}

TEST(MemberFields, MoreCentralHeadersThanCounted) {
    // The reader trusts the count: it stops after two headers and then expects the end record, but
    // meets the third header. That costs a warning, result 1, and the third member is not listed.
    auto built = fixture::build(kThree, {.total_entries = 2});
    std::string path = fixture::write_temp("morecentral.zip", built.bytes);
    EXPECT_EQ(fixture::list_archive(path), 1);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_NE(recording::state().status.find(
                  "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n"),
              std::string::npos);
}

// Every truncation of a small archive: either the end record is gone (not found, 2) or only
// the comment is cut (the listing works).
TEST(BrokenArchives, EveryTruncation) {
    auto built = fixture::build(kThree, {.comment = "the comment"});
    // Starts at an empty file and stops one byte short of the full archive, so each length in
    // between is tried once.
    for (std::size_t cut = 0; cut < built.bytes.size(); ++cut) {
        std::string path = fixture::write_temp("cut.zip", built.bytes.substr(0, cut));
        int r = fixture::list_archive(path);
        // Up to 21 bytes of the record are not enough for a find. From 22 on the record is whole
        // and only the comment is short, which a listing does not notice because it does not read
        // the comment.
        if (cut < built.end_record_start + 22) {
            EXPECT_EQ(r, 2) << "cut at " << cut;
            EXPECT_EQ(recording::state().status, not_found_text(path)) << "cut at " << cut;
        } else {
            EXPECT_EQ(r, 0) << "cut at " << cut;
            EXPECT_EQ(listed_names(), kThreeNames);
        }
    }
}

// Each byte of the directory and the end record flipped: the run ends with a result code of
// its table and never crashes or reads past its buffers (the sanitizer build checks that).
TEST(BrokenArchives, EveryDirectoryByteFlipped) {
    auto built = fixture::build(kThree, {.comment = "zz"});
    // Starts at the directory, so local headers and member data stay intact and any failure comes
    // from the directory or the end record.
    for (std::size_t at = built.directory_start; at < built.bytes.size(); ++at)
        for (unsigned char mask : {0xFFu, 0x80u, 0x01u}) {
            std::string bytes = built.bytes;
            // All three masks are nonzero, so the byte really changes: 0xFF inverts it, 0x80 makes
            // a large jump in a count, length or offset, and 0x01 moves it by one.
            bytes[at] = char(bytes[at] ^ mask);
            std::string path = fixture::write_temp("flip.zip", bytes);
            for (int format : {1, 2}) {
                int r = fixture::list_archive(path, format);
                // Which code results depends on the field hit, so only the set is fixed: for
                // example 3 for a directory that is not found, 11 for a disk number that suggests
                // a set, 51 for a length that runs past the end of the file.
                EXPECT_TRUE(r == 0 || r == 1 || r == 2 || r == 3 || r == 11 || r == 51)
                    << "byte " << at << " result " << r;
                // Every stop but the archive ending inside a field says why.
                if (r >= 2 && r != 51) {
                    EXPECT_FALSE(recording::state().status.empty()) << "byte " << at;
                }
            }
            // A comment run reads only the end record: found (0, a cut comment's caution is not
            // passed on), not found (2), or the archive ends inside it (51).
            const int comment_run = fixture::run_engine(path, {.comment_only = 1});
            EXPECT_TRUE(comment_run == 0 || comment_run == 2 || comment_run == 51)
                << "byte " << at << " comment run " << comment_run;
        }
}

TEST(BrokenArchives, CountsAndLengthsAtTheirMaximum) {
    struct Case {
        const char* why;
        std::vector<Entry> entries;
        Layout layout;
        int result;
        std::string needle;
    };
    // With one header and a count of 65535, the second header is missing and is reported as file
    // #1, since files are numbered from 0. A name length of 65535 is first cut with a warning,
    // then skipping the rest runs out of file, which gives 51. The oversized comment length in the
    // end record does no harm to a listing, which does not read that comment.
    const Case cases[] = {
        {"65535 entries, one header", {kThree[0]}, {.total_entries = 65535}, 3,
         "error:  expected central file header signature not found (file #1).\n" + kHint},
        {"name length 65535", {{.name = "a", .data = "x", .name_length = 65535}}, {}, 51,
         "warning:  filename too long--truncating.\n"},
        {"extra length 65535", {{.name = "a", .data = "x", .extra_length = 65535}}, {}, 51, ""},
        {"comment length 65535", {{.name = "a", .data = "x", .comment_length = 65535}}, {}, 51,
         ""},
        {"end record comment length 65535, no comment", kThree, {.comment_length = 65535}, 0,
         ""},
        {"directory size and offset at their maximum", kThree,
         {.directory_size = 0xFFFFFFFF, .directory_offset = 0xFFFFFFFF}, 51, ""},
    };
    for (const auto& c : cases) {
        auto built = fixture::build(c.entries, c.layout);
        std::string path = fixture::write_temp("max.zip", built.bytes);
        // Both listing formats read the same directory, so they must end with the same result and
        // message.
        for (int format : {1, 2}) {
            EXPECT_EQ(fixture::list_archive(path, format), c.result)
                << c.why << "\n" << recording::state().status;
            EXPECT_NE(recording::state().status.find(c.needle), std::string::npos) << c.why;
        }
    }
}

}  // namespace
