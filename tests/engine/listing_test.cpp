// Listing lines and totals: columns, ratios, method names, dates, names in the host's
// character set, selection by pattern, and the member list refusing lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_entry.h"
#include "engine/listing.h"
#include "tests/engine/archive_builder.h"
#include "tests/support/recording_host.h"
#include "tests/support/reference_crc32.h"

namespace {

using fixture::Entry;

// One archive member and the line expected for it in the long and the short format. No name in the
// table may contain a space, since the test takes what follows the last space of the expected line
// as the name. Sizes set by hand need no matching data, because the listing works from the
// recorded numbers. The AES-256 case records 128 bytes, 28 of them overhead, so 100 are shown and
// (300 - 100) / 300 gives 67%.
struct LineCase {
    const char* why;
    Entry entry;
    std::string long_line;
    std::string short_line;
    bool overflows = false;  // a number wider than its column pushes the name right
};

// One member per case; lines as the host receives them.
const LineCase kLines[] = {
    {"a stored member", {.name = "a.txt", .data = "hello"},
     "      5  Stored       5   0%  01-15-25  13:26  3610a686   a.txt",
     "      5  01-15-25  13:26   a.txt"},
    {"an encrypted stored member: the 12 header bytes are not counted",
     {.name = "e", .data = "", .flags = 1, .crc = 0x1234abcd, .size = 100, .compressed_size = 112},
     "    100  Stored     100   0%  01-15-25  13:26  1234abcd   e",
     "    100  01-15-25  13:26   e"},
    {"an AES-256 member by the method of its data, without its salt, verifier and code",
     {.name = "a", .data = "", .method = 99, .flags = 1, .crc = 0, .size = 300,
      .compressed_size = 100 + 28, .extra = std::string("\x01\x99\x07\x00\x02\x00" "AE\x03\x08\x00", 11)},
     "    300  Deflate    100  67%  01-15-25  13:26  00000000   a",
     "    300  01-15-25  13:26   a"},
    {"an AES-128 member of stored data: its salt is shorter",
     {.name = "a", .data = "", .method = 99, .flags = 1, .crc = 0, .size = 100,
      .compressed_size = 100 + 20, .extra = std::string("\x01\x99\x07\x00\x01\x00" "AE\x01\x00\x00", 11)},
     "    100  Stored     100   0%  01-15-25  13:26  00000000   a",
     "    100  01-15-25  13:26   a"},
    {"method 99 with no AES block stays an unknown method",
     {.name = "a", .data = "", .method = 99, .flags = 1, .crc = 0, .size = 100, .compressed_size = 112},
     "    100  Unk:099    100   0%  01-15-25  13:26  00000000   a",
     "    100  01-15-25  13:26   a"},
    {"a large member: the divided form of the ratio",
     {.name = "big", .data = "", .method = 8, .crc = 0, .size = 3000000, .compressed_size = 1500000},
     "3000000  Deflate1500000  50%  01-15-25  13:26  00000000   big",
     "3000000  01-15-25  13:26   big"},
    {"a member that grew",
     {.name = "g", .data = "", .method = 1, .crc = 0xffffffff, .size = 100, .compressed_size = 200},
     "    100  Shrunk     200 -99%  01-15-25  13:26  ffffffff   g",
     "    100  01-15-25  13:26   g"},
    {"an unknown method", {.name = "u", .data = "", .method = 12, .crc = 0, .size = 10,
                           .compressed_size = 5},
     "     10  Unk:012      5  50%  01-15-25  13:26  00000000   u",
     "     10  01-15-25  13:26   u"},
    {"the widest method number", {.name = "w", .data = "", .method = 65535, .crc = 0},
     "      0  Unk:65535      0   0%  01-15-25  13:26  00000000   w",
     "      0  01-15-25  13:26   w", true},
    {"Deflate64 by its short name, in the column's width",
     {.name = "d", .data = "", .method = 9, .crc = 0, .size = 1000, .compressed_size = 400},
     "   1000  Defl64     400  60%  01-15-25  13:26  00000000   d",
     "   1000  01-15-25  13:26   d"},
    {"the methods by name",
     {.name = "r", .data = "", .method = 5, .crc = 0, .size = 1000, .compressed_size = 1000},
     "   1000  Reduce4   1000   0%  01-15-25  13:26  00000000   r",
     "   1000  01-15-25  13:26   r"},
    {"1 January 2000, midnight",
     {.name = "y2k", .data = "", .mod_time = 0, .mod_date = (20 << 9) | (1 << 5) | 1, .crc = 0},
     "      0  Stored       0   0%  01-01-00  00:00  00000000   y2k",
     "      0  01-01-00  00:00   y2k"},
    {"a code page 437 name is shown in the host's set",
     {.name = "\x81""ber\xE1", .data = "", .crc = 0},
     "      0  Stored       0   0%  01-15-25  13:26  00000000   \xC3\xBC""ber\xC3\x9F",
     "      0  01-15-25  13:26   \xC3\xBC""ber\xC3\x9F"},
    {"a UTF-8 name is shown as it is",
     {.name = "\xC3\xBC", .data = "", .flags = 0x800, .crc = 0},
     "      0  Stored       0   0%  01-15-25  13:26  00000000   \xC3\xBC",
     "      0  01-15-25  13:26   \xC3\xBC"},
    {"a member of 2 GiB or more: its size is no negative signed value in the ratio",
     {.name = "dvd", .data = "", .method = 8, .crc = 0, .size = 3000000000u,
      .compressed_size = 1000000000u},
     "3000000000  Deflate1000000000  67%  01-15-25  13:26  00000000   dvd",
     "3000000000  01-15-25  13:26   dvd", true},
    {"a size wider than its column moves the name right",
     {.name = "huge", .data = "", .crc = 0, .size = 4000000000u, .compressed_size = 4000000000u},
     "4000000000  Stored 4000000000   0%  01-15-25  13:26  00000000   huge",
     "4000000000  01-15-25  13:26   huge", true},
};

TEST(ListingLines, EveryColumn) {
    for (const auto& c : kLines) {
        std::string path = fixture::write_temp("line.zip", fixture::build({c.entry}).bytes);
        // Formats 2 and 5 must both give the long line, so that a format above 1 is not mistaken
        // for the short one.
        for (int format : {2, 5, 1}) {
            EXPECT_EQ(fixture::list_archive(path, format), 0) << c.why << recording::state().status;
            // Exactly one line is expected after each run, which also relies on the recording
            // starting empty each time. The assertion stops the test before lines[0] is read from
            // an empty list.
            ASSERT_EQ(recording::state().lines.size(), 1u) << c.why;
            const auto& line = recording::state().lines[0];
            const std::string& want = format > 1 ? c.long_line : c.short_line;
            EXPECT_EQ(line.line, want) << c.why << " format " << format;
            // The host gets the name's bytes as the archive holds them beside the converted line:
            // the code page 437 case shows UTF-8 in the line but keeps \x81 and \xE1 here.
            EXPECT_EQ(line.stored_name, c.entry.name) << c.why;
            // The name is where the host is told it is, also when a number overflowed.
            EXPECT_EQ(line.line.substr(line.name_offset), want.substr(want.rfind(' ') + 1))
                << c.why;
            // The flag speaks for the long line. The short one has only the size as a number of
            // free width before the name, so its column still holds for sizes up to seven digits.
            // The method 65535 case sets no size, counts as 0 here and is checked in format 1; the
            // 3000000000 case is checked in neither.
            if (!c.overflows || (format == 1 && c.entry.size.value_or(0) < 10000000)) {
                EXPECT_EQ(line.name_offset, format > 1 ? engine::kLongNameColumn
                                                       : engine::kShortNameColumn)
                    << c.why;
            }
        }
    }
}

// The headings and the column constants are separate definitions that must move together. Widening
// a column means changing both, or the heading no longer stands above the names.
TEST(ListingLines, HeadingsMatchTheColumns) {
    EXPECT_EQ(std::string(engine::kShortHeading).find("Name"), engine::kShortNameColumn);
    EXPECT_EQ(std::string(engine::kLongHeading).find("Name"), engine::kLongNameColumn);
}

// The worst case for the length of a line: a method number and a size both wider than their
// columns, followed by a name that triples when converted.
TEST(ListingLines, LongestNameWithWideNumbersIsKeptWhole) {
    std::string name(259, '\xDB');  // each a 3-byte UTF-8 character
    Entry e{.name = name, .data = "", .method = 65535, .crc = 0, .size = 4000000000u,
            .compressed_size = 1};
    std::string path = fixture::write_temp("widest.zip", fixture::build({e}).bytes);
    EXPECT_EQ(fixture::list_archive(path), 0);
    ASSERT_EQ(recording::state().lines.size(), 1u);
    const auto& line = recording::state().lines[0];
    // The name is the last thing on the line, so the rest of the line after its offset is the
    // name's length: 259 * 3 = 777 bytes. A shorter result would mean that the conversion or the
    // line was cut.
    EXPECT_EQ(line.line.size() - line.name_offset, 259u * 3);
    EXPECT_EQ(line.stored_name, name);
}

// Sums a member whose sizes come from its data with one whose sizes are only recorded: 1000 + 3000
// is 4000 and 1000 + 1000 is 2000.
TEST(ListingTotals, BothFormats) {
    std::vector<Entry> entries = {
        {.name = "a", .data = std::string(1000, 'a')},
        {.name = "b", .data = "", .method = 8, .crc = 0, .size = 3000, .compressed_size = 1000},
    };
    std::string path = fixture::write_temp("totals.zip", fixture::build(entries).bytes);
    EXPECT_EQ(fixture::list_archive(path, 2), 0);
    // (4000 - 2000) * 1000 / 4000 + 5 = 505: 50 %
    EXPECT_STREQ(recording::state().totals,
                 "   4000            2000  50%                              2      ");
    // The short format leaves out the packed size and the ratio, and keeps the total size and the
    // member count.
    EXPECT_EQ(fixture::list_archive(path, 1), 0);
    EXPECT_STREQ(recording::state().totals, "   4000                    2      ");
}

TEST(ListingTotals, RatioOfLargeAndGrownTotals) {
    struct Case {
        std::uint32_t size, packed;
        const char* percent;
    };
    // For the first case 6000000 * 1000 would not fit in 32 bits; dividing the size first gives
    // 6000000 / 8000 = 750, so 75%. An empty total must give 0% without a division by zero. The
    // last agrees with the rounding used above: (100 - 200) * 1000 / 100 + 5 is -995, and a tenth
    // of that, cut toward zero, is -99.
    const Case cases[] = {
        {8000000, 2000000, " 75%"},  // divided form above 4000000
        {0, 0, "  0%"},
        {100, 200, "-99%"},  // grew: negative, like a member
    };
    for (const auto& c : cases) {
        Entry e{.name = "t", .data = "", .method = 8, .crc = 0, .size = c.size,
                .compressed_size = c.packed};
        std::string path = fixture::write_temp("tratio.zip", fixture::build({e}).bytes);
        EXPECT_EQ(fixture::list_archive(path, 2), 0);
        // The percentage takes four characters from offset 24, with room for a sign or a leading
        // blank.
        EXPECT_EQ(std::string(recording::state().totals).substr(24, 4), c.percent) << c.size;
    }
}

TEST(ListingComments, ShownInTheLongFormatOnly) {
    std::vector<Entry> entries = {{.name = "a", .data = "x", .comment = "about a"},
                                  {.name = "b", .data = "y", .comment = "about b"}};
    std::string path = fixture::write_temp("mcomment.zip", fixture::build(entries).bytes);
    EXPECT_EQ(fixture::list_archive(path, 2), 0);
    // Comments arrive in member order, each ended by a newline.
    EXPECT_EQ(recording::state().status, "about a\nabout b\n");
    EXPECT_EQ(fixture::list_archive(path, 1), 0);
    EXPECT_EQ(recording::state().status, "");
    // Shows that both members were listed, so the empty status above is not that of a run which
    // did nothing.
    EXPECT_EQ(recording::state().lines.size(), 2u);
}

// Extra field blocks as the listing needs them, written out here.
std::string block(std::uint16_t tag, const std::string& data) {
    // Tag and length are 16-bit values, low byte first, so the data must stay below 65,536 bytes.
    // Tag 0x6375 with ten bytes of data begins 75 63 0A 00.
    std::string b;
    b += char(tag & 0xFF);
    b += char(tag >> 8);
    b += char(data.size() & 0xFF);
    b += char(data.size() >> 8);
    return b + data;
}
std::string le(std::uint64_t v, int bytes) {
    // Low byte first, for at most 8 bytes, since a shift by 64 is undefined. 5000000000 is
    // 0x12A05F200 and becomes 00 F2 05 2A 01 00 00 00.
    std::string b;
    for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
    return b;
}
std::uint32_t ziptest_crc(const std::string& s) {
    return test_support::reference_crc32({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}
// The data of a Unicode path or comment block: version 1, the CRC of the plain name or comment it
// was made from, then the UTF-8 text. A reader compares that CRC with the bytes now in the header,
// so passing a different tied_to makes a stale block.
std::string unicode_block(std::uint16_t tag, const std::string& tied_to, const std::string& utf8) {
    return block(tag, "\x01" + le(ziptest_crc(tied_to), 4) + utf8);
}

// The first block carries the CRC of the very comment beside it, so its UTF-8 text is shown. The
// second was made from "old" while the comment now reads "edited"; the CRCs differ and the plain
// comment has to win.
TEST(ListingComments, UnicodeCommentStandsForTheCommentItWasMadeFrom) {
    std::vector<Entry> entries = {
        {.name = "a", .data = "x", .extra = unicode_block(0x6375, "caf\x82", "caf\xC3\xA9"), .comment = "caf\x82"},
        {.name = "b", .data = "y", .extra = unicode_block(0x6375, "old", "stale"), .comment = "edited"},
    };
    std::string path = fixture::write_temp("ucomment.zip", fixture::build(entries).bytes);
    EXPECT_EQ(fixture::list_archive(path, 2), 0);
    EXPECT_EQ(recording::state().status, "caf\xC3\xA9\nedited\n");
}

// The bytes decide the character set, not the flag alone. In "caf\x82" the last byte is a UTF-8
// continuation byte with no lead byte before it, so it stays code page 437 even with bit 11 set,
// unless a Unicode comment block replaces it.
TEST(ListingComments, EachCommentComesWithItsCharacterSet) {
    struct Case {
        Entry entry;
        bool utf8;
        const char* why;
    };
    const Case cases[] = {
        {{.name = "a", .data = "x", .comment = "\xCE\xB1\xCE\xB2"}, true, "valid UTF-8 without the flag"},
        {{.name = "b", .data = "x", .comment = "caf\x82"}, false, "code page 437"},
        {{.name = "c", .data = "x", .flags = 0x0800, .comment = "note"}, true, "the flag says UTF-8"},
        {{.name = "d", .data = "x", .flags = 0x0800, .comment = "caf\x82"}, false,
         "bytes that are not UTF-8 are not taken as UTF-8, whatever the flag"},
        {{.name = "e", .data = "x", .extra = unicode_block(0x6375, "caf\x82", "caf\xC3\xA9"), .comment = "caf\x82"},
         true, "the Unicode comment field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string path = fixture::write_temp("ccomment.zip", fixture::build({c.entry}).bytes);
        EXPECT_EQ(fixture::list_archive(path, 2), 0);
        // A comment must reach the host in a single append, its newline included; text sent in two
        // pieces would fail here. That makes appends[0] the comment under test.
        ASSERT_EQ(recording::state().appends.size(), 1u);
        EXPECT_EQ(recording::state().appends[0].utf8, c.utf8);
    }
}

// Names as today's writers store them, and Zip64 sizes, as the host receives them.
TEST(ListingLines, UnicodeNamesAndZip64Sizes) {
    struct Case {
        Entry entry;
        std::string line;
        std::string stored;  // what the host is given to select the member by
        const char* why;
    };
    // With a valid Unicode path block the host also gets the UTF-8 name for selection, not the
    // header's bytes. In the Zip64 case both header sizes are 0xFFFFFFFF, which sends the reader
    // to block 0x0001, where the uncompressed size comes before the compressed one: (5000000000 -
    // 4500000000) / 5000000000 is 10%.
    const Case cases[] = {
        {{.name = "Gr\x81\xE1" "e", .data = "", .crc = 0,
          .extra = unicode_block(0x7075, "Gr\x81\xE1" "e", "Gr\xC3\xBC\xC3\x9F" "e")},
         "      0  Stored       0   0%  01-15-25  13:26  00000000   Gr\xC3\xBC\xC3\x9F" "e",
         "Gr\xC3\xBC\xC3\x9F" "e", "the Unicode path block's name"},
        {{.name = "caf\xC3\xA9", .data = "", .crc = 0},
         "      0  Stored       0   0%  01-15-25  13:26  00000000   caf\xC3\xA9", "caf\xC3\xA9",
         "UTF-8 without the flag is not read as code page 437"},
        {{.name = "z", .data = "", .method = 8, .crc = 0, .size = 0xFFFFFFFFu, .compressed_size = 0xFFFFFFFFu,
          .extra = block(0x0001, le(5000000000ull, 8) + le(4500000000ull, 8))},
         "5000000000  Deflate4500000000  10%  01-15-25  13:26  00000000   z", "z",
         "sizes from the Zip64 extra field"},
    };
    for (const Case& c : cases) {
        std::string path = fixture::write_temp("modern.zip", fixture::build({c.entry}).bytes);
        EXPECT_EQ(fixture::list_archive(path, 2), 0) << c.why << recording::state().status;
        ASSERT_EQ(recording::state().lines.size(), 1u) << c.why;
        EXPECT_EQ(recording::state().lines[0].line, c.line) << c.why;
        EXPECT_EQ(recording::state().lines[0].stored_name, c.stored) << c.why;
    }
}

TEST(ListingSelection, OnlyMatchingMembersAndTheirTotals) {
    std::vector<Entry> entries = {{.name = "a.txt", .data = "1", .comment = "ca"},
                                  {.name = "b.doc", .data = "22", .comment = "cb"},
                                  {.name = "c.txt", .data = "333"}};
    std::string path = fixture::write_temp("select.zip", fixture::build(entries).bytes);
    // "zzz" matches no member, and the run must still return 0. A member is listed when one of the
    // patterns fits it.
    fixture::RunArgs args{.list_format = 2, .names = {"*.txt", "zzz"}};
    EXPECT_EQ(fixture::run_engine(path, args), 0);
    ASSERT_EQ(recording::state().lines.size(), 2u);
    EXPECT_EQ(recording::state().lines[0].stored_name, "a.txt");
    EXPECT_EQ(recording::state().lines[1].stored_name, "c.txt");
    EXPECT_EQ(recording::state().status, "ca\n") << "an unlisted member's comment is skipped";
    // Only the listed members count: 1 + 3 = 4 bytes, where b.doc would have made it 6.
    EXPECT_EQ(std::string(recording::state().totals).substr(0, 7), "      4");
}

// Two members are offered and the host refuses a line. The listing has to stop there, report once
// and leave out the totals.
TEST(ListingErrors, TheMemberListRefusesALine) {
    std::vector<Entry> entries = {{.name = "a", .data = "1"}, {.name = "b", .data = "2"}};
    std::string path = fixture::write_temp("refuse.zip", fixture::build(entries).bytes);
    struct Case {
        int code;
        const char* text;
    };
    // The host's code selects the message; the run's result is 4 for both.
    const Case cases[] = {
        {-1, "A Windows error occurred while filling the listbox!"},
        {-2, "This archive contains too many files for Vespunar to list them all!"},
    };
    for (const auto& c : cases) {
        // Must come before the failure is set up, because a reset afterwards would clear it.
        recording::reset();
        // run_engine resets the host, so this run is scripted and started here.
        recording::state().listbox_fail_at = 1;
        recording::state().listbox_fail_code = c.code;
        EXPECT_EQ(engine::run({.archive = path.c_str(), .list_format = 2, .recreate_dirs = true},
                              recording::host()),
                  4);
        // One line from two members: nothing was added after the refusal.
        EXPECT_EQ(recording::state().lines.size(), 1u);
        // Comparing the whole list also proves that the error was reported exactly once.
        EXPECT_EQ(recording::state().listing_errors, std::vector<std::string>{c.text});
        EXPECT_STREQ(recording::state().totals, "") << "no totals after a refused line";
    }
}

}  // namespace
