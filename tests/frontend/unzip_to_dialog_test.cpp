// The Unzip To chooser: the common save dialog with the "SELDIR" template and the hook that
// makes it pick a directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/app_state.h"
#include "frontend/startup.h"
#include "frontend/unzip_to.h"
#include "frontend/wide_text.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

TEST(CutToDirectory, KeepsTheDirectoryInFrontOfTheName) {
    struct Case {
        const char* path;
        const char* want;
        const char* why;
    } cases[] = {
        {"D:\\WORK\\dummy", "D:\\WORK", "a directory loses its trailing backslash"},
        {"D:\\dummy", "D:\\", "a root keeps it"},
        {"C:\\a\\b\\c\\dummy", "C:\\a\\b\\c", "only the last part goes"},
        {"\\\\server\\share\\dummy", "\\\\server\\share", "a network share"},
        {"dummy", "dummy", "no backslash: unchanged"},
        {"", "", "empty"},
    };
    for (const Case& c : cases) {
        char path[128];
        std::strcpy(path, c.path);
        frontend::cut_to_directory(path);
        EXPECT_STREQ(path, c.want) << c.why;
    }
}

class UnzipToTest : public harness::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        target_ = harness::make_temp_dir("unzip_to");
        CreateDirectoryA((target_ + "\\sub").c_str(), nullptr);
        start(harness::fixture("three.zip"));
        set_dir(target_);
    }
    void set_dir(const std::string& dir) {
        std::snprintf(frontend::work->unzip_to_dir, frontend::kPathSize, "%s", dir.c_str());
    }
    std::string dir() const { return frontend::work->unzip_to_dir; }

    // Opens Unzip To; in it, enters `subdir` (when given) by a double-click in the directory
    // list, ticks "Save as Default" when asked, and ends with `button`.
    void choose(const char* subdir, bool save_as_default, int button, const char* screenshot = nullptr) {
        std::wstring wide;
        if (subdir) wide = frontend::wide_from_utf8(subdir);
        choose(subdir ? wide.c_str() : nullptr, save_as_default, button, screenshot);
    }
    void choose(const wchar_t* subdir, bool save_as_default, int button, const char* screenshot) {
        bool came = dialogs_test::with_modal_dialog(
            "Unzip To", [] { SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::unzip_to, 0); },
            [&](HWND d) {
                shown_at_start_ = text_of(d, 1088);
                buffer_at_start_ = ansi_of(frontend::work->unzip_to_path);
                if (subdir) {
                    HWND list = GetDlgItem(d, 1121);
                    std::wstring item = std::wstring(L"[") + subdir + L"]";
                    LRESULT i = SendMessageW(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(item.c_str()));
                    if (i == LB_ERR) i = SendMessageW(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(subdir));
                    EXPECT_NE(i, LB_ERR) << "no " << frontend::utf8_from_wide(subdir) << " in the directory list";
                    SendMessageW(list, LB_SETCURSEL, WPARAM(i), 0);
                    SendMessageW(d, WM_COMMAND, MAKEWPARAM(1121, LBN_DBLCLK), LPARAM(list));
                    Sleep(100);
                    shown_after_entering_ = frontend::item_text_utf8(d, 1088, 260);
                }
                if (save_as_default) SendMessageA(GetDlgItem(d, 101), BM_CLICK, 0, 0);
                if (screenshot) harness::save_screenshot(d, screenshot);
                SendMessageA(GetDlgItem(d, button), BM_CLICK, 0, 0);
            });
        ASSERT_TRUE(came);
    }
    // The dialog's buffer as the ANSI dialog of old held it.
    static std::string ansi_of(const wchar_t* wide) {
        char ansi[260] = "";
        WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
        return ansi;
    }
    static std::string text_of(HWND dialog, int id) {
        char text[260] = "";
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }
    // In any letter case (the dialog shows folders in small letters), also beyond ASCII.
    static bool same_path(const std::string& a, const std::string& b) {
        return lstrcmpiW(frontend::wide_from_utf8(a).c_str(), frontend::wide_from_utf8(b).c_str()) == 0;
    }

    std::string target_;
    std::string shown_at_start_, buffer_at_start_, shown_after_entering_;
};

TEST_F(UnzipToTest, TheChosenDirectoryBecomesTheExtractionDirectory) {
    choose("sub", false, IDOK, "unzip_to_dialog");
    std::string want = target_ + "\\sub";
    EXPECT_TRUE(same_path(dir(), want)) << dir() << " for " << want;
    EXPECT_TRUE(same_path(shown_at_start_, target_)) << "it starts in the extraction directory";
    char caption[300];
    GetWindowTextA(frontend::main_window, caption, sizeof caption);
    EXPECT_NE(std::string(caption).find("  -  "), std::string::npos) << caption;
    EXPECT_TRUE(same_path(std::string(caption).substr(std::string(caption).rfind("  -  ") + 5), want))
        << caption;
    EXPECT_EQ(setting("DefaultUnzipToDir"), "<missing>") << "not ticked: nothing written";

    // Extraction then writes below it.
    dialogs_test::select_names({"alpha.txt", "docs/gamma.txt"});
    command(frontend::cmd::extract);
    harness::pump(100);
    EXPECT_EQ(harness::read_file(want + "\\alpha.txt"), "alpha line one\nalpha line two\n");
    EXPECT_EQ(harness::read_file(want + "\\docs\\gamma.txt"), "gamma\n");
}

