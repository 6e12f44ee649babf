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

#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"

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

struct Probe {
    bool ran;                 // the probe has run in this program run
    bool answer;              // its answer
    HMODULE library;          // winmm.dll while the answer is yes (real library only)
    SndPlaySoundFn play;      // the library's play function while the answer is yes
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
    auto play = reinterpret_cast<SndPlaySoundFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "sndPlaySoundA")));
    if (!play) {
        FreeLibrary(library);
        return false;
    }
    probe.library = library;  // kept for the rest of the run
    probe.play = play;
    return true;
}

// The name to hand to the library. A bare file name that lies beside the program (the shipped
// "VESPUNAR.WAV") is given with the program's directory: the current directory is the
// archive's, and the library would not find it there. Anything else (a path, a system sound
// name) goes as it stands.
void resolve_sound_name(const char* name, char* out, std::size_t out_size) {
    std::snprintf(out, out_size, "%s", name);
    if (!*name || std::strpbrk(name, "\\/:")) return;
    char module[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    char* slash = std::strrchr(module, '\\');
    if (!slash) return;
    slash[1] = '\0';
    char candidate[MAX_PATH];
    if (std::snprintf(candidate, sizeof candidate, "%s%s", module, name) >= int(sizeof candidate)) return;
    DWORD attributes = GetFileAttributesA(candidate);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        std::snprintf(out, out_size, "%s", candidate);
}

void play_sound_file(UINT flags) {
    if (!work || !probe.play) return;
    char name[MAX_PATH];
    resolve_sound_name(work->sound_file, name, sizeof name);
    probe.play(name, flags);
}

void read_sound_name() { read_setting(key::sound_name, kDefaultSoundName, work->sound_file, kPathSize); }

void check_choice(HWND dialog) {
    int last = wave_output_available() ? kPlayAfterButton : kBeepButton;
    CheckRadioButton(dialog, kNoSoundButton, last, sound_choice);
}

void on_init(HWND dialog) {
    if (wave_output_available()) {
        for (int id : {kPlayDuringButton, kPlayAfterButton, kNameLabel, kNameEdit, kPlayButton, kBrowseButton})
            EnableWindow(GetDlgItem(dialog, id), TRUE);
        SetDlgItemTextA(dialog, kNameEdit, work->sound_file);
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
        GetDlgItemTextA(dialog, kNameEdit, work->sound_file, kPathSize);
        write_setting(key::sound_name, work->sound_file);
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
            GetDlgItemTextA(dialog, kNameEdit, work->sound_file, kPathSize);
            if (wave_output_available()) play_sound_file(kSndAsync | kSndNoStop);
            break;
        case kBrowseButton:
            if (choose_sound_file(dialog, work->sound_file) == 1)
                SetDlgItemTextA(dialog, kNameEdit, work->sound_file);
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
    OPENFILENAMEA& ofn = work->sound_dialog;
    ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "Wave Files (*.wav)\0*.wav\0All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = kPathSize;
    ofn.lpstrTitle = "Browse Sound Files";
    ofn.lpstrDefExt = "WAV";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_SHOWHELP | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameA(&ofn)) {
        (void)CommDlgExtendedError();  // a cancel and a failure end alike: nothing chosen
        return 0;
    }
    OFSTRUCT found{};
    return OpenFile(name, &found, OF_EXIST) != HFILE_ERROR ? 1 : 0;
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
