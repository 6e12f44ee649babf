// The overwrite prompt and its rename dialog: the end code of every answer, the name as shown,
// the rename's length limit, and a cancelled rename that leaves the prompt waiting.
#include <cstring>
#include <string>

#include "engine/host.h"
#include "frontend/app_state.h"
#include "frontend/dialogs.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using dialogs_test::find_dialog;
using dialogs_test::with_modal_dialog;

constexpr const char* kPrompt = "Overwrite Existing File ?";
constexpr const char* kRename = "Rename File";

std::string item_text(HWND dialog, int id) {
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Waits on the helper thread for a dialog to come (or, with `gone`, to go).
HWND wait_for(const char* caption, bool gone = false) {
    for (int i = 0; i < 300; ++i) {
        HWND d = find_dialog(caption);
        if (gone ? d == nullptr : d != nullptr) {
            Sleep(100);
            return d;
        }
        Sleep(10);
    }
    return nullptr;
}

class PromptTest : public harness::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
};

TEST_F(PromptTest, EachAnswerEndsThePromptWithItsNumber) {
    struct Case {
        int button;
        int result;
        bool overwrite_all;
    };
    const Case cases[] = {
        {IDOK, 100, false},  {IDCANCEL, 100, false}, {100, 100, false},
        {102, 102, false},   {103, 103, true},       {104, 104, false},
    };
    for (const Case& c : cases) {
        frontend::set_option_bit(frontend::option::overwrite_all, false);
        char name[260] = "docs\\alpha.txt";
        int result = -1;
        std::string shown;
        ASSERT_TRUE(with_modal_dialog(
            kPrompt, [&] { result = frontend::ask_replace_dialog(name); },
            [&](HWND d) {
                shown = item_text(d, 101);
                PostMessageA(d, WM_COMMAND, WPARAM(c.button), 0);
            }))
            << c.button;
        EXPECT_EQ(result, c.result) << c.button;
        EXPECT_EQ(frontend::option_on(frontend::option::overwrite_all), c.overwrite_all) << c.button;
        EXPECT_EQ(shown, "Replace docs\\alpha.txt ?");
        EXPECT_STREQ(name, "docs\\alpha.txt") << "only a rename changes the name";
    }
}

// The name is OEM (or UTF-8, by the member's flag) in the engine and ANSI on the screen; what
// is typed goes back in the name's own set, whole as far as the engine's name buffer holds it.
TEST_F(PromptTest, RenameShowsTheNameInAnsiAndStoresTheTypedNameInTheNamesOwnSet) {
    struct Case {
        bool utf8;
        const char* stored;  // e-acute as OEM 0x82 or as UTF-8 C3 A9
        std::string typed;   // ANSI
        std::string want;
    };
    const std::string long_name = std::string(85, 'n') + "\xE9.txt";  // 90 characters
    std::string two_byte_letters;  // 2,047 and a half of them fit 4,095 bytes
    for (int i = 0; i < 2047; ++i) two_byte_letters += "\xC3\xA9";
    const Case cases[] = {
        {false, "caf\x82.txt", long_name, std::string(85, 'n') + "\x82.txt"},
        {false, "caf\x82.txt", std::string(5000, 'n'), std::string(engine::kReplaceNameSize - 1, 'n')},
        {true, "caf\xC3\xA9.txt", std::string(3000, '\xE9'), two_byte_letters},
        {true, "caf\xC3\xA9.txt", "th\xE9.txt", "th\xC3\xA9.txt"},
        {false, "caf\x82.txt", "th\xE9.txt", "th\x82.txt"},
    };
    for (const Case& c : cases) {
        char name[engine::kReplaceNameSize];
        std::strcpy(name, c.stored);
        std::string label, edit;
        bool prompt_waited = false;
        int result = -1;
        ASSERT_TRUE(with_modal_dialog(
            kPrompt, [&] { result = frontend::ask_replace_dialog(name, c.utf8); },
            [&](HWND prompt) {
                PostMessageA(prompt, WM_COMMAND, 105, 0);
                HWND rename = wait_for(kRename);
                if (!rename) return;
                label = item_text(rename, 100);
                edit = item_text(rename, 102);
                prompt_waited = !IsWindowEnabled(prompt);
                SetDlgItemTextA(rename, 102, c.typed.c_str());
                PostMessageA(rename, WM_COMMAND, 103, 0);
            }));
        EXPECT_EQ(result, 105);
        EXPECT_EQ(label, "Rename caf\xE9.txt") << c.utf8;
        EXPECT_EQ(edit, "caf\xE9.txt") << c.utf8;
        EXPECT_TRUE(prompt_waited) << "the prompt takes no answer while the rename is up";
        EXPECT_EQ(std::string(name).size(), c.want.size()) << c.utf8;
        EXPECT_TRUE(std::string(name) == c.want) << c.utf8;
    }
}

