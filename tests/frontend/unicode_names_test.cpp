// Names outside the ANSI code page through the real windows: the listbox, the status window and
// its clipboard copy, the overwrite prompt and the rename dialog hold them in UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/dialogs.h"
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

std::string utf8(const std::wstring& w) { return frontend::utf8_from_wide(w); }

std::wstring clipboard_wide() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return text;
}

std::wstring item_text(HWND dialog, int id) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

class UnicodeNamesTest : public AppTest {};

TEST_F(UnicodeNamesTest, TheListboxHoldsEveryNameAsItself) {
    for (const char* format : {"short", "long"}) {
        SCOPED_TRACE(format);
        set_setting("Format", format);
        start(harness::fixture("unicode.zip"));
        std::vector<std::wstring> lines = harness::listbox_lines_wide();
        ASSERT_EQ(lines.size(), kNames.size());
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            ASSERT_GE(lines[i].size(), kNames[i].size());
            EXPECT_EQ(lines[i].substr(lines[i].size() - kNames[i].size()), kNames[i]) << i;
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
        EXPECT_EQ(std::string(data, got), utf8(name) + "\n") << "each member in its own file";
    }

    // Extracting the Greek member again finds its file, and the prompt names it.
    SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SendMessageW(frontend::member_listbox, LB_SETSEL, TRUE, 1);
    std::wstring label;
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
    EXPECT_EQ(clipboard_wide(), frontend::wide_from_utf8(status));

    // A displayed member's text is code page 437, whatever its name: 0x82 is e acute there.
    frontend::status_clear();
    frontend::status_append("caf\x82\r\n", 6, 1);
    EXPECT_EQ(harness::status_text_utf8(), "caf\xC3\xA9\r\n");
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
                for (int i = 0; i < 300 && !rename; ++i, Sleep(10))
                    rename = dialogs_test::find_dialog("Rename File");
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
        EXPECT_EQ(result, 105);
        EXPECT_EQ(std::string(name), utf8(c.typed)) << "the new name stays UTF-8";
    }
}

}  // namespace
