// Sound: the probe for wave output, the two players, the Sound Options dialog and the
// wave-file browser.
//
// winmm.dll is loaded the first time a sound feature asks for it and never linked, so the
// program starts where there is no multimedia library at all; without it only the beep is
// offered. The library comes from the system directory only: a winmm.dll lying beside an
// archive or the program must not be loaded in its place.
#include "frontend/sound_options.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"
#include "frontend/path_text.h"
#include "frontend/wide_text.h"

namespace frontend {

namespace {

constexpr UINT kSndAsync = 0x0001;      // SND_ASYNC: return at once
constexpr UINT kSndNoDefault = 0x0002;  // SND_NODEFAULT: a missing file plays nothing
constexpr UINT kSndNoStop = 0x0010;     // SND_NOSTOP: do not cut off a sound still playing

constexpr int kNoSoundButton = 101;
constexpr int kBeepButton = 102;
constexpr int kPlayDuringButton = 103;
constexpr int kPlayAfterButton = 104;
constexpr int kBrowseButton = 105;
constexpr int kNameEdit = 106;
constexpr int kNameLabel = 107;
constexpr int kPlayButton = 108;
constexpr int kHelpButton = 100;
constexpr DWORD kHelpContext = 154;

constexpr const char* kDefaultSoundName = "VESPUNAR.WAV";

using SndPlaySoundWFn = BOOL(WINAPI*)(LPCWSTR name, UINT flags);

struct Probe {
    bool ran;                 // the probe has run in this program run
    bool answer;              // its answer
    HMODULE library;          // winmm.dll while the answer is yes (real library only)
    SndPlaySoundFn play;      // plays a UTF-8 name while the answer is yes
    SndPlaySoundWFn play_wide;  // the library's own (wide) play function, real library only
    int loads;                // how often the probe loaded the library
    WaveOutGetNumDevsFn test_get_num_devs;  // test stand-ins for the library, or null
    SndPlaySoundFn test_play;
} probe;

MessageBeepFn beep_function = nullptr;  // test stand-in for MessageBeep, or null

int sound_choice;  // the radio button chosen in the open dialog; sound_option changes on OK

// The settings value of each option, in the order 101 to 104.
constexpr const char* kOptionValues[] = {"none", "beep", "PlayDuring", "PlayAfter"};

HMODULE load_system_winmm() {
    HMODULE library = LoadLibraryExA("winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library && GetLastError() == ERROR_INVALID_PARAMETER) {
        // A system without the restricted search: name the system directory ourselves.
        char path[MAX_PATH];
        UINT length = GetSystemDirectoryA(path, MAX_PATH);
        if (length > 0 && length + sizeof "\\winmm.dll" <= MAX_PATH) {
            std::strcat(path, "\\winmm.dll");
            library = LoadLibraryA(path);
        }
    }
    return library;
}

// The library's wide call, so that a file in a folder named outside the ANSI code page plays.
BOOL WINAPI play_through_library(LPCSTR utf8_name, UINT flags) {
    return probe.play_wide ? probe.play_wide(wide_of(utf8_name).c_str(), flags) : FALSE;
}

bool run_probe() {
    if (probe.test_get_num_devs || probe.test_play) {
        if (!probe.test_get_num_devs || probe.test_get_num_devs() == 0 || !probe.test_play) return false;
        probe.play = probe.test_play;
        return true;
    }
    UINT previous_mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE library = load_system_winmm();
    SetErrorMode(previous_mode);
    ++probe.loads;
    if (!library) return false;
    auto get_num_devs = reinterpret_cast<WaveOutGetNumDevsFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "waveOutGetNumDevs")));
    if (!get_num_devs || get_num_devs() == 0) {
        FreeLibrary(library);
        return false;
    }
    auto play = reinterpret_cast<SndPlaySoundWFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "sndPlaySoundW")));
    if (!play) {
        FreeLibrary(library);
        return false;
    }
    probe.library = library;  // kept for the rest of the run
    probe.play_wide = play;
    probe.play = play_through_library;
    return true;
}

// The name to hand to the library, in UTF-8. A bare file name that lies beside the program
// (the shipped "VESPUNAR.WAV") is given with the program's directory: the current directory is
// the archive's, and the library would not find it there. Anything else (a path, a system
// sound name) goes as it stands.
std::string resolve_sound_name(const char* name) {
    if (!*name || std::strpbrk(name, "\\/:")) return name;
    const std::wstring dir = program_directory();
    if (dir.empty()) return name;
    const std::wstring candidate = dir + wide_of(name);
    DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return name;
    return utf8_from_wide(candidate);
}

void play_sound_file(UINT flags) {
    if (!work || !probe.play) return;
    probe.play(resolve_sound_name(work->sound_file).c_str(), flags);
}

// A name saved in the ANSI code page by an earlier version reads back as the same characters.
void read_sound_name() {
    read_text_setting(key::sound_name, kDefaultSoundName, work->sound_file, kArchivePathSize);
}

// The name field as UTF-8 into sound_file.
void take_name_field(HWND dialog) {
    const std::string name = item_text_utf8(dialog, kNameEdit, int(kWidePathUnits) - 1);
    const std::size_t length = utf8_prefix_length(name.c_str(), kArchivePathSize - 1);
    std::memcpy(work->sound_file, name.data(), length);
    work->sound_file[length] = '\0';
}

