// Names outside the ANSI code page through the real windows: the listbox, the status window and
// its clipboard copy, the overwrite prompt and the rename dialog hold them in UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/dialogs.h"
#include "frontend/pattern_dialog.h"
#include "frontend/status_text.h"
#include "frontend/wide_text.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;

// The names of unicode.zip (make_fixtures.py), in its order.
const std::vector<std::wstring> kNames = {
    L"\u65e5\u672c\u8a9e.txt",                                  // Japanese
    L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt",    // Greek
    L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439.txt",          // Russian
    L"smile \U0001F600.txt",                                     // beyond 16 bits: a surrogate pair
};

// Each test starts the program on an archive or opens a prompt, then reads what the windows hold
// through wide calls and compares it with the UTF-16 names above. The program's own buffers and
// the status text are handled as UTF-8, so the two conversion helpers stand between them and the
// expected values. An index into kNames is also the line number in the listbox, so the order of
// the names matters. For modal dialogs one callback opens the dialog and a second one operates it.
std::string utf8(const std::wstring& w) { return frontend::utf8_from_wide(w); }

std::wstring clipboard_wide() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    // Windows makes CF_UNICODETEXT out of CF_TEXT when only the latter was placed. A copy made in
    // ANSI would thus still give a text here, but with the foreign letters lost, and the
    // comparison would show it.
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

std::wstring item_text(HWND dialog, int id) {
    // Room for 511 units and the NUL; a longer text comes back cut. The empty start value makes a
    // missing control read as an empty string.
    wchar_t text[512] = L"";
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

// There is no SetUp that starts the program, because the tests need different archives and some
// have to write a setting first.
class UnicodeNamesTest : public AppTest {};

TEST_F(UnicodeNamesTest, TheListboxHoldsEveryNameAsItself) {
    for (const char* format : {"short", "long"}) {
        SCOPED_TRACE(format);
        // The setting is written before start() so that the program comes up with this list
        // format.
        set_setting("Format", format);
        start(harness::fixture("unicode.zip"));
        std::vector<std::wstring> lines = harness::listbox_lines_wide();
        ASSERT_EQ(lines.size(), kNames.size());
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // The name closes the line in both formats, so only the tail is compared. A line
            // shorter than the name would make the subtraction wrap around and substr throw, hence
            // the assertion first.
            ASSERT_GE(lines[i].size(), kNames[i].size());
            EXPECT_EQ(lines[i].substr(lines[i].size() - kNames[i].size()), kNames[i]) << i;
            // A question mark is what a conversion to the ANSI code page usually leaves for a
            // letter it lacks.
            EXPECT_EQ(lines[i].find(L'?'), std::wstring::npos) << i;
        }
        if (std::string(format) == "long") harness::save_screenshot(frontend::main_window, "list_unicode");
        stop();
    }
}

TEST_F(UnicodeNamesTest, TheUnicodePathFieldGivesTheNamesToo) {
    start(harness::fixture("unicodepath.zip"));
    std::vector<std::wstring> lines = harness::listbox_lines_wide();
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_GE(lines[i].size(), kNames[i].size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - kNames[i].size()), kNames[i]) << i;
    }
}

