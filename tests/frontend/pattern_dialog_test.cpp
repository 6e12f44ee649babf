// The "Select Files by Pattern" dialog driven through the program's own message loop.
#include <windows.h>

#include <gtest/gtest.h>

#include "frontend/app_state.h"
#include "frontend/pattern_dialog.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using dialogs_test::selected_names;
using Names = std::set<std::string>;

// The names differ in letter case and share parts, so a loose match shows up: thread.c contains
// "read" but does not begin with it, and src/read.c begins with its folder. As a set, the names
// compare with a selection regardless of list order.
const Names kAll = {"ALPHA.TXT", "beta.txt", "Gamma.Txt", "readme", "README.md", "src/read.c",
                    "image.png", "thread.c"};

// Opens an archive holding the names in kAll and then the pattern dialog over it, so a test begins
// with the dialog open and its pattern empty. The window handles kept here are good only until the
// dialog is closed.
class PatternDialogTest : public harness::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        archive_ = dir_ + "\\names.zip";
        std::vector<std::pair<std::string, std::string>> members;
        for (const std::string& name : kAll) members.push_back({name, "data of " + name + "\n"});
        harness::write_file(archive_, dialogs_test::stored_zip(members));
        start(archive_);
        // The selections compared later mean something only if the list shows all the members, so
        // a short list stops the setup here.
        ASSERT_EQ(harness::listbox_lines().size(), kAll.size());
        command(frontend::cmd::select_pattern);
        harness::pump(50);
        // The dialog does not block the command that opens it; its window is found through this
        // global, which is null again once the dialog has closed.
        dialog_ = frontend::pattern_dialog;
        ASSERT_NE(dialog_, nullptr);
        edit_ = GetDlgItem(dialog_, 101);
    }

    // Types the pattern into the field and presses Select (1) or Deselect (105).
    void apply(const char* pattern, int button) {
        // The text has to go in before the click, because both buttons are disabled while the
        // field is empty.
        SetWindowTextA(edit_, pattern);
        SendMessageA(GetDlgItem(dialog_, button), BM_CLICK, 0, 0);
        harness::pump(20);
    }

    std::string archive_;
    HWND dialog_ = nullptr;
    HWND edit_ = nullptr;
};

// Runs a table of patterns against the same list, with the reason for the expected names printed
// on failure. In the first case read* takes readme and README.md but neither thread.c nor
// src/read.c, because a token has to match the whole name from its first character.
TEST_F(PatternDialogTest, SelectsEveryMemberMatchingAnyTokenInAnyLetterCase) {
    struct Case {
        const char* pattern;
        Names want;
        const char* why;
    } cases[] = {
        {"*.TXT, read*", {"ALPHA.TXT", "beta.txt", "Gamma.Txt", "readme", "README.md"},
         "a comma and a blank between tokens; both sides folded to lower case"},
        {"*.png\t,,thread.c", {"image.png", "thread.c"}, "a tab and a run of commas separate too"},
        {"  src/*  ", {"src/read.c"}, "blanks around the only token; the folder is part of the name"},
        {"?eadme", {"readme"}, "a whole-name match: README.md is longer"},
        {"[a-c]*", {"ALPHA.TXT", "beta.txt"}, "a range in lower case matches upper-case names"},
    };
    for (const Case& c : cases) {
        // Select only adds to the selection, so without this the matches of the previous pattern
        // would still be there.
        dialogs_test::select_none();
        apply(c.pattern, IDOK);
        EXPECT_EQ(selected_names(), c.want) << c.pattern << ": " << c.why;
    }
    // Select adds to what is selected; the Extract button follows the selection.
    EXPECT_TRUE(IsWindowEnabled(frontend::buttons[0]));
    harness::save_screenshot(dialog_, "pattern_dialog");
}

TEST_F(PatternDialogTest, DeselectTakesMatchesOutAndANoMatchLeavesTheSelection) {
    command(frontend::cmd::select_all);
    // Of the eight selected names, *.txt takes out ALPHA.TXT, beta.txt and Gamma.Txt whatever
    // their case, which leaves five.
    apply("*.txt", 105);
    EXPECT_EQ(selected_names(), (Names{"readme", "README.md", "src/read.c", "image.png", "thread.c"}));

    // The message box holds up the click inside apply() until it is answered, so its answer has to
    // be queued first.
    answers_.expect({"Vespunar", IDOK, 0, "", "pattern_no_match"});
    apply("*.zip,nothing", 105);
    EXPECT_EQ(selected_names(), (Names{"readme", "README.md", "src/read.c", "image.png", "thread.c"}));
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "No entry matches the pattern!");

    // The dialog stays open until Done.
    EXPECT_TRUE(IsWindow(dialog_));
    SendMessageA(GetDlgItem(dialog_, IDCANCEL), BM_CLICK, 0, 0);
    harness::pump(30);
    // The global has to be cleared along with the window, or it would hold the handle of a
    // destroyed dialog.
    EXPECT_EQ(frontend::pattern_dialog, nullptr);
    EXPECT_FALSE(IsWindow(dialog_));
}

