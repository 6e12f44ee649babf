// Sound: the probe for wave output, the Sound Options dialog and the two players, with a
// stand-in for the multimedia library that records every play and its flags.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/sound_options.h"
#include "frontend/wide_text.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

constexpr UINT kDuringFlags = 0x13;  // SND_ASYNC | SND_NODEFAULT | SND_NOSTOP
constexpr UINT kAfterFlags = 0x11;   // SND_ASYNC | SND_NOSTOP

UINT wave_devices = 0;
std::vector<std::pair<std::string, UINT>> plays;
std::vector<UINT> beeps;

UINT WINAPI fake_get_num_devs() { return wave_devices; }
BOOL WINAPI fake_play(LPCSTR name, UINT flags) {
    plays.push_back({name ? name : "", flags});
    return TRUE;
}
BOOL WINAPI fake_beep(UINT type) {
    beeps.push_back(type);
    return TRUE;
}

std::vector<UINT> play_flags() {
    std::vector<UINT> flags;
    for (const auto& p : plays) flags.push_back(p.second);
    return flags;
}

class SoundTest : public harness::AppTest {
protected:
    // Starts the program with this many wave devices in the stand-in library.
    void start_with_devices(UINT devices, const std::string& archive = harness::fixture("three.zip")) {
        wave_devices = devices;
        frontend::set_sound_library_for_test(fake_get_num_devs, fake_play);
        frontend::set_beep_for_test(fake_beep);
        plays.clear();
        beeps.clear();
        start(archive);
        ASSERT_FALSE(harness::listbox_lines().empty());
    }
    void TearDown() override {
        AppTest::TearDown();
        frontend::set_sound_library_for_test(nullptr, nullptr);
        frontend::set_beep_for_test(nullptr);
    }
    // Opens Sound Options and runs `drive` in it (on a helper thread); `drive` must close it.
    void in_dialog(const std::function<void(HWND)>& drive) {
        ASSERT_TRUE(dialogs_test::with_modal_dialog(
            "Sound Options",
            [] { SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::sound_options, 0); }, drive));
    }
    static std::string edit_text(HWND d) {
        char text[256] = "";
        GetDlgItemTextA(d, 106, text, sizeof text);
        return text;
    }
    static std::vector<int> enabled_controls(HWND d) {
        std::vector<int> ids;
        for (int id = 101; id <= 108; ++id)
            if (IsWindowEnabled(GetDlgItem(d, id))) ids.push_back(id);
        return ids;
    }
};

TEST_F(SoundTest, AStoredOptionNeedingWaveOutputReadsAsNoSoundWithoutIt) {
    start_with_devices(0);
    struct Case {
        const char* stored;
        UINT devices;
        int want;
    } cases[] = {
        {"PlayAfter", 0, 101}, {"PlayDuring", 0, 101}, {"PlayAfter", 1, 104}, {"playduring", 1, 103},
        {"BEEP", 0, 102},      {"none", 1, 101},       {"loud", 1, 101},      {nullptr, 1, 101},
    };
    for (const Case& c : cases) {
        set_setting("SoundOption", c.stored);
        wave_devices = c.devices;
        frontend::set_sound_library_for_test(fake_get_num_devs, fake_play);
        frontend::read_sound_settings();
        EXPECT_EQ(frontend::sound_option, c.want) << (c.stored ? c.stored : "(missing)") << " with "
                                                  << c.devices << " devices";
    }
    EXPECT_STREQ(frontend::work->sound_file, "VESPUNAR.WAV") << "the default name";
}

