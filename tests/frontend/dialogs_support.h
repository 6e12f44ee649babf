// Helpers of the pattern, Unzip To, sound, keyboard and help tests: small archives of our own,
// real keyboard input, the listbox selection, a driver for modal dialogs that need more than
// one button press, and a recorder of help requests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"
#include "tests/frontend/harness.h"

namespace dialogs_test {

// ---- archives ----------------------------------------------------------------------------------
inline std::uint32_t crc32_of(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void put16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A ZIP archive of stored members (name, data), in the order given.
inline std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out, directory;
    for (const auto& [name, data] : members) {
        std::uint32_t offset = std::uint32_t(out.size()), crc = crc32_of(data);
        auto common = [&](std::string& s) {
            put16(s, 20);      // version needed
            put16(s, 0);       // flags
            put16(s, 0);       // stored
            put16(s, 0x3000);  // 06:00
            put16(s, 0x5A2F);  // 2025-01-15
            put32(s, crc);
            put32(s, std::uint32_t(data.size()));
            put32(s, std::uint32_t(data.size()));
            put16(s, unsigned(name.size()));
            put16(s, 0);  // extra
        };
        out += "PK\3\4";
        common(out);
        out += name + data;
        directory += "PK\1\2";
        put16(directory, 20);  // made by: MS-DOS
        common(directory);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0x20);
        put32(directory, offset);
        directory += name;
    }
    std::uint32_t directory_offset = std::uint32_t(out.size());
    out += directory;
    out += "PK\5\6";
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(members.size()));
    put16(out, unsigned(members.size()));
    put32(out, std::uint32_t(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

// ---- the listbox -----------------------------------------------------------------------------
// The names of the selected lines (the text after the format's name column).
inline std::set<std::string> selected_names() {
    std::set<std::string> names;
    std::vector<std::string> lines = harness::listbox_lines();
    for (int i = 0; i < int(lines.size()); ++i)
        if (SendMessageA(frontend::member_listbox, LB_GETSEL, WPARAM(i), 0) > 0)
            names.insert(lines[i].substr(std::size_t(frontend::name_column)));
    return names;
}

inline void select_none() {
    SendMessageA(frontend::member_listbox, LB_SETSEL, FALSE, -1);
}

// Selects exactly the lines of these names.
inline void select_names(const std::set<std::string>& wanted) {
    select_none();
    std::vector<std::string> lines = harness::listbox_lines();
    for (int i = 0; i < int(lines.size()); ++i)
        if (wanted.count(lines[i].substr(std::size_t(frontend::name_column))))
            SendMessageA(frontend::member_listbox, LB_SETSEL, TRUE, i);
}

// ---- keyboard input --------------------------------------------------------------------------
// Real key strokes through the system's input queue (so the key state that GetKeyState reports
// is the real one), then the program's loop until the keys are handled.
inline void key_event(WORD vk, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = WORD(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (vk == VK_DELETE || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN)
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    SendInput(1, &in, sizeof in);
}

// Presses `vk` with the modifiers held (VK_SHIFT, VK_CONTROL, VK_MENU), then pumps.
inline void press(WORD vk, std::vector<WORD> modifiers = {}, int pump_ms = 60) {
    for (WORD m : modifiers) key_event(m, false);
    key_event(vk, false);
    key_event(vk, true);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key_event(*it, true);
    harness::pump(pump_ms);
}

inline void type_text(const char* text) {
    for (const char* p = text; *p; ++p) {
        SHORT scan = VkKeyScanA(*p);
        std::vector<WORD> mods;
        if (scan & 0x100) mods.push_back(VK_SHIFT);
        press(WORD(scan & 0xFF), mods, 20);
    }
    harness::pump(40);
}

// The main window in front with the keyboard focus on `window`.
inline void focus(HWND window) {
    SetForegroundWindow(GetAncestor(window, GA_ROOT));
    SetActiveWindow(GetAncestor(window, GA_ROOT));
    SetFocus(window);
    harness::pump(30);
}

inline int focused_id() { return GetDlgCtrlID(GetFocus()); }

// ---- help requests ---------------------------------------------------------------------------
struct HelpCall {
    HWND owner;
    frontend::HelpFile file;
    UINT command;
    ULONG_PTR data;
    std::string url;
};
inline std::vector<HelpCall>& help_calls() {
    static std::vector<HelpCall> calls;
    return calls;
}
inline void record_help(const frontend::HelpRequest& r, const char* url) {
    help_calls().push_back({r.owner, r.file, r.command, r.data, url});
}
// Records help instead of opening the browser, for the life of the object.
struct HelpRecorder {
    HelpRecorder() {
        help_calls().clear();
        frontend::set_help_opener_for_test(record_help);
    }
    ~HelpRecorder() { frontend::set_help_opener_for_test(nullptr); }
    std::vector<DWORD> contexts() const {
        std::vector<DWORD> out;
        for (const HelpCall& c : help_calls())
            if (c.command == HELP_CONTEXT) out.push_back(DWORD(c.data));
        return out;
    }
};

// ---- modal dialogs -----------------------------------------------------------------------------
// The visible dialog of this process with this caption, or null.
inline HWND find_dialog(const char* caption) {
    struct Search {
        const char* caption;
        HWND found;
    } search{caption, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            char text[256], cls[32];
            GetClassNameA(w, cls, sizeof cls);
            GetWindowTextA(w, text, sizeof text);
            if (pid == GetCurrentProcessId() && lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(w) &&
                lstrcmpA(text, s->caption) == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Runs `drive` on a helper thread once the dialog `caption` is up, while the test's thread
// sits in the dialog's modal loop (started by `open` on the test's thread). `drive` must
// close the dialog. Returns false when the dialog never came.
inline bool with_modal_dialog(const char* caption, const std::function<void()>& open,
                              const std::function<void(HWND)>& drive) {
    std::atomic<bool> came{false}, done{false};
    std::thread helper([&] {
        for (int i = 0; i < 200; ++i) {
            if (HWND d = find_dialog(caption)) {
                Sleep(150);  // let it finish initialising and paint
                came = true;
                drive(d);
                done = true;
                return;
            }
            Sleep(10);
        }
        done = true;
    });
    open();
    // The dialog may belong to a run on the run thread: answer the window's messages until
    // the helper is done with it.
    while (!done) harness::pump_during_run(10);
    helper.join();
    harness::pump(30);
    return came;
}

// Clicks a dialog's button as the mouse would (pressed and released over it).
inline void click(HWND dialog, int id) {
    PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

}  // namespace dialogs_test