TEST_F(PatternDialogTest, ButtonsFollowWhetherThereIsAPattern) {
    HWND select = GetDlgItem(dialog_, IDOK), deselect = GetDlgItem(dialog_, 105);
    EXPECT_FALSE(IsWindowEnabled(select));
    EXPECT_FALSE(IsWindowEnabled(deselect));

    // Typed keys go to the window with the focus, so the field has to have it before the first
    // character.
    dialogs_test::focus(edit_);
    dialogs_test::type_text("r");
    EXPECT_TRUE(IsWindowEnabled(select)) << "the first typed character";
    EXPECT_TRUE(IsWindowEnabled(deselect));
    dialogs_test::type_text("e*");
    EXPECT_TRUE(IsWindowEnabled(select));
    // The field holds "re*", so two presses leave "r" and the buttons must stay enabled; the third
    // press below empties it.
    for (int i = 0; i < 2; ++i) dialogs_test::press(VK_BACK);
    EXPECT_TRUE(IsWindowEnabled(select)) << "one character left";
    dialogs_test::press(VK_BACK);
    EXPECT_FALSE(IsWindowEnabled(select)) << "the last character deleted";
    EXPECT_FALSE(IsWindowEnabled(deselect));

    // A pasted pattern counts as much as a typed one.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Clipboard data has to be in movable memory. Eight bytes are enough for the five characters
    // of "*.txt" and the closing zero. Once SetClipboardData succeeds the system owns the block,
    // so it is not freed here.
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 8);
    lstrcpyA(static_cast<char*>(GlobalLock(text)), "*.txt");
    GlobalUnlock(text);
    SetClipboardData(CF_TEXT, text);
    CloseClipboard();
    SendMessageA(edit_, WM_PASTE, 0, 0);
    harness::pump(20);
    EXPECT_TRUE(IsWindowEnabled(select)) << "pasted into the empty field";
    // Selecting from 0 to -1 covers the whole text, and WM_CLEAR then deletes it without a key
    // press, so the buttons have to follow the text and not the keys.
    SendMessageA(edit_, EM_SETSEL, 0, -1);
    SendMessageA(edit_, WM_CLEAR, 0, 0);
    harness::pump(20);
    EXPECT_FALSE(IsWindowEnabled(select)) << "the whole text cleared at once";
}

TEST_F(PatternDialogTest, KeysTypedIntoThePatternNeverReachTheAccelerators) {
    // With a member selected, a key that slipped through to extract or test would have something
    // to work on and would leave a trace in the checks below.
    dialogs_test::select_names({"readme"});
    std::string status_before = harness::status_text();
    dialogs_test::focus(edit_);
    // X, D, T and S would extract, display, test and show the comment, F2 would select all,
    // Delete would clear the status window: here they edit the pattern.
    dialogs_test::type_text("xdts");
    // Left puts the caret before the final "s" and Delete removes it, so "xdts" becomes "xdt".
    // That shows both keys reached the field.
    dialogs_test::press(VK_LEFT);
    dialogs_test::press(VK_DELETE);
    dialogs_test::press(VK_F2);
    char typed[32] = "";
    GetWindowTextA(edit_, typed, sizeof typed);
    EXPECT_STREQ(typed, "xdt");
    EXPECT_EQ(harness::status_text(), status_before);
    EXPECT_EQ(selected_names(), Names{"readme"});
    EXPECT_FALSE(harness::file_exists(dir_ + "\\readme"));

    // Enter in the field is Select, Escape is Done.
    SetWindowTextA(edit_, "thread*");
    dialogs_test::press(VK_RETURN);
    EXPECT_EQ(selected_names(), (Names{"readme", "thread.c"}));
    dialogs_test::press(VK_ESCAPE);
    EXPECT_EQ(frontend::pattern_dialog, nullptr);
}

TEST_F(PatternDialogTest, OnlyOneDialogAtATimeAndItsHelpIsTopic131) {
    // Has to exist before the Help button is pressed, so that the call is recorded.
    dialogs_test::HelpRecorder help;
    // The dialog is already open, so the command has to keep that window and not replace it or add
    // another.
    command(frontend::cmd::select_pattern);
    harness::pump(20);
    EXPECT_EQ(frontend::pattern_dialog, dialog_);
    int dialogs = 0;
    // Walks the top-level windows to catch a second dialog that the global would not show. The
    // process id is compared as well, since another running program may have a window with the
    // same caption.
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char caption[64];
        GetWindowTextA(w, caption, sizeof caption);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId() && lstrcmpA(caption, "Select Files by Pattern") == 0) ++dialogs;
    }
    EXPECT_EQ(dialogs, 1);

    SendMessageA(GetDlgItem(dialog_, 104), BM_CLICK, 0, 0);
    harness::pump(20);
    ASSERT_EQ(help.contexts(), std::vector<DWORD>{131});
    // The help call has to name the dialog as its owner, not the main window.
    EXPECT_EQ(dialogs_test::help_calls()[0].owner, dialog_);
}

}  // namespace
