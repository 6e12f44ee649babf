// Start-up and the settings file.
//
// Overview of the front end: startup.cpp (this unit) owns the shared state of app_state.h and
// the settings file; main_window.cpp the main window, its children and the commands;
// selection_runs.cpp turns a selection into engine runs; status_text.cpp stores the engine's
// messages and gui_host.cpp is the engine's host; status_window.cpp shows the status text;
// dialogs.cpp holds the About box and the overwrite prompt. A request flows from a command of
// the main window through selection_runs into the engine, whose messages come back through
// gui_host into the status text and the status window.
#include "frontend/startup.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/app_state.h"
#include "frontend/main_window.h"
#include "frontend/path_text.h"
#include "frontend/pattern_dialog.h"
#include "frontend/sound_options.h"
#include "frontend/status_window.h"
#include "frontend/wide_text.h"
#include "frontend/window_placement.h"
#include "platform/files.h"

namespace frontend {

// ---- the shared state ---------------------------------------------------------------------
std::uint16_t option_flags = 0;
std::int16_t lb_action = cmd::action_display;
std::int16_t view_mode = cmd::view_split;
std::int16_t sound_option = cmd::sound_none;
std::int32_t help_context = 106;
std::int16_t cmdline_open_result = 0;
unsigned jobs_setting = 0;
WorkArea* work = nullptr;
HINSTANCE app_instance = nullptr;
HCURSOR help_cursor = nullptr;

namespace {
HGLOBAL work_block = nullptr;  // the work area's global block, locked while the program runs
}

bool allocate_work_area() {
    if (work) return true;
    work_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(WorkArea));
    if (!work_block) return false;
    work = static_cast<WorkArea*>(GlobalLock(work_block));
    if (!work) {
        GlobalFree(work_block);
        work_block = nullptr;
        return false;
    }
    return true;
}

void free_work_area() {
    if (!work_block) return;
    GlobalUnlock(work_block);
    GlobalFree(work_block);
    work_block = nullptr;
    work = nullptr;
}

// ---- the settings file --------------------------------------------------------------------
namespace {

// The settings file's path, through the wide calls: a profile folder named outside the ANSI
// code page (a Cyrillic or Japanese user name on a Western system) must still hold the file.
// Computed each time, so that a test pointing VESPUNAR_INI elsewhere takes effect at once.
std::wstring settings_file() {
    DWORD size = GetEnvironmentVariableW(L"VESPUNAR_INI", nullptr, 0);
    if (size > 1) {
        std::wstring named(size, L'\0');
        DWORD n = GetEnvironmentVariableW(L"VESPUNAR_INI", named.data(), size);
        if (n > 0 && n < size) {
            named.resize(n);
            return named;
        }
    }
    wchar_t base[MAX_PATH];
    std::wstring folder = L".";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, base)))
        folder = base;
    folder += L"\\Vespunar";
    CreateDirectoryW(folder.c_str(), nullptr);  // already there after the first run
    return folder + L"\\VESPUNAR.INI";
}

// Text of the ANSI code page as UTF-16 and back: the plain settings keep the bytes they always
// had, whichever calls read and write them.
std::wstring wide_of_ansi(const char* ansi) { return wide_from(CP_ACP, ansi); }
std::string ansi_of_wide(const std::wstring& wide) { return narrow_from(CP_ACP, wide); }

// The longest start of ANSI text that fits n bytes without splitting a double-byte character.
std::size_t ansi_prefix_length(const std::string& ansi, std::size_t n) {
    if (ansi.size() <= n) return ansi.size();
    std::size_t i = 0;
    while (i < ansi.size()) {
        std::size_t step = IsDBCSLeadByte(static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
        if (i + step > n) break;
        i += step;
    }
    return i;
}

}  // namespace

const char* settings_path() {
    static std::string path;
    path = utf8_from_wide(settings_file());
    return path.c_str();
}

