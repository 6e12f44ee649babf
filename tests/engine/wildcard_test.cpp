// The whole pattern grammar in one table.
#include <gtest/gtest.h>

#include <string>

#include "engine/wildcard.h"

namespace {

// Checks the wildcard matcher against tables of pattern, name and expected result, in a byte form
// and a form for 32-bit characters. One table serves both: the first test passes its rows as they
// are, the second widens its ASCII rows and expects the same results. Characters that don't fit in
// a byte have their own table, and a last test gives the matcher a long name with many stars. The
// tables put the pattern first while the matcher takes the name first, so each call swaps the two.
struct WildCase {
    const char* pattern;
    const char* name;
    // 1 for a match, 0 for none; a malformed pattern also gives 0, so only the row's reason tells
    // the two apart.
    int want;
    const char* why;
};

// Ranges compare signed bytes and work in either order. In "[a-\xE0]" the ends are 97 and -32, so
// the set covers -32 to 97: 0x01 is inside, while "m" (109) is outside.
const WildCase kCases[] = {
    {"*.txt", "readme.txt", 1, "star before a suffix"},
    {"*.txt", ".txt", 1, "star matches an empty run"},
    {"*.txt", "readme.TXT", 0, "case matters"},
    {"program?.exe", "program1.exe", 1, "? takes one byte"},
    {"program?.exe", "program.exe", 0, "? needs a byte"},
    {"program?.exe", "program12.exe", 0, "? takes only one byte"},
    {"chapter[1-9].doc", "chapter5.doc", 1, "range"},
    {"chapter[1-9].doc", "chapter0.doc", 0, "below the range"},
    {"chapter[1-9].doc", "chapter10.doc", 0, "a set takes one byte"},
    {"chapter[9-1].doc", "chapter5.doc", 1, "a reversed range works the same"},
    {"chapter[9-1].doc", "chapter0.doc", 0, "reversed range, outside"},
    {"[!a]*", "b.txt", 1, "negative set with !"},
    {"[!a]*", "a.txt", 0, "negative set with ! holding the byte"},
    {"[^a]*", "b.txt", 1, "negative set with ^"},
    {"[^a]*", "a.txt", 0, "negative set with ^ holding the byte"},
    {"[]x", "]x", 0, "an empty set is malformed"},
    {"[]", "", 0, "an empty set against an empty name"},
    {"[\\]]", "]", 1, "a backslash in a set takes ] literally"},
    {"[\\-]", "-", 1, "a backslash in a set takes - literally"},
    {"[\\\\]", "\\", 1, "a backslash in a set takes a backslash literally"},
    {"a\\b", "a\\b", 1, "a backslash outside a set is ordinary"},
    {"abc*", "abc", 1, "one trailing star after the name's end"},
    {"abc**", "abc", 0, "two trailing stars after the name's end"},
    {"abc**", "abcd", 1, "two stars with a byte to match"},
    {"*", "", 1, "a lone star matches the empty name"},
    {"*", "any/thing.at all", 1, "a lone star matches everything"},
    {"", "", 1, "empty pattern, empty name"},
    {"", "a", 0, "empty pattern leaves the name over"},
    {"a", "", 0, "the name ends first"},
    {"data[1].txt", "data1.txt", 1, "a stored name read as a pattern"},
    {"data[1].txt", "data[1].txt", 0, "a stored name with brackets misses itself"},
    {"*?", "", 0, "? after a star needs a byte"},
    {"*?", "x", 1, "? after a star takes the last byte"},
    {"?*", "x", 1, "star after ? may be empty"},
    {"*[xy]", "abcy", 1, "a set after a star is tried at every position"},
    {"*[xy]", "abcz", 0, "a set after a star, no position fits"},
    {"a[b-", "ab", 0, "a range without its end is malformed"},
    {"a[b-]", "ab", 0, "a range ending at ] is malformed"},
    {"a[b", "ab", 0, "a set without ] is malformed"},
    {"a[bc", "ab", 0, "a matched set without ] is malformed"},
    {"[\xE0-\xEF]", "\xE5", 1, "a range of high bytes"},
    {"[a-\xE0]", "m", 0, "signed bytes: 0xE0 is below a, the range is E0..a"},
    {"[a-\xE0]", "\x01", 1, "signed bytes: 0x01 lies between 0xE0 and a"},
    {"*/*", "dir/file", 1, "a slash is an ordinary byte"},
    {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0,
     "many stars must give up quickly"},
};

TEST(Wildcard, Grammar) {
    for (const auto& c : kCases)
        EXPECT_EQ(engine::wildcard_match(c.name, c.pattern), c.want)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\": " << c.why;
}

bool ascii(const char* s) {
    // Without the cast, a signed char such as 0xE0 would be -32 and pass as ASCII. An empty string
    // counts as ASCII, so rows with an empty pattern or name stay in.
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return false;
    return true;
}

// Copies each byte into one character, which is right only for ASCII, where byte value and code
// point agree; callers must check with ascii() first.
std::u32string wide(const char* ascii) { return std::u32string(ascii, ascii + std::char_traits<char>::length(ascii)); }

TEST(Wildcard, CharactersFollowTheSameGrammarAsBytes) {
    for (const auto& c : kCases) {
        // "[a-\xE0]" against "m" shows why: 0 for signed bytes, but 1 for code points, where 109
        // lies between 97 and 224.
        if (!ascii(c.pattern) || !ascii(c.name))
            continue;  // the rows about signed high bytes are the byte form's own
        EXPECT_EQ(engine::wildcard_match(wide(c.name).c_str(), wide(c.pattern).c_str()), c.want)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\": " << c.why;
    }
}

TEST(Wildcard, CharactersBeyondOneByte) {
    struct Case {
        std::u32string pattern, name;
        int want;
        const char* why;
    } cases[] = {
        {U"?.txt", U"\u03b1.txt", 1, "? takes a whole Greek letter"},
        {U"??.txt", U"\U0001F600.txt", 0, "and a character beyond 16 bits is one too"},
        {U"[\u03b1-\u03c9]*", U"\u03bb\u03cc\u03b3\u03bf\u03c2", 1, "a range of Greek letters"},
        {U"[\u03c9-\u03b1]*", U"\u03bb", 1, "reversed"},
        {U"[\u03b1-\u03c9]*", U"abc", 0, "Latin letters lie below it"},
        {U"[!\u65e5]*", U"\u65e5\u672c", 0, "a negative set of one ideograph"},
        {U"*\u8a9e.txt", U"\u65e5\u672c\u8a9e.txt", 1, "a star before an ideograph"},
        {U"[a-\u00e0]", U"m", 1, "code points do not wrap like signed bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::wildcard_match(c.name.c_str(), c.pattern.c_str()), c.want) << c.why;
}

TEST(Wildcard, LongNameAgainstManyStarsEnds) {
    // The name holds enough letters for all hundred "*a" pairs, so the match can fail only at the
    // final "b". A matcher that retried every star's position would face a huge number of
    // combinations; no time limit is set here, so that would show as a hang.
    std::string name(259, 'a');
    std::string pattern;
    for (int i = 0; i < 100; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_EQ(engine::wildcard_match(name.c_str(), pattern.c_str()), 0);
}

}  // namespace