TEST_F(UnicodeNamesTest, EachNameIsExtractedAsItselfAndAskedAboutByName) {
    const std::wstring out = frontend::wide_from_utf8(harness::make_temp_dir("names_out"));
    start(harness::fixture("unicode.zip"));
    // The extraction directory is a byte buffer holding UTF-8, and lstrcpynA cuts at its size and
    // still ends it with a NUL.
    lstrcpynA(frontend::work->unzip_to_dir, utf8(out).c_str(), frontend::kPathSize);
    command(frontend::cmd::select_all);
    command(frontend::cmd::extract);
    for (const std::wstring& name : kNames) {
        std::wstring path = out + L"\\" + name;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << utf8(name) << " was not made under its name\n"
                                           << harness::status_text_utf8();
        char data[64] = {};
        DWORD got = 0;
        ReadFile(f, data, sizeof data - 1, &got, nullptr);
        CloseHandle(f);
        // Every member contains its own name and an LF, so two members written to the same file,
        // or swapped, would be noticed.
        EXPECT_EQ(std::string(data, got), utf8(name) + "\n") << "each member in its own file";
    }

    // Extracting the Greek member again finds its file, and the prompt names it.
    SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SendMessageW(frontend::member_listbox, LB_SETSEL, TRUE, 1);
    std::wstring label;
    // The extract command does not return while the prompt is open; the second callback reads the
    // label and answers No, so the label is filled by the time this call ends.
    ASSERT_TRUE(dialogs_test::with_modal_dialog(
        "Overwrite Existing File ?", [&] { command(frontend::cmd::extract); },
        [&](HWND prompt) {
            label = item_text(prompt, 101);
            dialogs_test::click(prompt, 100);  // No
        }));
    EXPECT_EQ(label, L"Replace " + kNames[1] + L" ?");
}

TEST_F(UnicodeNamesTest, StatusTextAndItsCopyKeepTheNames) {
    start(harness::fixture("unicode.zip"));
    command(frontend::cmd::select_all);
    command(frontend::cmd::test);
    harness::pump();
    std::string status = harness::status_text_utf8();
    for (const std::wstring& name : kNames)
        EXPECT_NE(status.find("Testing: " + utf8(name)), std::string::npos) << utf8(name) << "\n" << status;
    command(frontend::cmd::copy_status);
    // The status text is compared as a whole, not name by name, so a lost CR or a cut end would
    // show as well.
    EXPECT_EQ(clipboard_wide(), frontend::wide_from_utf8(status));

    // A displayed member's text is code page 437, whatever its name: 0x82 is e acute there.
    frontend::status_clear();
    frontend::status_append("caf\x82\r\n", 6, 1);
    EXPECT_EQ(harness::status_text_utf8(), "caf\xC3\xA9\r\n");
}

// The pattern dialog matches the names the user sees, character by character.
TEST_F(UnicodeNamesTest, ThePatternDialogMatchesTheNamesAsShown) {
    start(harness::fixture("unicode.zip"));
    command(frontend::cmd::select_pattern);
    // The dialog is modeless: it gets a moment to come up, and then stays open and serves all the
    // patterns below.
    harness::pump(50);
    HWND dialog = frontend::pattern_dialog;
    ASSERT_NE(dialog, nullptr);
    // The emoji is one character but two UTF-16 units. "smile", the blank and the emoji make seven
    // characters, yet eight units, so a match by units would put that name in the row of eight
    // question marks beside the Greek one.
    struct Case {
        std::wstring pattern;
        std::set<int> want;  // lines of kNames
        const char* why;
    } cases[] = {
        {L"\u65e5*", {0}, "an ideograph before a star"},
        {L"????????.txt", {1}, "? is one Greek letter: the Greek name has eight"},
        {L"???????.txt", {2, 3}, "seven: the Russian name, and the one with the emoji"},
        {L"smile??.txt", {3}, "a character beyond 16 bits is one character too (a blank would split the pattern)"},
        {L"[\u0391-\u03a9]*", {1}, "a range of Greek capitals"},
        {L"*\u0439.TXT, \u65e5\u672c\u8a9e.txt", {0, 2}, "tokens, and A to Z folded beside other letters"},
    };
    for (const Case& c : cases) {
        // The selection is cleared before each pattern so that matches of the previous one cannot
        // be taken for its own.
        SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
        SetDlgItemTextW(dialog, 101, c.pattern.c_str());
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        harness::pump(20);
        std::set<int> selected;
        for (int i = 0; i < int(kNames.size()); ++i)
            if (SendMessageW(frontend::member_listbox, LB_GETSEL, WPARAM(i), 0) > 0) selected.insert(i);
        EXPECT_EQ(selected, c.want) << utf8(c.pattern) << ": " << c.why;
    }
    harness::save_screenshot(frontend::main_window, "pattern_unicode");

    // A letter outside A to Z keeps its case: a capital Greek pattern misses the small letters.
    answers_.expect({"Vespunar", IDOK});
    // The name begins with a capital epsilon but goes on with a small lambda, so this pattern
    // fails at its second letter.
    SetDlgItemTextW(dialog, 101, L"\u0395\u039b*");
    SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    harness::pump(20);
    // Exactly one box in all also means that none of the patterns in the table raised one.
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "No entry matches the pattern!");
}