DWORD read_setting(const char* key, const char* default_value, char* out, DWORD out_size) {
    if (out_size == 0) return 0;
    std::wstring value(std::size_t(out_size), L'\0');
    DWORD n = GetPrivateProfileStringW(wide_of(kSettingsSection).c_str(), wide_of(key).c_str(),
                                       wide_of_ansi(default_value ? default_value : "").c_str(),
                                       value.data(), out_size, settings_file().c_str());
    value.resize(n);
    const std::string ansi = ansi_of_wide(value);
    const std::size_t length = ansi_prefix_length(ansi, out_size - 1);
    std::memcpy(out, ansi.data(), length);
    out[length] = '\0';
    return DWORD(length);
}

bool write_setting(const char* key, const char* value) {
    const std::wstring wide_value = value ? wide_of_ansi(value) : std::wstring();
    return WritePrivateProfileStringW(wide_of(kSettingsSection).c_str(), key ? wide_of(key).c_str() : nullptr,
                                      value ? wide_value.c_str() : nullptr, settings_file().c_str()) != 0;
}

namespace {

// True when the file begins with the UTF-16 byte-order mark.
bool settings_file_is_wide(const wchar_t* path) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    unsigned char mark[2] = {};
    DWORD got = 0;
    bool wide = ReadFile(f, mark, 2, &got, nullptr) && got == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
    CloseHandle(f);
    return wide;
}

// Rewrites the settings file (ANSI, or missing) as UTF-16 with its byte-order mark, every line
// kept. Written beside it and moved over it, so that a failure leaves the old file whole.
bool make_settings_file_wide(const wchar_t* path) {
    // Whatever the profile functions still hold for the file goes into it first.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);
    std::string ansi;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) ansi.append(chunk, got);
        CloseHandle(f);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    std::wstring text(1, L'\xFEFF');
    if (!ansi.empty()) {
        int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
        if (n <= 0) return false;
        text.resize(1 + std::size_t(n));
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), text.data() + 1, n);
    }
    const std::wstring temporary = std::wstring(path) + L".new";
    HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    const DWORD bytes = DWORD(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    bool ok = WriteFile(out, text.data(), bytes, &written, nullptr) && written == bytes;
    ok = CloseHandle(out) && ok;
    if (ok) ok = MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) DeleteFileW(temporary.c_str());
    return ok;
}

// True when the ANSI code page holds every character of `wide`.
bool fits_ansi(const std::wstring& wide) {
    if (wide.empty()) return true;
    BOOL lost = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), int(wide.size()), nullptr, 0,
                                nullptr, &lost);
    return n > 0 && !lost;
}

}  // namespace

DWORD read_text_setting(const char* key, const char* default_value, char* out, DWORD out_size) {
    if (out_size == 0) return 0;
    // Room for a whole value of the size asked for, in the characters it is read as.
    std::wstring value(std::size_t(out_size), L'\0');
    DWORD n = GetPrivateProfileStringW(wide_of(kSettingsSection).c_str(), wide_of(key).c_str(),
                                       wide_of(default_value).c_str(), value.data(), out_size,
                                       settings_file().c_str());
    value.resize(n);
    const std::string utf8 = utf8_from_wide(value);
    const std::size_t length = utf8_prefix_length(utf8.c_str(), out_size - 1);
    std::memcpy(out, utf8.data(), length);
    out[length] = '\0';
    return DWORD(length);
}

bool write_text_setting(const char* key, const char* utf8_value) {
    const std::wstring path = settings_file();
    const std::wstring value = wide_of(utf8_value);
    if (!fits_ansi(value) && !settings_file_is_wide(path.c_str()) && !make_settings_file_wide(path.c_str()))
        return false;
    return WritePrivateProfileStringW(wide_of(kSettingsSection).c_str(), wide_of(key).c_str(), value.c_str(),
                                      path.c_str()) != 0;
}

bool write_yes_no(const char* key, bool on) { return write_setting(key, on ? "yes" : "no"); }

bool read_yes_no(const char* key, bool default_on) {
    read_setting(key, default_on ? "yes" : "no", work->text_scratch, kScratchSize);
    return lstrcmpiA(work->text_scratch, "yes") == 0;
}

