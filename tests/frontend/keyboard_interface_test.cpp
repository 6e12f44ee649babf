// The keyboard interface of the main window: Tab order over its six children, and the
// accelerators, sent as real key strokes through the program's message loop.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/pattern_dialog.h"
#include "frontend/selection_runs.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

// Filled by record_batch, which as a plain function cannot reach the fixture. Tests clear it right
// before the key they are interested in.
std::vector<int> batch_modes;
void record_batch(int mode, int, const char* const*) { batch_modes.push_back(mode); }

// Brings the program up on the three-member archive and sends extracted files to a fresh folder,
// so that the tests can read them back and delete them.
class KeyboardTest : public harness::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        out_ = harness::make_temp_dir("keys_out");
        start(harness::fixture("three.zip"));
        ASSERT_EQ(harness::listbox_lines().size(), 3u);
        // Written straight into the program's state once start() has returned, so that nothing
        // done at startup replaces it.
        std::snprintf(frontend::work->unzip_to_dir, frontend::kPathSize, "%s", out_.c_str());
        batch_modes.clear();
        frontend::set_batch_observer_for_test(record_batch);
    }
    void TearDown() override {
        frontend::set_batch_observer_for_test(nullptr);
        AppTest::TearDown();
    }
    // The table is indexed from the listbox's id, so 121 gives entry 0 and 126 entry 5. Ids
    // outside 121 to 126 are not for this helper.
    HWND child(int id) { return frontend::subclass_table[id - frontend::cmd::listbox].window; }

    std::string out_;
};

// Returns an empty string if the clipboard cannot be opened or holds no text. The handle stays the
// clipboard's property: the text is copied out before the clipboard is closed, and the handle is
// not freed.
std::string clipboard_text() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

// Each case disables or hides some children, puts the focus on one, presses Tab once and looks
// where the focus went.
TEST_F(KeyboardTest, TabAndShiftTabStepOverTheEnabledChildrenCyclically) {
    struct Case {
        const char* why;
        std::vector<int> disabled;
        int from;
        bool shift;
        int want;
        std::vector<int> hidden = {};
    } cases[] = {
        {"all enabled: the next one", {}, 121, false, 122},
        {"only Extract disabled: skipped", {122}, 121, false, 123},
        {"Shift+Tab from the listbox wraps to the status window", {}, 121, true, 126},
        {"Tab from the status window wraps to the listbox", {}, 126, false, 121},
        {"nothing selected: the three run buttons are skipped", {122, 123, 124}, 121, false, 125},
        {"Shift+Tab skips them too", {122, 123, 124}, 125, true, 121},
        {"every other child disabled: the focus stays", {122, 123, 124, 125, 126}, 121, false, 121},
        {"status window maximized: the hidden list and buttons are skipped", {}, 126, false, 126,
         {121, 122, 123, 124, 125}},
    };
    for (const Case& c : cases) {
        // Undoes the case before, so that the cases do not depend on their order.
        for (int id = 121; id <= 126; ++id) EnableWindow(child(id), TRUE);
        for (int id : c.disabled) EnableWindow(child(id), FALSE);
        // Hidden children stay enabled here, so being invisible is all that can make Tab pass them
        // over.
        for (int id : c.hidden) ShowWindow(child(id), SW_HIDE);
        dialogs_test::focus(child(c.from));
        ASSERT_EQ(dialogs_test::focused_id(), c.from) << c.why;
        if (c.shift)
            dialogs_test::press(VK_TAB, {VK_SHIFT});
        else
            dialogs_test::press(VK_TAB);
        EXPECT_EQ(dialogs_test::focused_id(), c.want) << c.why;
        // The focus is read before this line: showing the children again must not take part in the
        // result.
        for (int id : c.hidden) ShowWindow(child(id), SW_SHOW);
    }
    for (int id = 121; id <= 126; ++id) EnableWindow(child(id), TRUE);

    // A full round.
    dialogs_test::focus(child(121));
    std::vector<int> order;
    // Six steps for six children, so the last one has to come back to the listbox where the round
    // began.
    for (int i = 0; i < 6; ++i) {
        dialogs_test::press(VK_TAB);
        order.push_back(dialogs_test::focused_id());
    }
    EXPECT_EQ(order, (std::vector<int>{122, 123, 124, 125, 126, 121}));
}

