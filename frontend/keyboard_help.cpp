// Keyboard interface and context help (first cut: the real handling follows).
#include "frontend/keyboard_help.h"

namespace frontend {

namespace {
WNDPROC previous_proc[6];
bool help_mode_on = false;
HelpOpener help_opener = nullptr;
}  // namespace

void install_kbdproc(HWND child) {
    int entry = GetDlgCtrlID(child) - 121;
    if (entry < 0 || entry > 5) return;
    previous_proc[entry] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KBDPROC)));
}

LRESULT CALLBACK KBDPROC(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    int entry = GetDlgCtrlID(child) - 121;
    if (entry < 0 || entry > 5 || !previous_proc[entry]) return DefWindowProcA(child, message, wParam, lParam);
    return CallWindowProcA(previous_proc[entry], child, message, wParam, lParam);
}

void enter_help_mode() { help_mode_on = true; }
void leave_help_mode() { help_mode_on = false; }
bool in_help_mode() { return help_mode_on; }
bool context_help_command(HWND, WPARAM, LPARAM) { return false; }
bool context_help_setcursor(HWND) { return false; }
LRESULT context_help_initmenu(HWND) { return 1; }
void context_help_enteridle(HWND, WPARAM) {}
DWORD help_context_of_command(int) { return 0; }
void win_help(HWND owner, HelpFile file, UINT command, ULONG_PTR data) {
    if (help_opener) help_opener(HelpRequest{owner, file, command, data}, "");
}
void help_for_common_dialog(HWND) {}
void set_help_opener_for_test(HelpOpener opener) { help_opener = opener; }

}  // namespace frontend