// ---- message boxes ------------------------------------------------------------------------
void warning_box(HWND owner, const char* text, const char* caption) {
    MessageBoxW(owner, wide_of(text).c_str(), caption ? wide_of(caption).c_str() : nullptr,
                MB_OK | MB_ICONEXCLAMATION);
}

void notice_box(HWND owner, const char* text) {
    MessageBoxW(owner, wide_of(text).c_str(), L"Vespunar", MB_OK | MB_ICONINFORMATION);
}

// ---- classes --------------------------------------------------------------------------------
BOOL register_classes(HINSTANCE instance) {
    // Wide classes: their windows hold every name in UTF-16, whatever the ANSI code page.
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = VESPUNARWNDPROC;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, L"VESPUNAR");
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_GRAYTEXT + 1);
    wc.lpszMenuName = L"VESPUNAR";
    wc.lpszClassName = L"Vespunar";
    if (!RegisterClassW(&wc)) return FALSE;

    wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = STATUSPROC;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"MsgWndw";
    return RegisterClassW(&wc) != 0;
}

// ---- settings at start ----------------------------------------------------------------------
namespace {

struct MigratedKey {
    const char* key;
    const char* default_value;
};
// Translate, DefaultUnzipToDir, AutoClearStatus and SoundName never lived in the system profile.
constexpr MigratedKey kMigratedKeys[] = {
    {key::recreate_dirs, "yes"}, {key::overwrite, "no"},         {key::format, "long"},
    {key::unzip_to_zip_dir, "no"}, {key::lb_selection, "display"},
};

// The full path of a file named on the command line, found as OpenFile's OF_EXIST finds one
// (the current folder, the system's folders, the PATH); empty when there is none. A name with a
// folder in it is made whole without the search, which cuts at MAX_PATH on some systems.
std::wstring find_command_line_file(const std::wstring& name) {
    std::wstring full;
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
        if (size == 0) return {};
        full.assign(size, L'\0');
        DWORD n = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
        if (n == 0 || n >= size) return {};
        full.resize(n);
    } else {
        DWORD size = SearchPathW(nullptr, name.c_str(), nullptr, 0, nullptr, nullptr);
        if (size == 0) return {};
        full.assign(size, L'\0');
        DWORD n = SearchPathW(nullptr, name.c_str(), nullptr, size, full.data(), nullptr);
        if (n == 0 || n >= size) return {};
        full.resize(n);
    }
    return full;
}

void locate_command_line_archive(const char* command_line) {
    // Today's shell quotes a path that holds blanks; the quotes are no part of the name.
    std::size_t len = std::strlen(command_line);
    while (len > 0 && (command_line[len - 1] == ' ' || command_line[len - 1] == '\t')) --len;
    const char* start = command_line;
    if (len >= 2 && start[0] == '"' && start[len - 1] == '"') {
        ++start;
        len -= 2;
    }
    const std::string name(start, len);

    // Through the wide API, so that the name keeps every character; the full path is kept. The
    // file layer looks at it in the extended form a long path needs.
    const std::wstring full = name.empty() ? std::wstring() : find_command_line_file(wide_of(name.c_str()));
    platform::FileStatus status;
    bool found = !full.empty() && utf8_of(full.c_str(), work->archive_path, kArchivePathSize) &&
                 platform::file_status(work->archive_path, status) && !status.is_directory;
    cmdline_open_result = std::int16_t(found ? 1 : -1);
    if (!found) {
        // Kept for the message that names it, cut between two characters when it must be.
        const std::size_t kept = utf8_prefix_length(name.c_str(), kArchivePathSize - 1);
        std::memcpy(work->archive_path, name.data(), kept);
        work->archive_path[kept] = '\0';
    }
}

std::int16_t lb_action_of(const char* value) {
    if (lstrcmpiA(value, "extract") == 0) return cmd::action_extract;
    if (lstrcmpiA(value, "test") == 0) return cmd::action_test;
    return cmd::action_display;  // "display" and anything that names no action
}

}  // namespace