TEST_F(UnzipToTest, SaveAsDefaultWritesTheKeyOnlyOnOk) {
    choose("sub", true, IDCANCEL);
    EXPECT_EQ(dir(), target_) << "Cancel changes nothing";
    EXPECT_EQ(setting("DefaultUnzipToDir"), "<missing>");

    choose("sub", true, IDOK);
    EXPECT_TRUE(same_path(dir(), target_ + "\\sub")) << dir();
    EXPECT_EQ(setting("DefaultUnzipToDir"), dir());
}

TEST_F(UnzipToTest, ARootKeepsItsBackslash) {
    set_dir("C:\\");
    choose(nullptr, false, IDOK);
    EXPECT_TRUE(same_path(dir(), "C:\\")) << dir();
}

TEST_F(UnzipToTest, WithoutAnExtractionDirectoryItStartsInTheCurrentOne) {
    set_dir("");
    SetCurrentDirectoryA(target_.c_str());
    choose(nullptr, false, IDCANCEL);
    EXPECT_EQ(buffer_at_start_, "dorvel\xFE\xFE.\xFD\xFC\xFB") << "only the dummy name";
    EXPECT_TRUE(same_path(shown_at_start_, target_)) << shown_at_start_;
    EXPECT_EQ(dir(), "");
}

// Folders named in scripts the ANSI code page lacks: chosen in the dialog, remembered in the
// settings file, read back at the next start, and extracted into.
TEST_F(UnzipToTest, AFolderOutsideTheAnsiCodePageIsChosenRememberedAndExtractedInto) {
    const std::wstring names[] = {L"\u65e5\u672c\u8a9e", L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"};
    const std::wstring target = frontend::wide_from_utf8(target_);
    for (const std::wstring& name : names) {
        SCOPED_TRACE(frontend::utf8_from_wide(name));
        const std::wstring folder = target + L"\\" + name;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        set_dir(target_);
        choose(name.c_str(), true, IDOK, nullptr);
        const std::string want = frontend::utf8_from_wide(folder);
        EXPECT_TRUE(same_path(shown_after_entering_, want)) << shown_after_entering_;
        EXPECT_EQ(dir(), want);
        EXPECT_EQ(harness::read_file(ini_).substr(0, 2), "\xFF\xFE") << "the file is UTF-16 now";
        EXPECT_EQ(setting("FirstUse"), "no") << "what stood in it reads as before";

        stop();
        start(harness::fixture("three.zip"));
        EXPECT_EQ(dir(), want) << "read back at the next start";
        dialogs_test::select_names({"alpha.txt"});
        command(frontend::cmd::extract);
        harness::pump(100);
        HANDLE f = CreateFileW((folder + L"\\alpha.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(f, INVALID_HANDLE_VALUE) << harness::status_text_utf8();
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    set_dir(target_);
    choose(static_cast<const wchar_t*>(nullptr), false, IDCANCEL, "unzip_to_unicode");  // both in the list
}

// A settings file holding only ANSI text is the file the program of old reads: a folder of the
// ANSI code page keeps it so, byte for byte as it was always written, and one written that way
// reads as the folder it names.
TEST_F(UnzipToTest, AFolderOfTheAnsiCodePageKeepsTheFileAsItWas) {
    const std::string cafe = "caf\xC3\xA9";  // UTF-8; E9 in the ANSI code page
    const std::wstring folder = frontend::wide_from_utf8(target_ + "\\" + cafe);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    choose(cafe.c_str(), true, IDOK);
    const std::string file = harness::read_file(ini_);
    EXPECT_NE(file.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(file.find("DefaultUnzipToDir=" + target_ + "\\caf\xE9\r\n"), std::string::npos) << file;

    stop();
    harness::write_file(ini_, "[Vespunar]\r\nFirstUse=no\r\nDefaultUnzipToDir=C:\\na\xEFve\r\n");
    start();
    EXPECT_EQ(dir(), "C:\\na\xC3\xAFve");
}

// The dialog cannot return a path longer than its 128-byte buffer. Where the platform reports
// that, the error box names its code; in no case does the buffer's content after the failure
// become the extraction directory.
TEST_F(UnzipToTest, ADirectoryTooLongForThePathBufferDoesNotBecomeTheExtractionDirectory) {
    std::string deep(100, 'd');
    ASSERT_TRUE(CreateDirectoryA((target_ + "\\" + deep).c_str(), nullptr));
    choose(deep.c_str(), false, IDOK);
    for (const harness::SeenDialog& box : answers_.seen())
        EXPECT_EQ(box.text, "Internal error: Cannot change directory. Common dialog error code is 0x3003.");
    EXPECT_EQ(dir(), target_);
}

// The dialog holds 128 UTF-16 units; the program's paths are 128 bytes of UTF-8, where an
// ideograph takes three. A folder that fits the one but not the other is refused, not cut.
TEST_F(UnzipToTest, AFolderWhoseUtf8DoesNotFitIsRefusedNotCut) {
    const std::wstring name(30, L'\u8a9e');
    ASSERT_LT(frontend::wide_from_utf8(target_).size() + 1 + name.size() + 13, 128u) << "fits the dialog";
    ASSERT_GT(target_.size() + 1 + 3 * name.size(), 127u) << "but not the program's path";
    ASSERT_TRUE(CreateDirectoryW((frontend::wide_from_utf8(target_) + L"\\" + name).c_str(), nullptr));
    answers_.expect({"Vespunar", IDOK});
    choose(name.c_str(), true, IDOK, nullptr);
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "Internal error: Cannot change directory. Common dialog error code is 0x3003.");
    EXPECT_EQ(dir(), target_);
    EXPECT_EQ(setting("DefaultUnzipToDir"), "<missing>");
}

}  // namespace