TEST_F(SoundTest, WithoutWaveOutputOnlyNoSoundAndBeepCanBeChosen) {
    set_setting("SoundName", "chime.wav");
    start_with_devices(0);
    in_dialog([](HWND d) {
        harness::save_screenshot(d, "sound_options_no_wave");
        EXPECT_EQ(enabled_controls(d), (std::vector<int>{101, 102}));
        EXPECT_EQ(edit_text(d), "");
        EXPECT_EQ(IsDlgButtonChecked(d, 101), BST_CHECKED);
        SendMessageA(GetDlgItem(d, 102), BM_CLICK, 0, 0);
        SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(frontend::sound_option, 102);
    EXPECT_EQ(setting("SoundOption"), "beep");
    EXPECT_EQ(setting("SoundName"), "chime.wav") << "the name the dialog could not show is kept";
}

TEST_F(SoundTest, EveryChoiceLabelFitsItsButton) {
    start_with_devices(1);
    in_dialog([](HWND d) {
        harness::save_screenshot(d, "sound_options");
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0));
        for (int id = 101; id <= 104; ++id) {
            HWND button = GetDlgItem(d, id);
            char text[64];
            GetWindowTextA(button, text, sizeof text);
            std::string shown;
            for (const char* p = text; *p; ++p)
                if (*p != '&') shown += *p;
            HDC dc = GetDC(button);
            HGDIOBJ old = SelectObject(dc, font);
            SIZE size;
            GetTextExtentPoint32A(dc, shown.c_str(), int(shown.size()), &size);
            SelectObject(dc, old);
            ReleaseDC(button, dc);
            RECT r;
            GetClientRect(button, &r);
            // The round button, the gap after it, then the words, with two characters to
            // spare: the dialog font is a substitute whose width differs from system to system,
            // and a label that only just fits here is cut off on the next one.
            TEXTMETRICA tm;
            HDC mdc = GetDC(button);
            HGDIOBJ mold = SelectObject(mdc, font);
            GetTextMetricsA(mdc, &tm);
            SelectObject(mdc, mold);
            ReleaseDC(button, mdc);
            int room = r.right - GetSystemMetrics(SM_CXMENUCHECK) - 4 - 2 * tm.tmAveCharWidth;
            EXPECT_LE(size.cx, room) << shown << " is cut off";
        }
        SendMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
    });
}

TEST_F(SoundTest, TheRealLibraryIsProbedOnceAndTheDialogFollowsItsAnswer) {
    start_with_devices(0);
    frontend::set_sound_library_for_test(nullptr, nullptr);
    bool available = frontend::wave_output_available();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frontend::wave_output_available(), available);
    in_dialog([&](HWND d) {
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, 103)) != 0, available);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, 104)) != 0, available);
        SendMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(frontend::sound_library_load_count(), 1);
    // No error box came up (the harness fails the test on an unanswered dialog).
}

TEST_F(SoundTest, OkWritesTheOptionAndTheNameAndPlayUsesTheField) {
    set_setting("SoundName", "old.wav");
    start_with_devices(1);
    in_dialog([](HWND d) {
        harness::save_screenshot(d, "sound_options");
        EXPECT_EQ(enabled_controls(d), (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108}));
        EXPECT_EQ(edit_text(d), "old.wav");
        SendMessageA(GetDlgItem(d, 104), BM_CLICK, 0, 0);
        SetDlgItemTextA(d, 106, "C:\\sounds\\chime.wav");
        SendMessageA(GetDlgItem(d, 108), BM_CLICK, 0, 0);  // Play
        EXPECT_EQ(IsDlgButtonChecked(d, 104), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 101), BST_UNCHECKED);
        SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0], (std::pair<std::string, UINT>{"C:\\sounds\\chime.wav", kAfterFlags}));
    EXPECT_EQ(frontend::sound_option, 104);
    EXPECT_EQ(setting("SoundOption"), "PlayAfter");
    EXPECT_EQ(setting("SoundName"), "C:\\sounds\\chime.wav");
}

