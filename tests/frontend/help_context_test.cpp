// Context help: Shift+F1 and F1 on an open menu turn the next command into a help request,
// the dialogs' Help buttons, and the help document's topics.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"
#include "frontend/pattern_dialog.h"
#include "frontend/selection_runs.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

// Mode of each batch reported to record_batch. It lies outside the fixture because the observer is
// a plain function with no argument that could lead back to the test object. Empty means that no
// batch was reported since the last clear.
std::vector<int> batch_modes;
void record_batch(int mode, int, const char* const*) { batch_modes.push_back(mode); }

// Starts each test on the three-member archive with the observer installed and the focus in the
// listbox, so that key strokes reach the accelerators. An ASSERT that fails in SetUp keeps the
// test body from running.
class HelpTest : public harness::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start(harness::fixture("three.zip"));
        ASSERT_EQ(harness::listbox_lines().size(), 3u);
        // Cleared and hooked up after start(), so that batch_modes holds just what the test itself
        // sets off.
        batch_modes.clear();
        frontend::set_batch_observer_for_test(record_batch);
        dialogs_test::focus(frontend::member_listbox);
    }
    void TearDown() override {
        // The observer goes first, so that nothing done while the windows close is recorded.
        frontend::set_batch_observer_for_test(nullptr);
        AppTest::TearDown();
    }
    // Both checks are fatal, but an ASSERT in a helper leaves just the helper: the test goes on
    // after a failure here.
    void enter_help_mode_with_shift_f1() {
        dialogs_test::press(VK_F1, {VK_SHIFT});
        ASSERT_TRUE(frontend::in_help_mode());
        ASSERT_EQ(GetCursor(), frontend::help_cursor);
    }

    dialogs_test::HelpRecorder help_;
};

// Moves the mouse to the middle of `window` and clicks there, as the user would.
void mouse_click(HWND window, bool click = true) {
    RECT r;
    GetWindowRect(window, &r);
    int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        // Absolute mouse positions run from 0 to 65535 over the screen, whatever its size. On a
        // screen 800 wide, a window from 100 to 300 has its middle at 200, which gives 200 * 65535
        // / 799 = 16404.
        i.mi.dx = ((r.left + r.right) / 2) * 65535 / (cx - 1);
        i.mi.dy = ((r.top + r.bottom) / 2) * 65535 / (cy - 1);
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE;
    }
    // Just the first event moves the pointer; the two button events act where it then stands. With
    // click false SendInput takes that first event alone, which is enough to make the window under
    // the pointer set its cursor.
    in[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
    in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(click ? 3 : 1, in, sizeof in[0]);
    harness::pump(120);
}

// Follows one help request through: the pointer over a button without a click, the click that
// opens the topic, then the return to normal, shown by the cursor and by a click that does run the
// test.
TEST_F(HelpTest, ShiftF1ThenAClickOnTestOpensTopic124AndRunsNoTest) {
    enter_help_mode_with_shift_f1();
    mouse_click(frontend::buttons[0], false);
    EXPECT_EQ(GetCursor(), frontend::help_cursor) << "the help cursor also over a button";

    mouse_click(frontend::buttons[2]);  // Test
    // Comparing the whole vector also fails if the click asked for help twice.
    EXPECT_EQ(help_.contexts(), std::vector<DWORD>{124});
    EXPECT_EQ(dialogs_test::help_calls().back().owner, frontend::main_window);
    EXPECT_NE(dialogs_test::help_calls().back().url.find("VESPUNAR.HTM#c124"), std::string::npos);
    EXPECT_TRUE(batch_modes.empty()) << "the test ran";
    EXPECT_FALSE(frontend::in_help_mode());
    mouse_click(frontend::buttons[0], false);
    EXPECT_NE(GetCursor(), frontend::help_cursor) << "the cursor is back to normal";

    // Out of help mode the button works again.
    mouse_click(frontend::buttons[2]);
    // One entry in all: the click made in help mode left nothing behind, and this one ran mode 2.
    EXPECT_EQ(batch_modes, std::vector<int>{2});
}