void migrate_profile_settings() {
    char* value = work->text_scratch;
    for (const MigratedKey& k : kMigratedKeys) {
        GetProfileStringA(kSettingsSection, k.key, k.default_value, value, kScratchSize);
        write_setting(k.key, value);
    }
    GetProfileStringA(kSettingsSection, "Beep", "no", value, kScratchSize);
    write_setting(key::sound_option, lstrcmpiA(value, "no") == 0 ? "none" : "beep");
    WriteProfileStringA(kSettingsSection, nullptr, nullptr);
    write_setting(key::first_use, "no");
}

bool read_start_settings(const char* command_line) {
    if (command_line && command_line[0]) locate_command_line_archive(command_line);

    read_setting(key::first_use, "yes", work->text_scratch, kScratchSize);
    bool first_use = lstrcmpiA(work->text_scratch, "yes") == 0;
    if (first_use) migrate_profile_settings();

    option_flags = 0;
    set_option_bit(option::recreate_dirs, read_yes_no(key::recreate_dirs, true));
    set_option_bit(option::translate_crlf, read_yes_no(key::translate, false));
    set_option_bit(option::dos_names, read_yes_no(key::dos_names, false));
    read_setting(key::format, "long", work->text_scratch, kScratchSize);
    set_option_bit(option::long_format, lstrcmpiA(work->text_scratch, "long") == 0);
    set_option_bit(option::overwrite_existing, read_yes_no(key::overwrite, false));
    set_option_bit(option::unzip_to_archive_dir, read_yes_no(key::unzip_to_zip_dir, false));
    set_option_bit(option::auto_clear_status, read_yes_no(key::auto_clear_status, false));
    read_text_setting(key::default_unzip_to_dir, "", work->unzip_to_dir, kPathSize);
    read_setting(key::lb_selection, "display", work->text_scratch, kScratchSize);
    lb_action = lb_action_of(work->text_scratch);
    // A negative or unreadable number means the default, every core.
    const int jobs = int(GetPrivateProfileIntW(wide_of(kSettingsSection).c_str(), wide_of(key::jobs).c_str(), 0,
                                               settings_file().c_str()));
    jobs_setting = jobs > 0 ? unsigned(jobs) : 0;
    return first_use;
}

namespace {
void probe_drag_and_drop() {
    set_option_bit(option::drag_drop_available, false);
    HMODULE shell = GetModuleHandleA("shell32.dll");
    if (shell && GetProcAddress(shell, "DragAcceptFiles"))
        set_option_bit(option::drag_drop_available, true);
}
}  // namespace

bool start_up(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show) {
    app_instance = instance;
    if (!previous && !register_classes(instance)) return false;
    if (!allocate_work_area()) return false;
    probe_drag_and_drop();
    bool first_use = read_start_settings(command_line);
    read_sound_settings();
    view_mode = cmd::view_split;

    HWND window = CreateWindowW(L"Vespunar", L"Vespunar", WS_OVERLAPPEDWINDOW, 0, 0, CW_USEDEFAULT,
                                0, nullptr, nullptr, instance, nullptr);
    if (!window) {
        free_work_area();
        return false;
    }
    if (first_use) PostMessageW(window, WM_COMMAND, cmd::about, 0);
    help_cursor = LoadCursorA(instance, "HelpCursor");
    show = restore_window_placement(window, show);
    ShowWindow(window, show);
    UpdateWindow(window);
    return true;
}

int run_message_loop() {
    MSG& msg = work->message;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (pattern_dialog && IsDialogMessageW(pattern_dialog, &msg)) continue;
        if (main_window && main_accelerators &&
            TranslateAcceleratorW(main_window, main_accelerators, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

void shut_down() { free_work_area(); }

int vespunar_main(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show) {
    if (!start_up(instance, previous, command_line, show)) return 0;
    int code = run_message_loop();
    shut_down();
    return code;
}

}  // namespace frontend
