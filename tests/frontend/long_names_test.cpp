// Member names far longer than 259 bytes through the real windows: the listbox shows them whole,
// a selection hands each one back to the engine exactly (one longer than the batch's name area
// in a batch of its own), Extract writes them below paths beyond MAX_PATH, and the status
// text keeps every message that names them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/pattern_dialog.h"
#include "frontend/selection_runs.h"
#include "frontend/wide_text.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;

std::string utf8(const std::wstring& w) { return frontend::utf8_from_wide(w); }

// 12 folders of 30 Japanese letters, then a file: 390 UTF-16 units, 1,100 bytes of UTF-8.
std::wstring deep_japanese() {
    std::wstring path;
    for (int folder = 0; folder < 12; ++folder) {
        for (int i = 0; i < 30; ++i) path += wchar_t(0x3042 + (folder + i) % 80);
        path += L"/";
    }
    return path + L"end.txt";
}

// 1,500 bytes in folders of 100: longer than the 1,024-byte name area of a batch.
std::wstring long_ascii() {
    std::wstring path;
    for (int folder = 0; folder < 14; ++folder) path += std::wstring(99, wchar_t(L'a' + folder)) + L"/";
    return path + L"node_modules/x.js";
}

// The file's bytes, read through the extended form that a path this long needs.
std::string read_long(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = L"\\\\?\\" + folder + L"\\" + name;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    char data[256] = {};
    DWORD got = 0;
    ReadFile(f, data, sizeof data, &got, nullptr);
    CloseHandle(f);
    return std::string(data, got);
}

std::wstring item_text(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    std::wstring text(std::size_t(GetWindowTextLengthW(item)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(item, text.data(), int(text.size()))));
    return text;
}

std::vector<std::vector<std::string>> batches_seen;
void note_batch(int, int count, const char* const* names) {
    std::vector<std::string> batch;
    for (int i = 0; i < count; ++i) batch.push_back(names[i]);
    batches_seen.push_back(batch);
}

class LongNamesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        const std::string dir = harness::make_temp_dir("long_names");
        archive_ = dir + "\\long.zip";
        harness::write_file(archive_, dialogs_test::stored_zip({{"first.txt", "first\n"},
                                                                 {utf8(deep_japanese()), "deep\n"},
                                                                 {utf8(long_ascii()), "long\n"},
                                                                 {"last.txt", "last\n"}}));
    }
    std::string archive_;
};

TEST_F(LongNamesTest, TheListboxShowsEachNameWhole) {
    for (const char* format : {"short", "long"}) {
        SCOPED_TRACE(format);
        set_setting("Format", format);
        start(archive_);
        std::vector<std::wstring> lines = harness::listbox_lines_wide();
        ASSERT_EQ(lines.size(), 4u);
        const std::wstring names[] = {L"first.txt", deep_japanese(), long_ascii(), L"last.txt"};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_GE(lines[i].size(), names[i].size()) << i;
            EXPECT_TRUE(lines[i].substr(lines[i].size() - names[i].size()) == names[i]) << i;
        }
        stop();
    }
}

TEST_F(LongNamesTest, ThePatternDialogMatchesLongNamesWhole) {
    start(archive_);
    command(frontend::cmd::select_pattern);
    harness::pump(50);
    ASSERT_NE(frontend::pattern_dialog, nullptr);
    // Only the long ASCII name ends in .js, and its line is far longer than a short one.
    SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SetWindowTextA(GetDlgItem(frontend::pattern_dialog, 101), "*.js");
    SendMessageA(GetDlgItem(frontend::pattern_dialog, IDOK), BM_CLICK, 0, 0);
    harness::pump(20);
    std::vector<int> selected;
    for (int i = 0; i < 4; ++i)
        if (SendMessageW(frontend::member_listbox, LB_GETSEL, WPARAM(i), 0) > 0) selected.push_back(i);
    EXPECT_EQ(selected, std::vector<int>{2});
}

TEST_F(LongNamesTest, SelectedLongNamesAreExtractedUnderThemselves) {
    const std::wstring out = frontend::wide_from_utf8(harness::make_temp_dir("long_out"));
    start(archive_);
    lstrcpynA(frontend::work->unzip_to_dir, utf8(out).c_str(), frontend::kPathSize);
    SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SendMessageW(frontend::member_listbox, LB_SETSEL, TRUE, 1);
    SendMessageW(frontend::member_listbox, LB_SETSEL, TRUE, 2);
    batches_seen.clear();
    frontend::set_batch_observer_for_test(note_batch);
    command(frontend::cmd::extract);
    harness::pump();
    frontend::set_batch_observer_for_test(nullptr);

    // The long ASCII name alone is more than a batch's name area holds: it gets one of its own.
    EXPECT_EQ(batches_seen, (std::vector<std::vector<std::string>>{{utf8(deep_japanese())},
                                                                  {utf8(long_ascii())}}));
    EXPECT_EQ(read_long(out, deep_japanese()), "deep\n") << harness::status_text_utf8();
    EXPECT_EQ(read_long(out, long_ascii()), "long\n") << harness::status_text_utf8();
    EXPECT_EQ(read_long(out, L"first.txt"), "<missing>") << "only the selection";

    // Every progress line names its member whole, though it is longer than a message buffer.
    const std::string status = harness::status_text_utf8();
    EXPECT_NE(status.find(" Extracting: " + utf8(deep_japanese())), std::string::npos) << status;
    EXPECT_NE(status.find(" Extracting: " + utf8(long_ascii())), std::string::npos) << status;

    // Again: the prompt names the member whole, and its rename takes a long new name whole.
    const std::wstring renamed = deep_japanese() + L".renamed/" + std::wstring(150, L'\u30AB') + L".txt";
    SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SendMessageW(frontend::member_listbox, LB_SETSEL, TRUE, 1);
    std::wstring asked, edit;
    ASSERT_TRUE(dialogs_test::with_modal_dialog(
        "Overwrite Existing File ?", [&] { command(frontend::cmd::extract); },
        [&](HWND prompt) {
            asked = item_text(prompt, 101);
            dialogs_test::click(prompt, 105);
            HWND rename = nullptr;
            for (int i = 0; i < 300 && !rename; ++i, Sleep(10)) rename = dialogs_test::find_dialog("Rename File");
            ASSERT_NE(rename, nullptr);
            Sleep(100);
            edit = item_text(rename, 102);
            SetDlgItemTextW(rename, 102, renamed.c_str());
            dialogs_test::click(rename, 103);
        }));
    harness::pump();
    EXPECT_TRUE(asked == L"Replace " + deep_japanese() + L" ?");
    EXPECT_TRUE(edit == deep_japanese());
    EXPECT_EQ(read_long(out, renamed), "deep\n") << harness::status_text_utf8();
}

}  // namespace
