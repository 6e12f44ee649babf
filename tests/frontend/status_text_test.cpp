// The status text store: line counting, the 65,024-byte ceiling and its question, CR insertion,
// the OEM to ANSI conversion, the engine's formatted output and the clipboard copy.
#include <cstring>
#include <string>

#include <cstdarg>

#include "frontend/gui_host.h"
#include "frontend/app_state.h"
#include "frontend/status_text.h"
#include "frontend/status_window.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;

// Each test feeds the store and then checks the frontend globals for its length, capacity and line
// count, or the text read back through the harness. Raw bytes go in through append(), which leaves
// line ends alone, while the printf routes may put a CR before each LF. A test that fills the
// store has to queue the answer to the message box first, because the box comes up inside the
// append. The last test needs no running program and works on a local buffer.
std::string clipboard_text() {
    std::string text;
    if (!OpenClipboard(frontend::main_window)) return "<no clipboard>";
    HANDLE h = GetClipboardData(CF_TEXT);
    if (h) {
        // The text is copied before the unlock. The handle still belongs to the clipboard, so it
        // is not freed here. With no CF_TEXT on the clipboard the result is an empty string, which
        // differs from the marker for a clipboard that would not open.
        text = static_cast<const char*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

void append(const std::string& s) {
    // The length travels as 16 bits, so a string here must stay below 65,536 bytes; the longest
    // one used has 65,000.
    frontend::status_append(s.data(), std::uint16_t(s.size()), 1);
}

class StatusTextTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
};

TEST_F(StatusTextTest, LinesAreCountedAcrossAppends) {
    struct Case {
        std::vector<std::string> pieces;
        int lines;
        const char* why;
    };
    // In the first row "abc" already counts as one line, and "def\n" only completes it, so the
    // count stays 1 instead of going to 2.
    const Case cases[] = {
        {{"abc", "def\n"}, 1, "an open last line is continued"},
        {{"ab\ncd"}, 2, "a last line without LF counts"},
        {{"one\n", "two\n", "three"}, 3, "complete lines and an open one"},
        {{""}, 0, "nothing appended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The line count is a running total in a global, so each row has to start from an empty
        // store.
        frontend::status_clear();
        for (const std::string& p : c.pieces) append(p);
        EXPECT_EQ(frontend::status_lines, c.lines);
    }
    frontend::status_clear();
    append("abc");
    append("def\n");
    EXPECT_EQ(harness::status_text(), "abcdef\n");
    // Seven stored bytes go with a capacity of 512: the capacity is the room set aside, not the
    // length of the text.
    EXPECT_EQ(frontend::status_capacity, 512u);
}

TEST_F(StatusTextTest, EmptyAppendTellsTheWindowNothing) {
    append("text\n");
    frontend::status_view.top = 42;  // a scroll-to-end would move it
    append("");
    EXPECT_EQ(frontend::status_view.top, 42);
    EXPECT_EQ(frontend::status_length, 5u);
}

TEST_F(StatusTextTest, FullStoreIsClearedAfterTheQuestion) {
    // 65,000 bytes fit under the ceiling with 24 to spare, so the 100 that follow would make
    // 65,100 and force the question.
    const std::string big(65000, 'x');
    const std::string more(100, 'y');

    answers_.expect({"Note", IDOK});
    append(big);
    // 65,024 is 127 times 512, the smallest multiple of 512 that holds 65,000 bytes.
    EXPECT_EQ(frontend::status_capacity, 65024u);
    append(more);
    EXPECT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(harness::status_text(), more) << "OK: only the new text";

    frontend::status_clear();
    append(big);
    answers_.expect({"Note", IDCANCEL});
    append(more);
    EXPECT_EQ(frontend::status_length, 0u) << "Cancel: the store stays empty";
    EXPECT_EQ(frontend::status_cancelled, 1);
    frontend::gui_host().status_printf("dropped until the next operation\n");
    EXPECT_EQ(frontend::status_length, 0u);
    // The count is still two after the dropped message, so that message raised no box of its own.
    // The assertion also guards the index used next.
    ASSERT_EQ(answers_.seen().size(), 2u);
    EXPECT_EQ(answers_.seen()[1].text, "Clearing Status window to make room for more information.");

    // The next operation clears the flag: its messages show again.
    stop();
    start(harness::fixture("nocomment.zip"));
    // Setting the flag by hand stands for a cancelled question without filling the store again.
    frontend::status_cancelled = 1;
    command(frontend::cmd::select_all);
    command(frontend::cmd::test);
    EXPECT_NE(harness::status_text().find("Testing: one.txt"), std::string::npos)
        << harness::status_text();
}

TEST_F(StatusTextTest, CarriageReturnsGoInWhenTheyFitTheMessageBuffer) {
    struct Case {
        int lfs;
        bool with_cr;
        const char* why;
    };
    // The NUL counts too: 300 + 20 + 1 = 321 bytes are too many for 318, while 300 + 10 + 1 = 311
    // fit. It is all or nothing, so the first row gets no CR at all.
    const Case cases[] = {
        {20, false, "300 characters and 20 CRs do not fit 318 bytes"},
        {10, true, "300 characters and 10 CRs do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string text(300, 'm');
        // The LFs replace characters at 14, 29, 44 and so on, which keeps the length at 300. With
        // 20 of them the last falls on index 299, the end of the text; with 10 it falls on 149.
        for (int i = 0; i < c.lfs; ++i) text[size_t(i) * 15 + 14] = '\n';
        frontend::status_clear();
        frontend::gui_host().status_printf("%s", text.c_str());
        std::string stored = harness::status_text();
        EXPECT_EQ(stored.find('\r') != std::string::npos, c.with_cr);
        EXPECT_EQ(stored.size(), 300u + (c.with_cr ? size_t(c.lfs) : 0u));
        // Twenty LFs end the text and give 20 lines; ten leave an open line behind them and give
        // 11.
        EXPECT_EQ(frontend::status_lines, c.lfs + (text.back() == '\n' ? 0 : 1));
    }
}

TEST_F(StatusTextTest, LongMessagesAreKeptWhole) {
    std::string name(300, 'n');
    // The finished message has 29 + 300 + 3 = 332 bytes, more than the 318-byte buffer, so it must
    // arrive uncut and with its bare LF.
    frontend::gui_host().status_printf("error:  can't find zipfile [ %s ]\n", name.c_str());
    std::string stored = harness::status_text();
    EXPECT_EQ(stored, "error:  can't find zipfile [ " + name + " ]\n");
    frontend::status_clear();
    const std::string longer(400, 'p');
    frontend::gui_host().status_print_text((longer + "\n").c_str());
    EXPECT_EQ(harness::status_text(), longer + "\n") << "too long for its CR: bare LF";
}

TEST_F(StatusTextTest, OemTextIsStoredInTheAnsiSet) {
    // 0x82 is e acute in code page 437, 0xE9 in the ANSI set; 0xC4 a box-drawing line.
    append("caf\x82 \xC4\n");
    std::string stored = harness::status_text();
    // One byte stays one byte in this conversion, so seven go in and seven come out. The indexes
    // below rely on that.
    ASSERT_EQ(stored.size(), 7u);
    EXPECT_EQ(static_cast<unsigned char>(stored[3]), 0xE9);
    EXPECT_NE(static_cast<unsigned char>(stored[5]), 0xC4);
}

// A message naming a member flagged UTF-8 carries the name's UTF-8 bytes: they are shown as
// the characters they spell, not as two code-page 437 characters each.
TEST_F(StatusTextTest, MessagesAboutUtf8NamedMembersAreConvertedFromUtf8) {
    struct Row {
        bool utf8_member;
        const char* message;
        std::string want;
    };
    // In the last row 0x82 is a UTF-8 continuation byte with no lead byte before it. The flag
    // alone therefore does not decide: bytes that are not valid UTF-8 fall back to the OEM
    // conversion.
    const Row rows[] = {
        {true, "na\xC3\xAFve.txt:  x\n", "na\xEFve.txt:  x\r\n"},     // i diaeresis, 0xEF in ANSI
        {false, "caf\x82.txt:  x\n", "caf\xE9.txt:  x\r\n"},           // a DOS name stays OEM
        {true, "caf\x82.txt:  x\n", "caf\xE9.txt:  x\r\n"},            // not UTF-8: OEM as before
    };
    // What the host passes on when the run says the member's name is UTF-8 or not.
    auto message = [](bool name_utf8, const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        frontend::status_vprintf(format, args, name_utf8);
        va_end(args);
    };
    for (const Row& row : rows) {
        frontend::status_clear();
        message(row.utf8_member, "%s", row.message);
        EXPECT_EQ(harness::status_text(), row.want) << row.message;
    }
}

TEST_F(StatusTextTest, ClipboardGetsTheStoredText) {
    frontend::status_clear();
    frontend::status_copy_to_clipboard(frontend::main_window);
    EXPECT_EQ(clipboard_text(), "") << "an empty status text copies as an empty text";
    frontend::gui_host().status_printf("first %d\nsecond\n", 1);
    command(frontend::cmd::copy_status);
    // The CRs were put in when the short message was stored, and the copy carries them along.
    EXPECT_EQ(clipboard_text(), "first 1\r\nsecond\r\n");
}

TEST(ExpandLineEnds, RewritesInPlaceOnlyWhenEverythingFits) {
    char buf[8] = "a\nb\n";
    // The limit is the size passed in, not the size of the array. A refusal must leave the text as
    // it was, with no CR already inserted.
    EXPECT_FALSE(frontend::expand_line_ends(buf, 6)) << "4 + NUL + 2 CRs need 7 bytes";
    EXPECT_STREQ(buf, "a\nb\n");
    EXPECT_TRUE(frontend::expand_line_ends(buf, 7));
    EXPECT_STREQ(buf, "a\r\nb\r\n");
}

}  // namespace