// Sends each accelerator in help mode and expects its topic number. Status text and selection are
// noted beforehand and compared after the last case, because F2, F3, Delete and the others would
// change them if they acted.
TEST_F(HelpTest, KeysInHelpModeNameTheirTopicsInsteadOfActing) {
    struct Case {
        WORD key;
        std::vector<WORD> modifiers;
        DWORD context;
    } cases[] = {
        {VK_F2, {}, 120}, {VK_F3, {}, 138}, {VK_F4, {}, 131}, {VK_DELETE, {}, 139},
        {'X', {}, 122},   {'D', {}, 123},   {'S', {VK_SHIFT}, 125}, {VK_F1, {}, 106},
    };
    dialogs_test::press('S', {}, 150);  // something in the status window for Delete to clear
    std::string status = harness::status_text();
    int selected = int(SendMessageA(frontend::member_listbox, LB_GETSELCOUNT, 0, 0));
    for (const Case& c : cases) {
        // Each case is compared with a vector of one context, so the calls of the case before must
        // go.
        dialogs_test::help_calls().clear();
        enter_help_mode_with_shift_f1();
        dialogs_test::press(c.key, c.modifiers, 100);
        EXPECT_EQ(help_.contexts(), std::vector<DWORD>{c.context}) << "key " << c.key;
        EXPECT_FALSE(frontend::in_help_mode()) << "key " << c.key;
    }
    EXPECT_TRUE(batch_modes.empty());
    EXPECT_EQ(harness::status_text(), status);
    EXPECT_EQ(SendMessageA(frontend::member_listbox, LB_GETSELCOUNT, 0, 0), selected);
    EXPECT_EQ(frontend::pattern_dialog, nullptr);
}

// The clipboard is the witness here: emptied first, it gains text just when the copy command
// really runs. The status window is filled beforehand so that there is something to copy.
TEST_F(HelpTest, ACommandWithoutATopicShowsTheBoxAndHelpModeStaysUntilEscape) {
    dialogs_test::press('S', {}, 150);
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();

    enter_help_mode_with_shift_f1();
    // The answer has to be queued before the key is pressed, as the box is modal and would
    // otherwise wait with no one to close it.
    answers_.expect({"Help Example", IDOK, 0, "", "help_not_available"});
    dialogs_test::press('C', {VK_CONTROL}, 150);
    harness::pump(300);
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "Help not available for Help Menu item");
    EXPECT_TRUE(help_.contexts().empty());
    EXPECT_TRUE(frontend::in_help_mode());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT)) << "the copy ran";

    dialogs_test::focus(frontend::member_listbox);
    dialogs_test::press(VK_ESCAPE);
    EXPECT_FALSE(frontend::in_help_mode());
    // The same key now copies, which shows that it was help mode that held it back before.
    dialogs_test::press('C', {VK_CONTROL});
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
}

// F1 held down on a highlighted menu item: its topic, and the item is not carried out.
TEST_F(HelpTest, F1OnAnOpenMenuItemOpensItsTopicInsteadOfChoosingIt) {
    struct Case {
        char menu;
        int downs;  // from the first item of the popup
        DWORD context;
        const char* why;
    } cases[] = {
        {'O', 2, 142, "Translate LF to CR-LF, not toggled"},
        {'O', 3, 155, "DOS File Names, not toggled"},
        {'H', 2, 107, "About, which does not open"},
        {'F', 1, 147, "Unzip To, which does not open"},
    };
    std::string translate_before = setting("Translate");
    for (const Case& c : cases) {
        dialogs_test::help_calls().clear();
        dialogs_test::focus(frontend::member_listbox);
        // The second argument tells a release from a press: Alt goes down, the letter is struck,
        // and Alt comes up, which leaves the popup open for the Down keys.
        dialogs_test::key_event(VK_MENU, false);
        dialogs_test::key_event(WORD(c.menu), false);
        dialogs_test::key_event(WORD(c.menu), true);
        dialogs_test::key_event(VK_MENU, true);
        for (int i = 0; i < c.downs; ++i) {
            dialogs_test::key_event(VK_DOWN, false);
            dialogs_test::key_event(VK_DOWN, true);
        }
        // F1 stays down while the loop runs for 400 ms and is released after that, so the program
        // meets the key as held.
        dialogs_test::key_event(VK_F1, false);
        harness::pump(400);
        dialogs_test::key_event(VK_F1, true);
        harness::pump(100);
        EXPECT_EQ(help_.contexts(), std::vector<DWORD>{c.context}) << c.why;
        EXPECT_FALSE(frontend::in_help_mode()) << c.why;
    }
    // Checked both in memory and in the settings file, since a toggle would show in the two of
    // them.
    EXPECT_FALSE(frontend::option_on(frontend::option::translate_crlf));
    EXPECT_EQ(setting("Translate"), translate_before);
}

