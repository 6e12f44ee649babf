// Keyboard interface of the main window's children, context-help mode and the help document.
//
// The help is one HTML file, VESPUNAR.HTM, shipped beside the program; every topic is an
// element whose id is "c" and its context number. Browsers drop the "#c124" of a file opened
// through its file association, so a topic is opened through a small page in the user's temp
// folder that forwards the browser to the topic's URL. Both files are our own; nothing the user
// typed or an archive holds goes into a path or a command line here.
#include "frontend/keyboard_help.h"

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "frontend/app_state.h"
#include "frontend/path_text.h"
#include "frontend/run_worker.h"
#include "frontend/selection_runs.h"
#include "frontend/wide_text.h"

namespace frontend {

namespace {

constexpr int kFirstChild = cmd::listbox;  // control numbers 121 to 126 are entries 0 to 5

// The help contexts of commands in help mode; a command not listed has none.
struct CommandContext {
    int command;
    DWORD context;
};
constexpr CommandContext kCommandContexts[] = {
    {101, 101}, {102, 102}, {104, 104}, {105, 105}, {106, 106}, {107, 107}, {108, 108},
    {109, 109}, {110, 142}, {111, 149}, {118, 154}, {120, 120}, {121, 121}, {122, 122},
    {123, 123}, {124, 124}, {125, 125}, {129, 130}, {130, 131}, {131, 153}, {132, 152},
    {133, 151}, {135, 135}, {136, 136}, {137, 137}, {138, 138}, {139, 139}, {141, 148},
    {142, 147}, {155, 155},
};

// The section on using the help answers "Using Windows Help".
constexpr DWORD kUsingHelpContext = 148;

struct KeyboardHelpState {
    bool enter_posted;      // F1 on the open menu has posted its Enter already
    HelpOpener test_opener;  // test stand-in for the browser, or null
} st;

bool shift_down() { return GetKeyState(VK_SHIFT) < 0; }

void show_class_cursor() {
    HCURSOR cursor = main_window ? reinterpret_cast<HCURSOR>(GetClassLongPtrA(main_window, GCLP_HCURSOR)) : nullptr;
    SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
}

// Tab and Shift+Tab: the next child in the order 121..126, cyclically, that can take the focus.
void move_focus(int entry, int step) {
    int i = entry;
    for (int tries = 0; tries < kSubclassCount; ++tries) {
        i = (i + step + kSubclassCount) % kSubclassCount;
        HWND window = subclass_table[i].window;
        if (window && IsWindowEnabled(window) && IsWindowVisible(window)) {
            SetFocus(window);
            return;
        }
    }
}

// ---- the help document -------------------------------------------------------------------

// file:///C:/dir/VESPUNAR.HTM, every byte outside the plain URL characters percent-encoded
// from UTF-8, so the URL survives any path and cannot break out of the page's attribute.
std::string file_url(const std::wstring& path) {
    int size = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? std::size_t(size) : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    if (!utf8.empty()) utf8.pop_back();  // the NUL
    std::string url = "file:///";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
        if (c == '\\') {
            url += '/';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// The extended form of an absolute path of MAX_PATH units or more, which the file calls take
// only so; a shorter path as it is.
std::wstring extended_if_long(const std::wstring& path) {
    if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\", 0) == 0) return path;
    return L"\\\\?\\" + path;
}

bool shell_open(HWND owner, const std::wstring& file) {
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

// Writes the forwarding page; returns its path, or "" when it cannot be written.
std::wstring write_forwarding_page(const std::string& url) {
    // Asked for its length first: a temp folder behind a long path is no reason to lose the topic.
    DWORD size = GetTempPathW(0, nullptr);
    if (size == 0) return L"";
    std::wstring temp(size, L'\0');
    DWORD length = GetTempPathW(size, temp.data());
    if (length == 0 || length >= size) return L"";
    temp.resize(length);
    std::wstring page = temp + L"VespunarHelp.htm";
    std::string html =
        "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">"
        "<title>Vespunar Help</title></head>\r\n<body><p><a href=\"" + url +
        "\">Vespunar Help</a></p></body></html>\r\n";
    HANDLE file = CreateFileW(extended_if_long(page).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    DWORD written = 0;
    BOOL ok = WriteFile(file, html.data(), DWORD(html.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == html.size() ? page : L"";
}

void open_in_browser(HWND owner, const std::wstring& help_file, const std::string& url, bool has_topic) {
    const std::string shown = utf8_from_wide(help_file);
    if (GetFileAttributesW(extended_if_long(help_file).c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::string text = "Cannot open the help file " + shown + ".";
        warning_box(owner, text.c_str(), "Vespunar");
        return;
    }
    if (has_topic) {
        std::wstring page = write_forwarding_page(url);
        if (!page.empty() && shell_open(owner, page)) return;
    }
    // Without a topic, or when the page cannot be had: the document at its beginning.
    if (!shell_open(owner, help_file)) {
        // No browser to show it: at least say where the help is.
        std::string text = "Cannot open the help in a browser. The help is the file " + shown + ".";
        warning_box(owner, text.c_str(), "Vespunar");
    }
}

}  // namespace

// ---- keyboard ------------------------------------------------------------------------------

void install_kbdproc(HWND child) {
    int entry = GetDlgCtrlID(child) - kFirstChild;
    if (entry < 0 || entry >= kSubclassCount) return;
    subclass_table[entry].window = child;
    subclass_table[entry].previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KBDPROC)));
}

LRESULT CALLBACK KBDPROC(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    int entry = GetDlgCtrlID(child) - kFirstChild;
    if (entry < 0 || entry >= kSubclassCount || !subclass_table[entry].previous)
        return DefWindowProcW(child, message, wParam, lParam);

    if (message == WM_KEYDOWN) {
        switch (wParam) {
        case VK_TAB:
            move_focus(entry, shift_down() ? -1 : 1);
            break;
        case VK_F1:
            if (shift_down())
                enter_help_mode();
            else
                help_index(main_window);
            break;
        case VK_ESCAPE:
            if (run_in_progress())
                request_stop();
            else if (in_help_mode())
                leave_help_mode();
            break;
        default:
            break;
        }
    }
    return CallWindowProcW(subclass_table[entry].previous, child, message, wParam, lParam);
}

// ---- context-help mode -------------------------------------------------------------------

void enter_help_mode() {
    set_option_bit(option::help_mode, true);
    if (help_cursor) SetCursor(help_cursor);
}

void leave_help_mode() {
    set_option_bit(option::help_mode, false);
    show_class_cursor();
}

bool in_help_mode() { return option_on(option::help_mode); }

DWORD help_context_of_command(int command) {
    for (const CommandContext& c : kCommandContexts)
        if (c.command == command) return c.context;
    return 0;
}

bool context_help_command(HWND main, WPARAM wParam, LPARAM lParam) {
    if (!in_help_mode()) return false;
    int command = LOWORD(wParam);
    if (command == cmd::listbox && lParam != 0) {
        // The listbox also reports focus changes; those are no choice of the user's. Clicking
        // a button in help mode takes the focus from the listbox first, and that notice must
        // not end help mode before the button's own command arrives.
        int notification = HIWORD(wParam);
        if (notification != LBN_SELCHANGE && notification != LBN_DBLCLK) return false;
    }
    if (DWORD context = help_context_of_command(command)) {
        leave_help_mode();
        help_topic(main, context);
    } else {
        MessageBoxA(main, "Help not available for Help Menu item", "Help Example", MB_OK);
        DefWindowProcW(main, WM_COMMAND, wParam, lParam);
    }
    return true;
}

bool context_help_setcursor(HWND) {
    if (!in_help_mode()) return false;
    SetCursor(help_cursor);
    return true;
}

LRESULT context_help_initmenu(HWND) {
    st.enter_posted = false;
    if (in_help_mode()) SetCursor(help_cursor);
    return 1;
}

void context_help_enteridle(HWND main, WPARAM wParam) {
    if (wParam != MSGF_MENU || GetKeyState(VK_F1) >= 0 || st.enter_posted) return;
    st.enter_posted = true;
    enter_help_mode();
    PostMessageA(main, WM_KEYDOWN, VK_RETURN, 0);
}

void help_for_common_dialog(HWND main) { help_topic(main, DWORD(help_context)); }

// ---- help ----------------------------------------------------------------------------------

void win_help(HWND owner, HelpFile file, UINT command, ULONG_PTR data) {
    if (command == HELP_QUIT) {
        // The browser is the user's own and stays open.
        if (st.test_opener) st.test_opener(HelpRequest{owner, file, command, data}, "");
        return;
    }
    DWORD topic = 0;
    if (file == HelpFile::using_help)
        topic = kUsingHelpContext;
    else if (command == HELP_CONTEXT)
        topic = DWORD(data);

    std::wstring help_file = program_directory() + L"VESPUNAR.HTM";
    std::string url = file_url(help_file);
    if (topic != 0) url += "#c" + std::to_string(topic);

    if (st.test_opener) {
        st.test_opener(HelpRequest{owner, file, command, data}, url.c_str());
        return;
    }
    open_in_browser(owner, help_file, url, topic != 0);
}

void set_help_opener_for_test(HelpOpener opener) { st.test_opener = opener; }

}  // namespace frontend