// The comments of comments.zip (make_fixtures.py): UTF-8 ones beside one in code page 437.
TEST_F(UnicodeNamesTest, CommentsShowAsTheTextTheyAre) {
    set_setting("Format", "long");
    start(harness::fixture("comments.zip"));
    // In the long format the comments are in the status text once the archive is open; no command
    // is needed.
    const std::string listed = harness::status_text_utf8();
    const std::wstring member_comments[] = {
        L"\u03c3\u03c7\u03cc\u03bb\u03b9\u03bf",                  // its own bytes, valid UTF-8
        L"caf\u00e9 cr\u00e8me",                                    // code page 437 as ever
        L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \U0001F600",  // the Unicode Comment field
    };
    for (const std::wstring& c : member_comments)
        EXPECT_NE(listed.find(utf8(c) + "\r\n"), std::string::npos) << utf8(c) << " in\n" << listed;
    EXPECT_EQ(listed.find("stand-in"), std::string::npos) << "the field stands for the comment";

    // The listing is cleared away first, because the archive comment is then compared with the
    // whole status text.
    frontend::status_clear();
    command(frontend::cmd::show_comment);
    harness::pump(100);
    const std::wstring archive_comment =
        L"\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8\n\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac";
    // The LF inside the comment stays bare, and a CR LF stands at the end of the whole comment.
    EXPECT_EQ(harness::status_text_utf8(), utf8(archive_comment) + "\r\n");
    harness::save_screenshot(frontend::main_window, "comment_unicode");
}

TEST_F(UnicodeNamesTest, ThePromptShowsTheNameAndARenameKeepsWhatWasTyped) {
    start();
    struct Case {
        std::wstring stored;  // as the engine holds it: UTF-8 (flagged) here
        std::wstring typed;
    } cases[] = {
        {kNames[0], kNames[1]},
        {kNames[3], L"\u0416\u0443\u043a \U0001F41E.txt"},
    };
    for (const Case& c : cases) {
        // The buffer works both ways: it brings the stored name in and holds the typed one when
        // the dialog returns.
        char name[MAX_PATH];
        lstrcpynA(name, utf8(c.stored).c_str(), MAX_PATH);
        std::wstring label, rename_label, edit;
        int result = 0;
        ASSERT_TRUE(dialogs_test::with_modal_dialog(
            "Overwrite Existing File ?", [&] { result = frontend::ask_replace_dialog(name, true); },
            [&](HWND prompt) {
                label = item_text(prompt, 101);
                dialogs_test::click(prompt, 105);
                HWND rename = nullptr;
                // The rename dialog opens on top of the prompt and may take a while, so it is
                // looked for up to 300 times with 10 ms between, about three seconds.
                for (int i = 0; i < 300 && !rename; ++i, Sleep(10))
                    rename = dialogs_test::find_dialog("Rename File");
                // This assertion leaves only the callback, not the test, so the checks after the
                // dialog still run when it fails.
                ASSERT_NE(rename, nullptr);
                Sleep(100);
                rename_label = item_text(rename, 100);
                edit = item_text(rename, 102);
                SetDlgItemTextW(rename, 102, c.typed.c_str());
                dialogs_test::click(rename, 103);
            }));
        EXPECT_EQ(label, L"Replace " + c.stored + L" ?");
        EXPECT_EQ(rename_label, L"Rename " + c.stored);
        EXPECT_EQ(edit, c.stored);
        // The result is the prompt's rename button, 105, and not 103, the button that closed the
        // rename dialog.
        EXPECT_EQ(result, 105);
        EXPECT_EQ(std::string(name), utf8(c.typed)) << "the new name stays UTF-8";
    }
}

}  // namespace