// The wave-file browser's Help button asks its owner, Sound Options, through "commdlg_help".
TEST_F(SoundTest, HelpAskedForByTheWaveFileBrowserOpensTheSoundTopic) {
    start_with_devices(1);
    dialogs_test::HelpRecorder help;
    HWND sound = nullptr;
    in_dialog([&](HWND d) {
        sound = d;
        SendMessageA(d, RegisterWindowMessageA(HELPMSGSTRINGA), 0, 0);
        SendMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(help.contexts(), std::vector<DWORD>{154});
    ASSERT_EQ(dialogs_test::help_calls().size(), 1u);
    EXPECT_EQ(dialogs_test::help_calls()[0].owner, sound);
}

TEST_F(SoundTest, CancelDropsWhatPlayAndBrowsePutIntoTheName) {
    std::string wav = dir_ + "\\found.wav";
    harness::write_file(wav, "RIFF");
    set_setting("SoundName", "old.wav");
    set_setting("SoundOption", "beep");
    start_with_devices(1);
    in_dialog([&](HWND d) {
        SendMessageA(GetDlgItem(d, 103), BM_CLICK, 0, 0);
        SetDlgItemTextA(d, 106, "new.wav");
        SendMessageA(GetDlgItem(d, 108), BM_CLICK, 0, 0);
        // Browse opens its own dialog; choose the file there.
        PostMessageA(GetDlgItem(d, 105), BM_CLICK, 0, 0);
        HWND browse = nullptr;
        for (int i = 0; i < 200 && !browse; ++i, Sleep(10)) browse = dialogs_test::find_dialog("Browse Sound Files");
        EXPECT_NE(browse, nullptr);
        if (browse) {
            Sleep(200);
            harness::save_screenshot(browse, "sound_browse");
            SetDlgItemTextA(browse, 1148, wav.c_str());  // the file name field
            SetDlgItemTextA(browse, 1152, wav.c_str());
            PostMessageA(browse, WM_COMMAND, IDOK, 0);
            // On a loaded machine the browser may take a while to go and hand its file over.
            for (int i = 0; i < 500 && (IsWindow(browse) || lstrcmpiA(edit_text(d).c_str(), wav.c_str()) != 0); ++i)
                Sleep(10);
            EXPECT_EQ(lstrcmpiA(edit_text(d).c_str(), wav.c_str()), 0) << edit_text(d);
        }
        SendMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_STREQ(frontend::work->sound_file, "old.wav");
    EXPECT_EQ(frontend::sound_option, 102);
    EXPECT_EQ(setting("SoundOption"), "beep");
    EXPECT_EQ(setting("SoundName"), "old.wav");
}

// A wave file in a folder whose name the ANSI code page lacks (Japanese on a Western system):
// chosen in the browser, shown, played and saved under its own name, and read back.
TEST_F(SoundTest, AWaveInAFolderNamedOutsideTheAnsiCodePageIsChosenPlayedAndKept) {
    const std::wstring folder = std::wstring(dir_.begin(), dir_.end()) + L"\\\u97F3\u697D";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring wav = folder + L"\\chime.wav";
    HANDLE f = CreateFileW(wav.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, "RIFF", 4, &written, nullptr);
    CloseHandle(f);
    const std::string wav_utf8 = frontend::utf8_from_wide(wav);
    auto field = [](HWND d) {
        wchar_t text[512] = L"";
        GetDlgItemTextW(d, 106, text, 512);
        return std::wstring(text);
    };
    start_with_devices(1);
    in_dialog([&](HWND d) {
        SendMessageA(GetDlgItem(d, 104), BM_CLICK, 0, 0);
        PostMessageA(GetDlgItem(d, 105), BM_CLICK, 0, 0);
        HWND browse = nullptr;
        for (int i = 0; i < 200 && !browse; ++i, Sleep(10)) browse = dialogs_test::find_dialog("Browse Sound Files");
        EXPECT_NE(browse, nullptr);
        if (browse) {
            Sleep(200);
            SetDlgItemTextW(browse, 1148, wav.c_str());
            SetDlgItemTextW(browse, 1152, wav.c_str());
            PostMessageA(browse, WM_COMMAND, IDOK, 0);
            for (int i = 0; i < 500 && (IsWindow(browse) || field(d) != wav); ++i) Sleep(10);
            EXPECT_TRUE(field(d) == wav) << "the name field shows the file as it is named";
        }
        SendMessageA(GetDlgItem(d, 108), BM_CLICK, 0, 0);  // Play
        SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].first, wav_utf8);
    EXPECT_EQ(harness::read_file(ini_).substr(0, 2), "\xFF\xFE") << "saved as other such values are";

    stop();
    start_with_devices(1);
    EXPECT_EQ(frontend::work->sound_file, wav_utf8) << "read back whole";
    frontend::sound_option = 104;
    frontend::play_after_sound();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].first, wav_utf8);
}

// A name saved in the ANSI code page before reads back as the same characters.
TEST_F(SoundTest, ANameSavedInTheAnsiCodePageReadsBack) {
    set_setting("SoundName", "C:\\sons\\caf\xE9.wav");
    start_with_devices(1);
    EXPECT_STREQ(frontend::work->sound_file, "C:\\sons\\caf\xC3\xA9.wav");
    in_dialog([](HWND d) {
        EXPECT_EQ(edit_text(d), "C:\\sons\\caf\xE9.wav");
        SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(setting("SoundName"), "C:\\sons\\caf\xE9.wav") << "written back as it was";
    EXPECT_NE(harness::read_file(ini_).substr(0, 2), "\xFF\xFE");
}

TEST_F(SoundTest, DuringPlaysForEachMemberAndAfterOncePerOperation) {
    start_with_devices(1);
    struct Case {
        int option;
        int command;
        std::vector<UINT> want_plays;
        std::vector<UINT> want_beeps;
        const char* why;
    } cases[] = {
        {103, frontend::cmd::test, {kDuringFlags, kDuringFlags, kDuringFlags}, {}, "during: one per member"},
        {104, frontend::cmd::test, {kAfterFlags}, {}, "afterward: once for the test of three"},
        {104, frontend::cmd::display, {kAfterFlags}, {}, "afterward: once for a display"},
        {104, frontend::cmd::show_comment, {kAfterFlags}, {}, "afterward: also after the comment"},
        {102, frontend::cmd::test, {}, {1}, "the beep, once"},
        {102, frontend::cmd::show_comment, {}, {1}, "the beep after the comment"},
        {101, frontend::cmd::test, {}, {}, "no sound"},
    };
    for (const Case& c : cases) {
        frontend::sound_option = std::int16_t(c.option);
        command(frontend::cmd::select_all);
        plays.clear();
        beeps.clear();
        command(c.command);
        harness::pump(50);
        EXPECT_EQ(play_flags(), c.want_plays) << c.why;
        EXPECT_EQ(beeps, c.want_beeps) << c.why;
    }
}

TEST_F(SoundTest, TheBeepAlsoComesAfterAFailedTest) {
    std::string damaged = dialogs_test::stored_zip({{"good.txt", "good\n"}, {"bad.txt", "these bytes\n"}});
    damaged[damaged.find("these bytes")] = 'T';  // the recorded CRC-32 no longer fits
    std::string archive = dir_ + "\\damaged.zip";
    harness::write_file(archive, damaged);
    set_setting("SoundOption", "beep");
    start_with_devices(0, archive);
    command(frontend::cmd::select_all);
    command(frontend::cmd::test);
    harness::pump(50);
    EXPECT_NE(harness::status_text().find("bad.txt"), std::string::npos);
    std::string status = harness::status_text();
    std::size_t first_ok = status.find(" OK\r\n");
    EXPECT_NE(first_ok, std::string::npos) << status;
    EXPECT_EQ(status.find(" OK\r\n", first_ok + 1), std::string::npos) << "only good.txt passes: " << status;
    EXPECT_EQ(beeps, std::vector<UINT>{1});
}

TEST_F(SoundTest, ABareNameBesideTheProgramIsPlayedFromThere) {
    start_with_devices(1);
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string dir = module;
    dir.erase(dir.rfind('\\') + 1);
    std::string beside = dir + "sound_test_beside.wav";
    harness::write_file(beside, "RIFF");
    frontend::sound_option = 104;
    struct Case {
        const char* name;
        std::string want;
    } cases[] = {
        {"sound_test_beside.wav", beside},
        {"not_beside.wav", "not_beside.wav"},
        {"C:\\elsewhere\\sound_test_beside.wav", "C:\\elsewhere\\sound_test_beside.wav"},
        {"SystemAsterisk", "SystemAsterisk"},
    };
    for (const Case& c : cases) {
        std::snprintf(frontend::work->sound_file, frontend::kPathSize, "%s", c.name);
        plays.clear();
        frontend::play_after_sound();
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].first, c.want) << c.name;
    }
    DeleteFileA(beside.c_str());
}

}  // namespace