// Modes are 0 for Extract, 1 for Display and 2 for Test. With one member selected, each key has to
// give exactly one batch.
TEST_F(KeyboardTest, LettersRunTheButtonsWhileTheListboxHasTheFocus) {
    struct Case {
        WORD key;
        std::vector<WORD> modifiers;
        int mode;  // the run's mode, -1: none
    } cases[] = {
        {'D', {}, 1}, {'T', {}, 2}, {'X', {}, 0}, {'T', {VK_SHIFT}, 2}, {'D', {VK_CONTROL}, 1},
        // Alt with the underlined letter presses the button; the menu bar must not take the
        // Alt for itself, or the next case's key would go to the menu.
        {'T', {VK_MENU}, 2}, {'X', {VK_MENU}, 0}, {'D', {VK_MENU}, 1}, {'T', {}, 2},
    };
    for (const Case& c : cases) {
        // X extracts the same member several times; a file left from the earlier round would bring
        // up the overwrite prompt, and the modal box would hold up the test.
        if (c.mode == 0) DeleteFileA((out_ + "\\alpha.txt").c_str());  // no file to replace
        dialogs_test::select_names({"alpha.txt"});
        dialogs_test::focus(frontend::member_listbox);
        batch_modes.clear();
        dialogs_test::press(c.key, c.modifiers, 150);
        EXPECT_EQ(batch_modes, std::vector<int>{c.mode}) << char(c.key) << " with " << c.modifiers.size()
                                                          << " modifiers";
        // The key did not move the listbox to another line.
        EXPECT_EQ(dialogs_test::selected_names(), std::set<std::string>{"alpha.txt"});
    }
    EXPECT_EQ(harness::read_file(out_ + "\\alpha.txt"), "alpha line one\nalpha line two\n");
    EXPECT_NE(harness::status_text().find("alpha line one"), std::string::npos) << "D displayed it";

    dialogs_test::focus(frontend::member_listbox);
    dialogs_test::press('S', {}, 150);
    EXPECT_NE(harness::status_text().find("The comment of three.zip"), std::string::npos);
    // Emptied so that the comment found after Alt+S cannot be the one that plain S wrote.
    SendMessageA(frontend::status_window, WM_COMMAND, frontend::cmd::clear_status, 0);
    dialogs_test::press('S', {VK_MENU}, 150);
    EXPECT_NE(harness::status_text().find("The comment of three.zip"), std::string::npos) << "Alt+S";

    // D with nothing selected runs Display on nothing.
    dialogs_test::select_none();
    // Compared afterwards, because a Display that ran would have written to the status window.
    std::string before = harness::status_text();
    batch_modes.clear();
    dialogs_test::press('D', {}, 150);
    EXPECT_TRUE(batch_modes.empty());
    EXPECT_EQ(harness::status_text(), before);
}

// The key is sent from within the callback, while the box is up and the program sits in its modal
// loop.
TEST_F(KeyboardTest, EscapeClosesTheAboutBox) {
    bool closed_by_escape = false;
    ASSERT_TRUE(dialogs_test::with_modal_dialog(
        "About Vespunar", [] { SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::about, 0); },
        [&](HWND d) {
            SetForegroundWindow(d);
            Sleep(50);
            dialogs_test::key_event(VK_ESCAPE, false);
            dialogs_test::key_event(VK_ESCAPE, true);
            // Up to 100 waits of 20 ms, two seconds in all, for the box to go.
            for (int i = 0; i < 100 && IsWindow(d); ++i) Sleep(20);
            closed_by_escape = !IsWindow(d);
            // If Escape did nothing, the box is closed through OK, so that the test fails instead
            // of hanging.
            if (!closed_by_escape) PostMessageA(d, WM_COMMAND, IDOK, 0);
        }));
    EXPECT_TRUE(closed_by_escape);
}

// The steps build on each other: F2 and F3 change the selection and with it the Extract button, S
// supplies the text that Ctrl+C copies, and Delete then clears it.
TEST_F(KeyboardTest, FunctionKeysDeleteAndCtrlC) {
    dialogs_test::focus(frontend::member_listbox);
    dialogs_test::press(VK_F2);
    EXPECT_EQ(SendMessageA(frontend::member_listbox, LB_GETSELCOUNT, 0, 0), 3);
    EXPECT_TRUE(IsWindowEnabled(frontend::buttons[0]));
    dialogs_test::press(VK_F3);
    EXPECT_EQ(SendMessageA(frontend::member_listbox, LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(frontend::buttons[0]));

    dialogs_test::press('S', {}, 150);
    std::string status = harness::status_text();
    ASSERT_NE(status.find("The comment of three.zip"), std::string::npos);
    dialogs_test::press('C', {VK_CONTROL});
    // The copy must be the whole status text, so it is compared for equality and not searched.
    EXPECT_EQ(clipboard_text(), status);
    dialogs_test::press(VK_DELETE, {}, 100);
    EXPECT_EQ(harness::status_text(), "");

    dialogs_test::press(VK_F4);
    EXPECT_NE(frontend::pattern_dialog, nullptr);
}

}  // namespace