// End to end: a member whose name is flagged UTF-8 is asked about under its own name.
TEST_F(PromptTest, AUtf8NamedMemberIsAskedAboutUnderItsName) {
    std::string zip = dialogs_test::stored_zip({{"caf\xC3\xA9.txt", "new\n"}});
    zip[7] = char(zip[7] | 0x08);  // flag bit 11 of the local header
    std::size_t central = zip.find("PK\1\2");
    zip[central + 9] = char(zip[central + 9] | 0x08);  // and of the central header
    const std::string out = harness::make_temp_dir("utf8");
    harness::write_file(out + "\\names.zip", zip);
    harness::write_file(out + "\\caf\xE9.txt", "old\n");
    stop();
    set_setting("DefaultUnzipToDir", out.c_str());
    start(out + "\\names.zip");
    answers_.expect({kPrompt, 100});
    command(frontend::cmd::select_all);
    command(frontend::cmd::extract);
    harness::pump(50);
    ASSERT_EQ(answers_.seen().size(), 1u) << harness::status_text();
    EXPECT_EQ(answers_.seen()[0].text, "Replace caf\xE9.txt ?");
    EXPECT_EQ(harness::read_file(out + "\\caf\xE9.txt"), "old\n");
}

// A member name is shown as it is: an "&" in it is no mnemonic that would vanish from the text.
TEST_F(PromptTest, AnAmpersandInTheNameIsShown) {
    char name[260] = "R&D.txt";
    bool prompt_plain = false, rename_plain = false;
    ASSERT_TRUE(with_modal_dialog(
        kPrompt, [&] { frontend::ask_replace_dialog(name); },
        [&](HWND prompt) {
            prompt_plain = (GetWindowLongA(GetDlgItem(prompt, 101), GWL_STYLE) & SS_NOPREFIX) != 0;
            PostMessageA(prompt, WM_COMMAND, 105, 0);
            if (HWND rename = wait_for(kRename)) {
                rename_plain = (GetWindowLongA(GetDlgItem(rename, 100), GWL_STYLE) & SS_NOPREFIX) != 0;
                harness::save_screenshot(rename, "rename_ampersand");
                PostMessageA(rename, WM_COMMAND, 104, 0);
                wait_for(kRename, true);
            }
            harness::save_screenshot(prompt, "overwrite_ampersand");
            PostMessageA(prompt, WM_COMMAND, 100, 0);
        }));
    EXPECT_TRUE(prompt_plain) << "\"Replace R&D.txt ?\"";
    EXPECT_TRUE(rename_plain) << "\"Rename R&D.txt\"";
}

TEST_F(PromptTest, ACancelledRenameLeavesThePromptWaitingForAnotherAnswer) {
    for (int cancel : {104, IDCANCEL}) {  // "&Cancel" and Escape
        char name[260] = "alpha.txt";
        int result = -1;
        bool prompt_stayed = false;
        ASSERT_TRUE(with_modal_dialog(
            kPrompt, [&] { result = frontend::ask_replace_dialog(name); },
            [&](HWND prompt) {
                PostMessageA(prompt, WM_COMMAND, 105, 0);
                HWND rename = wait_for(kRename);
                if (rename) {
                    SetDlgItemTextA(rename, 102, "other.txt");
                    PostMessageA(rename, WM_COMMAND, WPARAM(cancel), 0);
                    wait_for(kRename, true);
                }
                prompt_stayed = IsWindow(prompt) && IsWindowEnabled(prompt);
                PostMessageA(prompt, WM_COMMAND, 102, 0);
            }));
        EXPECT_TRUE(prompt_stayed) << cancel;
        EXPECT_EQ(result, 102) << cancel;
        EXPECT_STREQ(name, "alpha.txt") << "a cancelled rename changes nothing";
    }
}

}  // namespace