TEST_F(HelpTest, DialogHelpButtonsAndTheCommonDialogsNameTheirTopics) {
    // The Unzip To dialog asks its owner, the main window, through "commdlg_help".
    bool came = dialogs_test::with_modal_dialog(
        "Unzip To", [] { SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::unzip_to, 0); },
        [](HWND d) {
            // 1038 is the Help button of the common dialogs. The click is sent, so the help
            // request is over when it returns; the cancel is posted, so the dialog closes from its
            // own message loop.
            SendMessageA(GetDlgItem(d, 1038), BM_CLICK, 0, 0);
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        });
    ASSERT_TRUE(came);
    EXPECT_EQ(help_.contexts(), std::vector<DWORD>{147});
    EXPECT_EQ(dialogs_test::help_calls().back().owner, frontend::main_window);

    // Sound Options' own Help button, owned by the dialog.
    dialogs_test::help_calls().clear();
    // Kept outside the callback because the owner is compared after the dialog has gone; just the
    // handle's value is used then.
    HWND sound_dialog = nullptr;
    came = dialogs_test::with_modal_dialog(
        "Sound Options", [] { SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::sound_options, 0); },
        [&](HWND d) {
            sound_dialog = d;
            SendMessageA(GetDlgItem(d, 100), BM_CLICK, 0, 0);
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        });
    ASSERT_TRUE(came);
    EXPECT_EQ(help_.contexts(), std::vector<DWORD>{154});
    EXPECT_EQ(dialogs_test::help_calls().back().owner, sound_dialog);
}

TEST_F(HelpTest, IndexUsingHelpAndQuit) {
    dialogs_test::press(VK_F1);  // the accelerator: command 106
    frontend::help_using(frontend::main_window);
    ASSERT_EQ(dialogs_test::help_calls().size(), 2u);
    // A reference into the recorded calls, so it must not be used after stop(), which adds a call
    // and may move the elements.
    const std::string& index = dialogs_test::help_calls()[0].url;
    EXPECT_EQ(dialogs_test::help_calls()[0].command, UINT(HELP_INDEX));
    // rfind with position 0 looks at the very beginning alone, which makes this a test for a
    // prefix.
    EXPECT_EQ(index.rfind("file:///", 0), 0u) << index;
    EXPECT_EQ(index.find('#'), std::string::npos) << "the index is the document's beginning: " << index;
    EXPECT_EQ(index.find(' '), std::string::npos) << "blanks are escaped: " << index;
    EXPECT_EQ(dialogs_test::help_calls()[1].url, index + "#c148");

    stop();  // the main window is destroyed
    ASSERT_FALSE(dialogs_test::help_calls().empty());
    EXPECT_EQ(dialogs_test::help_calls().back().command, UINT(HELP_QUIT));
}

// Every context the program can ask for has its topic in the shipped document, once.
TEST(HelpDocument, HasATopicForEveryContextNumber) {
    // Under Wine drive Z: is the root of the Unix file system, so the source folder's path can be
    // put straight after it.
    std::string path = std::string("Z:") + VESPUNAR_SOURCE_DIR + "/frontend/help/VESPUNAR.HTM";
    for (char& c : path)
        if (c == '/') c = '\\';
    std::string html = harness::read_file(path);
    ASSERT_FALSE(html.empty()) << path;

    // A context may get into this list twice, once here and once through its command. That does no
    // harm, as the loop below counts topics in the document and not entries in the list.
    std::vector<DWORD> contexts = {101, 109, 131, 147, 154, 148};  // dialogs, using the help
    int commands_with_topics = 0;
    for (int command = 100; command <= 150; ++command)
        if (DWORD c = frontend::help_context_of_command(command)) {
            contexts.push_back(c);
            ++commands_with_topics;
        }
    EXPECT_EQ(frontend::help_context_of_command(119), 0u);
    EXPECT_EQ(frontend::help_context_of_command(143), 0u);
    EXPECT_GT(commands_with_topics, 0);
    for (DWORD c : contexts) {
        // The closing quote belongs to the search text: without it, c10 would also be found in
        // c101.
        std::string anchor = "id=\"c" + std::to_string(c) + "\"";
        std::size_t first = html.find(anchor);
        EXPECT_NE(first, std::string::npos) << "no topic " << c;
        // If the topic is missing, first is npos and first + 1 wraps to 0. The search then starts
        // over, finds nothing again, and just the check above fails.
        EXPECT_EQ(html.find(anchor, first + 1), std::string::npos) << "topic " << c << " twice";
    }
    // Every link inside the document leads to a topic that exists.
    std::regex link("href=\"#([^\"]+)\"");
    // The pattern asks for a # right after the opening quote, so links to other documents are
    // passed over.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it)
        EXPECT_NE(html.find("id=\"" + (*it)[1].str() + "\""), std::string::npos) << (*it)[1].str();
}

}  // namespace
