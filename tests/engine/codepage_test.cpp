// Code page 437 tables and the UTF-8 conversions used for member names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace {

std::string to_utf8(const std::string& oem, bool controls = false, std::size_t size = 1024) {
    std::string out(size, '\0');
    std::size_t n = platform::cp437_to_utf8(oem.c_str(), out.data(), size, controls);
    EXPECT_EQ(n, std::strlen(out.c_str()));
    out.resize(n);
    return out;
}

TEST(CodePage437, EveryByteRoundTripsThroughUtf8) {
    for (int b = 1; b < 256; ++b) {
        std::string one(1, char(b));
        std::string utf8 = to_utf8(one);
        char back[8];
        ASSERT_TRUE(platform::utf8_to_cp437(utf8.c_str(), back, sizeof back)) << b;
        EXPECT_EQ(std::string(back), one) << "byte " << b;
    }
}

TEST(CodePage437, KnownCharacters) {
    struct Case {
        unsigned char oem;
        const char* utf8;
        unsigned char ansi;
    };
    const Case cases[] = {
        {'A', "A", 'A'},
        {0x80, "\xC3\x87", 0xC7},      // C cedilla
        {0x81, "\xC3\xBC", 0xFC},      // u umlaut
        {0x9E, "\xE2\x82\xA7", 'P'},   // peseta sign: not in 1252
        {0x9F, "\xC6\x92", 0x83},      // f hook: in 1252 at 0x83
        {0xB3, "\xE2\x94\x82", '|'},   // box vertical
        {0xC4, "\xE2\x94\x80", '-'},   // box horizontal
        {0xC5, "\xE2\x94\xBC", '+'},   // box cross
        {0xE1, "\xC3\x9F", 0xDF},      // sharp s
        {0xE6, "\xC2\xB5", 0xB5},      // micro sign
        {0xFF, "\xC2\xA0", 0xA0},      // no-break space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(std::string(1, char(c.oem))), c.utf8) << int(c.oem);
        EXPECT_EQ(platform::cp437_to_1252(c.oem), c.ansi) << int(c.oem);
    }
    char text[] = "\x81" "ber";
    platform::oem_to_ansi_in_place(text);
    EXPECT_STREQ(text, "\xFC" "ber");
}

TEST(CodePage437, ControlBytesAsGlyphsOnRequest) {
    EXPECT_EQ(to_utf8("a\x1b" "b"), "a\x1b" "b");
    EXPECT_EQ(to_utf8("a\x1b" "b", true), "a\xE2\x86\x90" "b");  // left arrow
    EXPECT_EQ(to_utf8("\x7f", true), "\xE2\x8C\x82");           // house
}

TEST(CodePage437, OutputIsCutOnlyBetweenCharacters) {
    // Three 2-byte characters into 6 bytes: two fit with the NUL.
    EXPECT_EQ(to_utf8("\x81\x81\x81", false, 6), "\xC3\xBC\xC3\xBC");
    EXPECT_EQ(to_utf8("\x81", false, 2), "");
    EXPECT_EQ(to_utf8("abc", false, 1), "");
}

TEST(Utf8, SanitizeReplacesWhatIsNotUtf8) {
    struct Case {
        const char* in;
        bool controls;
        const char* out;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},
        {"a\xFF" "b", false, "a?b"},
        {"\xC0\xAF", false, "??"},          // overlong slash
        {"\xED\xA0\x80", false, "???"},     // a surrogate
        {"\xE2\x82", false, "??"},          // cut short
        {"\xF0\x9F\x98\x80", false, "\xF0\x9F\x98\x80"},
        {"x\x1b[0m", true, "x?[0m"},
        {"x\x1b[0m", false, "x\x1b[0m"},
    };
    for (const auto& c : cases) {
        char out[64];
        platform::utf8_sanitize(c.in, out, sizeof out, c.controls);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(Utf8, ToCodePage437RefusesWhatItCannotShow) {
    char out[16];
    EXPECT_TRUE(platform::utf8_to_cp437("\xC3\xBC" "ber", out, sizeof out));
    EXPECT_STREQ(out, "\x81" "ber");
    EXPECT_FALSE(platform::utf8_to_cp437("\xE2\x82\xAC", out, sizeof out)) << "euro sign";
    EXPECT_FALSE(platform::utf8_to_cp437("\xFF", out, sizeof out));
    EXPECT_FALSE(platform::utf8_to_cp437("abcd", out, 4)) << "does not fit";
}

// A name without the UTF-8 flag is taken as UTF-8 only when it is valid UTF-8 and holds a
// multi-byte sequence; every other name stays code page 437.
TEST(Utf8, ClassifyTellsUtf8FromCodePage437) {
    using platform::Utf8Kind;
    struct Case {
        std::string_view bytes;
        Utf8Kind want;
        const char* why;
    };
    const Case cases[] = {
        {"", Utf8Kind::ascii, "empty"},
        {"plain-1.0.txt", Utf8Kind::ascii, "ASCII is the same in both"},
        {"caf\xC3\xA9.txt", Utf8Kind::utf8, "two-byte sequence (as macOS writes names)"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", Utf8Kind::utf8, "three-byte sequences"},
        {"\xF0\x9F\x98\x80", Utf8Kind::utf8, "four-byte sequence (emoji)"},
        {"caf\x82.txt", Utf8Kind::invalid, "code page 437 e acute is a lone continuation byte"},
        {"\x84\x94\x81", Utf8Kind::invalid, "437 umlauts"},
        {"\xC3", Utf8Kind::invalid, "sequence cut by the end"},
        {"\xE6\x97", Utf8Kind::invalid, "three-byte sequence cut by the end"},
        {"\xC0\xAF", Utf8Kind::invalid, "overlong slash"},
        {"\xED\xA0\x80", Utf8Kind::invalid, "surrogate"},
        {"\xF4\x90\x80\x80", Utf8Kind::invalid, "above U+10FFFF"},
        {std::string_view("a\0\xC3\xA9", 4), Utf8Kind::utf8, "a NUL inside is only a byte"},
    };
    for (const Case& c : cases) {
        // An exact-size copy, so that a read past the end shows under the sanitizer.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(platform::classify_utf8({exact.data(), exact.size()}), c.want) << c.why;
    }
}

}  // namespace
