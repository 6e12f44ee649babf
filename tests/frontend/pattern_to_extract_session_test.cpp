// One session as a user would have it, with keys and dialogs only: an archive from the command
// line, two members chosen by pattern, a directory by Unzip To, Extract with the overwrite
// prompt answered by Rename, Display of a member, and a Test of the whole archive.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "frontend/app_state.h"
#include "frontend/pattern_dialog.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using dialogs_test::key_event;
using dialogs_test::press;

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class SessionTest : public harness::AppTest {};

TEST_F(SessionTest, PatternUnzipToExtractWithRenameDisplayAndTest) {
    std::string base = harness::make_temp_dir("session");
    std::string out = base + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    harness::write_file(out + "\\alpha.txt", "the user's own alpha\n");
    set_setting("DefaultUnzipToDir", base.c_str());

    start(harness::fixture("three.zip"));
    ASSERT_EQ(harness::listbox_lines().size(), 3u);
    dialogs_test::focus(frontend::member_listbox);

    // F4, a pattern, Enter, Escape.
    press(VK_F4, {}, 100);
    ASSERT_NE(frontend::pattern_dialog, nullptr);
    dialogs_test::focus(GetDlgItem(frontend::pattern_dialog, 101));
    dialogs_test::type_text("A*.TXT,b*");
    harness::save_screenshot(frontend::pattern_dialog, "session_pattern");
    press(VK_RETURN);
    press(VK_ESCAPE);
    ASSERT_EQ(frontend::pattern_dialog, nullptr);
    // Item 0 was selected at start already; the pattern added beta.txt.
    EXPECT_EQ(dialogs_test::selected_names(), (std::set<std::string>{"alpha.txt", "beta.txt"}));

    // File > Unzip To..., into "out".
    dialogs_test::focus(frontend::member_listbox);
    bool came = dialogs_test::with_modal_dialog(
        "Unzip To",
        [] {
            key_event(VK_MENU, false);
            key_event('F', false);
            key_event('F', true);
            key_event(VK_MENU, true);
            key_event('U', false);
            key_event('U', true);
            harness::pump(300);
        },
        [](HWND d) {
            HWND list = GetDlgItem(d, 1121);
            LRESULT i = SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("[out]"));
            EXPECT_NE(i, LB_ERR);
            SendMessageA(list, LB_SETCURSEL, WPARAM(i), 0);
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(1121, LBN_DBLCLK), LPARAM(list));
            Sleep(100);
            SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        });
    ASSERT_TRUE(came);
    EXPECT_EQ(lstrcmpiA(frontend::work->unzip_to_dir, out.c_str()), 0) << frontend::work->unzip_to_dir;

    // Extract: alpha.txt exists, so the prompt comes; Rename it to alpha-new.txt.
    answers_.expect({"Overwrite Existing File ?", 105, 0, "", "session_overwrite"});
    answers_.expect({"Rename File", 103, 102, "alpha-new.txt", "session_rename"});
    dialogs_test::focus(frontend::member_listbox);
    press('X', {}, 400);
    harness::pump(200);
    EXPECT_EQ(answers_.pending(), 0u);
    EXPECT_EQ(harness::read_file(out + "\\alpha.txt"), "the user's own alpha\n") << "left alone";
    EXPECT_EQ(harness::read_file(out + "\\alpha-new.txt"), "alpha line one\nalpha line two\n");
    std::string beta;
    for (int i = 0; i < 40; ++i) beta += "beta\n";
    EXPECT_EQ(harness::read_file(out + "\\beta.txt"), beta);
    EXPECT_FALSE(harness::file_exists(out + "\\docs")) << "not selected";

    // Display docs/gamma.txt alone: D.
    dialogs_test::select_names({"docs/gamma.txt"});
    press('D', {}, 200);
    std::string status = harness::status_text();
    EXPECT_NE(status.find("docs/gamma.txt"), std::string::npos) << status;
    EXPECT_NE(status.find("gamma\n"), std::string::npos) << "the member's text, as it is stored: " << status;

    // Test everything: F2, then T.
    press(VK_F2);
    press('T', {}, 300);
    status = harness::status_text();
    EXPECT_EQ(count_of(status, "  Testing: "), 3) << status;
    EXPECT_EQ(count_of(status, " OK\r\n"), 3) << status;
    EXPECT_EQ(status.find("error"), std::string::npos) << status;
    harness::save_screenshot(frontend::main_window, "session_main_window");
}

}  // namespace