void check_choice(HWND dialog) {
    int last = wave_output_available() ? kPlayAfterButton : kBeepButton;
    CheckRadioButton(dialog, kNoSoundButton, last, sound_choice);
}

void on_init(HWND dialog) {
    if (wave_output_available()) {
        for (int id : {kPlayDuringButton, kPlayAfterButton, kNameLabel, kNameEdit, kPlayButton, kBrowseButton})
            EnableWindow(GetDlgItem(dialog, id), TRUE);
        set_item_text_utf8(dialog, kNameEdit, work->sound_file);
    }
    sound_choice = sound_option;
    check_choice(dialog);
}

void on_ok(HWND dialog) {
    sound_option = std::int16_t(sound_choice);
    if (sound_option >= kNoSoundButton && sound_option <= kPlayAfterButton)
        write_setting(key::sound_option, kOptionValues[sound_option - kNoSoundButton]);
    // Without wave output the name field is never filled: keep the stored name rather than
    // overwrite it with that empty field.
    if (IsWindowEnabled(GetDlgItem(dialog, kNameEdit))) {
        take_name_field(dialog);
        write_text_setting(key::sound_name, work->sound_file);
    }
    EndDialog(dialog, 1);
}

}  // namespace

void read_sound_settings() {
    char* value = work->text_scratch;
    read_setting(key::sound_option, "none", value, kScratchSize);
    value[kScratchSize - 1] = '\0';
    sound_option = cmd::sound_none;
    for (int i = 0; i < 4; ++i) {
        if (lstrcmpiA(value, kOptionValues[i]) == 0) {
            sound_option = std::int16_t(kNoSoundButton + i);
            break;
        }
    }
    if ((sound_option == cmd::sound_play_during || sound_option == cmd::sound_play_after) &&
        !wave_output_available())
        sound_option = cmd::sound_none;
    read_sound_name();
}

bool wave_output_available() {
    if (!probe.ran) {
        probe.ran = true;
        probe.answer = run_probe();
    }
    return probe.answer;
}

void sound_options_command(HWND owner) {
    help_context = kHelpContext;
    DialogBoxParamW(app_instance, L"SOUND", owner, SOUNDPROC, 0);
}

INT_PTR CALLBACK SOUNDPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // The wave-file browser is owned by this dialog and asks it for help when its Help button
    // is pressed; unanswered, that button would do nothing.
    static const UINT common_dialog_help = RegisterWindowMessageA(HELPMSGSTRINGA);
    if (message == common_dialog_help) {
        help_topic(dialog, kHelpContext);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        on_init(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (int id = LOWORD(wParam)) {
        case kNoSoundButton:
        case kBeepButton:
        case kPlayDuringButton:
        case kPlayAfterButton:
            sound_choice = id;
            check_choice(dialog);
            break;
        case kPlayButton:
            take_name_field(dialog);
            if (wave_output_available()) play_sound_file(kSndAsync | kSndNoStop);
            break;
        case kBrowseButton:
            if (choose_sound_file(dialog, work->sound_file) == 1)
                set_item_text_utf8(dialog, kNameEdit, work->sound_file);
            break;
        case IDOK:
            on_ok(dialog);
            break;
        case IDCANCEL:
            // Drop what Play or Browse put into sound_file.
            read_sound_name();
            EndDialog(dialog, 0);
            break;
        case kHelpButton:
            help_topic(dialog, kHelpContext);
            break;
        default:
            break;
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void play_during_sound() {
    if (sound_option == cmd::sound_play_during && wave_output_available())
        play_sound_file(kSndAsync | kSndNoDefault | kSndNoStop);
}

void play_after_sound() {
    if (sound_option == cmd::sound_beep) {
        if (beep_function)
            beep_function(1);
        else
            MessageBeep(1);
    } else if (sound_option == cmd::sound_play_after && wave_output_available()) {
        // Without SND_NODEFAULT: a file that cannot be played gives the default sound.
        play_sound_file(kSndAsync | kSndNoStop);
    }
}

int choose_sound_file(HWND owner, char* name) {
    name[0] = '\0';
    // The wide dialog: a file in a folder named outside the ANSI code page keeps its name.
    std::vector<wchar_t> chosen(kWidePathUnits, L'\0');
    OPENFILENAMEW& ofn = work->sound_dialog;
    ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"Wave Files (*.wav)\0*.wav\0All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = chosen.data();
    ofn.nMaxFile = DWORD(chosen.size());
    ofn.lpstrTitle = L"Browse Sound Files";
    ofn.lpstrDefExt = L"WAV";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_SHOWHELP | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) {
        (void)CommDlgExtendedError();  // a cancel and a failure end alike: nothing chosen
        return 0;
    }
    // A name that does not fit is no choice: cut short it would name another file.
    if (!utf8_of(chosen.data(), name, kArchivePathSize)) return 0;
    const DWORD attributes = GetFileAttributesW(chosen.data());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

void set_sound_library_for_test(WaveOutGetNumDevsFn get_num_devs, SndPlaySoundFn play) {
    if (probe.library) FreeLibrary(probe.library);
    probe = {};
    probe.test_get_num_devs = get_num_devs;
    probe.test_play = play;
}

int sound_library_load_count() { return probe.loads; }

void set_beep_for_test(MessageBeepFn beep) { beep_function = beep; }

}  // namespace frontend
