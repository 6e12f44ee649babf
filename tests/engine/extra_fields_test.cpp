// Extra field blocks: Zip64 in its central and local forms, the Unicode name and comment, the
// two kinds of timestamp and the AES block, each as writers lay them out, and a field cut or
// damaged anywhere is read without a step outside its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/extra_fields.h"
#include "tests/support/reference_crc32.h"

namespace {

using engine::ExtraFields;
using engine::HeaderKind;
using engine::HeaderValues;
using Bytes = std::vector<std::uint8_t>;

// In a header's 32-bit size or offset this value says that the real number stands in the Zip64
// block. The 16-bit disk field has a marker of its own, 0xFFFF.
constexpr std::uint32_t kMark = engine::kZip64Marker32;

// Low byte first, and bits above the sixteenth are dropped without notice: 0x5455 becomes 55 54.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Built from two put16 calls, low half first, so the result is little-endian as a whole:
// 0x01020304 becomes 04 03 02 01.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(Bytes& b, std::uint64_t v) {
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}
void put_text(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// The length counts the data only, not the four bytes of tag and length in front. block(0xCAFE,
// {1, 2, 3}) gives FE CA 03 00 01 02 03. The length has 16 bits, so the data must stay below 65536
// bytes.
Bytes block(std::uint16_t tag, const Bytes& data) {
    Bytes b;
    put16(b, tag);
    put16(b, std::uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The parts need not be whole blocks. Tests also pass bare bytes, to put a 4-byte disk number
// behind 8-byte values or a broken header behind a good block.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes u64s(std::initializer_list<std::uint64_t> values) {
    Bytes b;
    for (std::uint64_t v : values) put64(b, v);
    return b;
}

// Hashes the bytes as they stand, without any conversion, so a name in code page 437 and the same
// name in UTF-8 give different values.
std::uint32_t crc_of(std::string_view s) {
    return test_support::reference_crc32({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// The text has no length of its own: it is whatever follows the version byte and the 4-byte CRC,
// so its length is the block's length less 5. The CRC is that of the plain name or comment in the
// header, not of the UTF-8 text.
Bytes unicode_block(std::uint16_t tag, std::uint8_t version, std::uint32_t crc, std::string_view utf8) {
    Bytes d{version};
    put32(d, crc);
    put_text(d, utf8);
    return block(tag, d);
}

// The defaults serve tests that look at one kind of block: a central header without Zip64 markers
// and a name that matters only to a Unicode path block.
ExtraFields parse(const Bytes& field, HeaderKind kind = HeaderKind::central,
                  const HeaderValues& header = {}, std::string_view name = "name") {
    return engine::parse_extra_fields(field, kind, header, name);
}

// ---- Zip64 ----------------------------------------------------------------------------------

TEST(ExtraFieldsZip64, CentralFormHoldsOnlyTheMarkedValuesInOrder) {
    // The header values stand in the order size, compressed size, offset, disk, the same order in
    // which marked values follow each other in the block.
    struct Case {
        HeaderValues header;
        Bytes data;
        std::uint64_t size, compressed, offset;
        std::uint32_t disk;
        const char* why;
    };
    // A value is taken because its header field is marked, not because it is large: 7, 8 and 9
    // would fit in the header and are still read from the block. 4'294'967'296 is the first number
    // that does not fit in 32 bits.
    const Case cases[] = {
        {{kMark, 100, 200, 0}, u64s({5'000'000'000}), 5'000'000'000, 100, 200, 0,
         "only the size is marked: one value, the rest from the header"},
        {{10, 20, kMark, 0}, u64s({6'000'000'000}), 10, 20, 6'000'000'000, 0,
         "only the offset: it comes first when the sizes are not marked"},
        {{kMark, kMark, kMark, 0}, u64s({7, 8, 9}), 7, 8, 9, 0,
         "small members written with Zip64 records: all three marked"},
        {{kMark, kMark, kMark, 0xFFFF}, join({u64s({1, 2, 3}), Bytes{4, 0, 0, 0}}), 1, 2, 3, 4,
         "the disk as a 4-byte value after the offset"},
        {{0, kMark, 0, 0}, u64s({4'294'967'296}), 0, 4'294'967'296, 0, 0,
         "only the compressed size"},
        {{1, 2, 3, 0}, u64s({11, 12, 13}), 1, 2, 3, 0,
         "nothing marked: a block that is there changes nothing"},
    };
    for (const Case& c : cases) {
        ExtraFields f = parse(block(engine::kTagZip64, c.data), HeaderKind::central, c.header);
        EXPECT_EQ(f.status, engine::kExtraOk) << c.why;
        // True for the unmarked row as well: the flag tells that the block was there, not that a
        // value was taken from it.
        EXPECT_TRUE(f.zip64) << c.why;
        // All four values are compared in each row, so one read from the wrong place shows, and so
        // does a header value that was overwritten without being marked.
        EXPECT_EQ(f.size, c.size) << c.why;
        EXPECT_EQ(f.compressed_size, c.compressed) << c.why;
        EXPECT_EQ(f.header_offset, c.offset) << c.why;
        EXPECT_EQ(f.disk_start, c.disk) << c.why;
    }
}

TEST(ExtraFieldsZip64, LocalFormHoldsBothSizes) {
    // Written so whenever the block is there, also for a size that fits (a streaming writer
    // cannot know in advance which will need it).
    ExtraFields both = parse(block(engine::kTagZip64, u64s({5'000'000'000, 4'000'000'000})),
                             HeaderKind::local, {kMark, kMark});
    EXPECT_EQ(both.size, 5'000'000'000u);
    EXPECT_EQ(both.compressed_size, 4'000'000'000u);

    ExtraFields one_marked = parse(block(engine::kTagZip64, u64s({5'000'000'000, 77})),
                                   HeaderKind::local, {kMark, 77});
    EXPECT_EQ(one_marked.size, 5'000'000'000u);
    EXPECT_EQ(one_marked.compressed_size, 77u) << "the second value sits in its place, not first";

    // Eight bytes where the local form has sixteen. The only value goes to the marked size, the
    // compressed size keeps the header's 10, and the status stays good because no marked value is
    // missing.
    ExtraFields short_local = parse(block(engine::kTagZip64, u64s({9'000'000'000})),
                                    HeaderKind::local, {kMark, 10});
    EXPECT_EQ(short_local.status, engine::kExtraOk);
    EXPECT_EQ(short_local.size, 9'000'000'000u) << "a block of the marked value only";
    EXPECT_EQ(short_local.compressed_size, 10u);
}

TEST(ExtraFieldsZip64, MissingValuesAndMissingBlocks) {
    // Three fields are marked but the block holds one value. The size is filled first, then the
    // data runs out at the compressed size, which gives the short status.
    ExtraFields short_block = parse(block(engine::kTagZip64, u64s({1})), HeaderKind::central,
                                    {kMark, kMark, kMark});
    EXPECT_EQ(short_block.status, engine::kExtraZip64Short);
    EXPECT_EQ(short_block.size, 1u) << "what was there is still given";

    ExtraFields no_block = parse({}, HeaderKind::central, {kMark, 5, 6});
    EXPECT_EQ(no_block.status, engine::kExtraOk)
        << "without a block the marker is an ordinary size of 4 GiB less one";
    EXPECT_FALSE(no_block.zip64);
    EXPECT_EQ(no_block.size, kMark);
}

// ---- Unicode name and comment ---------------------------------------------------------------

TEST(ExtraFieldsUnicode, NameIsTakenOnlyWhenItsCrcMatchesTheHeadersName) {
    // The literal is split before "e.txt" because a hex escape takes every hex digit that follows,
    // and e is one. The UTF-8 name below is split for the same reason.
    const std::string header_name = "Gr\x81\xE1" "e.txt";  // code page 437 for "Grüße.txt"
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e.txt";
    struct Case {
        Bytes field;
        bool taken;
        const char* why;
    };
    const Case cases[] = {
        {unicode_block(engine::kTagUnicodePath, 1, crc_of(header_name), utf8), true, "the usual block"},
        {unicode_block(engine::kTagUnicodePath, 1, crc_of("old name"), utf8), false,
         "left behind by a tool that renamed the member"},
        {unicode_block(engine::kTagUnicodePath, 2, crc_of(header_name), utf8), false, "unknown version"},
        {unicode_block(engine::kTagUnicodePath, 1, crc_of(header_name), "Gr\x81"), false,
         "the text is not UTF-8"},
        {unicode_block(engine::kTagUnicodePath, 1, crc_of(header_name), ""), false, "no text"},
        {join({block(0xCAFE, {1, 2, 3}), unicode_block(engine::kTagUnicodePath, 1, crc_of(header_name), utf8)}),
         true, "after an unknown block"},
    };
    for (const Case& c : cases) {
        ExtraFields f = parse(c.field, HeaderKind::central, {}, header_name);
        // A block that is passed over is not damage: the status stays good in each row, and the
        // caller goes on with the header's name.
        EXPECT_EQ(f.status, engine::kExtraOk) << c.why;
        EXPECT_EQ(f.unicode_name.present, c.taken) << c.why;
        if (c.taken) {
            // The result holds an offset and a length, not a copy of the text, so it must be
            // resolved against the same bytes that were parsed.
            EXPECT_EQ(f.unicode_name.in(c.field), utf8) << c.why;
        }
    }
}

TEST(ExtraFieldsUnicode, CommentIsCheckedAgainstTheCommentReadLater) {
    // parse is given no comment to compare with, so it can only note the block and its CRC. That
    // is why present is true before anything is checked, and the caller has to ask
    // unicode_comment_matches before using the text.
    Bytes field = unicode_block(engine::kTagUnicodeComment, 1, crc_of("caf\x82"), "caf\xC3\xA9");
    ExtraFields f = parse(field);
    ASSERT_TRUE(f.unicode_comment.present);
    EXPECT_EQ(f.unicode_comment.in(field), "caf\xC3\xA9");
    EXPECT_TRUE(engine::unicode_comment_matches(f, "caf\x82"));
    EXPECT_FALSE(engine::unicode_comment_matches(f, "edited since"));
    EXPECT_FALSE(engine::unicode_comment_matches(parse({}), "")) << "no block, no match";
}

// ---- times ----------------------------------------------------------------------------------

// 2020-01-02 03:04:05 UTC.
constexpr std::int64_t kSeconds = 1577934245;
// NTFS counts 100 ns ticks from 1601, which is 11644473600 seconds before 1970. The 1234567 ticks
// on top are 0.1234567 s, so the expected nanoseconds are 123456700.
constexpr std::uint64_t kNtfsTicks = (std::uint64_t(kSeconds) + 11644473600ull) * 10000000ull + 1234567;

// The flags and the times are independent, so a block can announce times it does not hold. Bit 0
// stands for the modification time.
Bytes extended_time(std::uint8_t flags, std::initializer_list<std::uint32_t> times) {
    Bytes d{flags};
    for (std::uint32_t t : times) put32(d, t);
    return block(engine::kTagExtendedTime, d);
}

// One attribute with tag 1 and 24 bytes, three times of 8 bytes each. The access and creation
// times lie one and two ticks later, so taking the wrong one changes the result by 100 or 200 ns.
Bytes ntfs_times(std::uint64_t mtime) {
    Bytes d;
    put32(d, 0);  // reserved
    put16(d, 1);
    put16(d, 24);
    put64(d, mtime);
    put64(d, mtime + 1);  // access
    put64(d, mtime + 2);  // creation
    return block(engine::kTagNtfs, d);
}

TEST(ExtraFieldsTimes, ModificationTimeFromEitherBlock) {
    // The first attribute has two bytes of data and must be stepped over by its own size. Reading
    // the times at a fixed place would land inside it.
    Bytes ntfs_after_unknown_attribute = [] {
        Bytes d;
        put32(d, 0);
        put16(d, 7);  // an attribute of another tag first
        put16(d, 2);
        put16(d, 0);
        put16(d, 1);
        put16(d, 24);
        put64(d, kNtfsTicks);
        put64(d, 0);
        put64(d, 0);
        return block(engine::kTagNtfs, d);
    }();
    struct Case {
        Bytes field;
        bool has;
        std::int64_t seconds;
        std::uint32_t nanos;
        const char* why;
    };
    // Times before 1970 round down, so the nanoseconds stay positive: five ticks before the epoch
    // are -500 ns, given as second -1 plus 999999500 ns.
    const Case cases[] = {
        {extended_time(0x07, {std::uint32_t(kSeconds), 1, 2}), true, kSeconds, 0, "local form, three times"},
        {extended_time(0x07, {std::uint32_t(kSeconds)}), true, kSeconds, 0,
         "central form: flags for three, only the modification time"},
        {extended_time(0x06, {1, 2}), false, 0, 0, "no modification time flagged"},
        {extended_time(0x01, {}), false, 0, 0, "flagged but cut off"},
        {extended_time(0x01, {0xFFFFFFFFu}), true, -1, 0, "signed: one second before 1970"},
        {ntfs_times(kNtfsTicks), true, kSeconds, 123456700, "NTFS, 100 ns units"},
        {ntfs_after_unknown_attribute, true, kSeconds, 123456700, "NTFS attribute after another"},
        {ntfs_times(0), false, 0, 0, "an NTFS time of zero is no time"},
        {ntfs_times(116444736000000000ull - 5), true, -1, 999999500, "NTFS before 1970"},
        {ntfs_times(0x8000'0000'0000'0000ull), false, 0, 0,
         "an NTFS time past the signed range is no time (overflowed the shift to 1970; fuzzing)"},
        {join({extended_time(0x01, {7}), ntfs_times(kNtfsTicks)}), true, kSeconds, 123456700,
         "both: the finer NTFS time wins"},
    };
    for (const Case& c : cases) {
        ExtraFields f = parse(c.field);
        EXPECT_EQ(f.status, engine::kExtraOk) << c.why;
        EXPECT_EQ(f.has_mod_time, c.has) << c.why;
        // Without a time the contents of mod_time are left open, so only the flag is tested.
        if (!c.has) continue;
        EXPECT_EQ(f.mod_time.seconds, c.seconds) << c.why;
        EXPECT_EQ(f.mod_time.nanoseconds, c.nanos) << c.why;
    }
}

// ---- AES ------------------------------------------------------------------------------------

TEST(ExtraFieldsAes, VendorVersionStrengthAndRealMethod) {
    // The whole block has seven data bytes: version, two letters of vendor, strength and the
    // method that applies after decryption.
    auto aes = [](std::uint16_t version, std::string_view vendor, std::uint8_t strength, std::uint16_t method) {
        Bytes d;
        put16(d, version);
        put_text(d, vendor);
        d.push_back(strength);
        put16(d, method);
        return block(engine::kTagAes, d);
    };
    ExtraFields ae2 = parse(aes(2, "AE", 3, 8));
    ASSERT_TRUE(ae2.aes);
    EXPECT_EQ(ae2.aes_info.vendor_version, engine::kAesVendorAe2);
    EXPECT_EQ(ae2.aes_info.strength, 3);
    EXPECT_EQ(ae2.aes_info.real_method, 8);

    ExtraFields ae1 = parse(aes(1, "AE", 1, 0));
    ASSERT_TRUE(ae1.aes);
    EXPECT_EQ(ae1.aes_info.vendor_version, engine::kAesVendorAe1);
    EXPECT_EQ(ae1.aes_info.strength, 1);
    EXPECT_EQ(ae1.aes_info.real_method, 0);

    EXPECT_FALSE(parse(aes(2, "XY", 3, 8)).aes) << "another vendor's block";
    // The block's length is right for its five bytes, so the field as a whole is sound; only the
    // method is missing, and the block is then not taken at all.
    EXPECT_FALSE(parse(block(engine::kTagAes, {2, 0, 'A', 'E', 3})).aes) << "cut off";
}

// ---- damaged fields -------------------------------------------------------------------------

TEST(ExtraFieldsDamage, ABlockRunningPastTheEnd) {
    // The tail is a header with tag 1 and length 0x40, which promises 64 bytes where two follow.
    Bytes field = join({extended_time(0x01, {std::uint32_t(kSeconds)}), Bytes{0x01, 0x00, 0x40, 0x00, 1, 2}});
    ExtraFields f = parse(field, HeaderKind::central, {kMark});
    EXPECT_EQ(f.status, engine::kExtraMalformed);
    EXPECT_TRUE(f.has_mod_time) << "the blocks before the damage still count";
    EXPECT_FALSE(f.zip64);

    EXPECT_EQ(parse({0x55, 0x54, 0x00}).status, engine::kExtraOk)
        << "fewer than 4 bytes after the last block are padding";
}

// Every prefix of a field with every kind of block, each in a buffer of exactly its size, so
// that a read past the end shows under the sanitizer; a cut never makes up values.
TEST(ExtraFieldsDamage, EveryCutIsReadWithinTheField) {
    const std::string name = "n\x81.txt";
    // The blocks take 28, 36, 13, 16, 10 and 11 bytes, 114 in all, so the loop below tries 115
    // lengths, from the empty field to the whole one.
    Bytes full = join({
        block(engine::kTagZip64, u64s({1, 2, 3})),
        ntfs_times(kNtfsTicks),
        extended_time(0x03, {std::uint32_t(kSeconds), 5}),
        unicode_block(engine::kTagUnicodePath, 1, crc_of(name), "n\xC3\xBC.txt"),
        unicode_block(engine::kTagUnicodeComment, 1, crc_of(""), "c"),
        block(engine::kTagAes, {2, 0, 'A', 'E', 3, 8, 0}),
    });
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        Bytes prefix(full.begin(), full.begin() + std::ptrdiff_t(cut));
        ExtraFields f = parse(prefix, HeaderKind::central, {kMark, kMark, kMark}, name);
        // The status is not compared here, since it depends on where the cut falls: at 64 the
        // field ends cleanly after the NTFS block, at 70 inside the next one. What must hold at
        // each cut is that a value reported as present is the right one.
        if (f.unicode_name.present) {
            // Widened before the addition, so that the sum cannot wrap in a narrower type and pass
            // by accident.
            EXPECT_LE(std::size_t(f.unicode_name.offset) + f.unicode_name.length, cut);
            EXPECT_EQ(f.unicode_name.in(prefix), "n\xC3\xBC.txt") << "cut " << cut;
        }
        if (f.has_mod_time) {
            EXPECT_EQ(f.mod_time.seconds, kSeconds) << "cut " << cut;
        }
        if (f.aes) {
            EXPECT_EQ(f.aes_info.real_method, 8) << "cut " << cut;
        }
    }
    // The loop would also pass with a parser that finds nothing, so the whole field must yield
    // each kind of block.
    ExtraFields whole = parse(full, HeaderKind::central, {kMark, kMark, kMark}, name);
    EXPECT_EQ(whole.status, engine::kExtraOk);
    EXPECT_TRUE(whole.zip64 && whole.has_mod_time && whole.unicode_name.present &&
                whole.unicode_comment.present && whole.aes);
}

}  // namespace
