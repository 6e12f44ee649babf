// Keyboard interface of the main window's children, context-help mode and the help itself.
//
// The main window is no dialog, so KBDPROC, subclassed onto its six children (listbox 121,
// buttons 122-125, status window 126), moves the focus with Tab / Shift+Tab and handles F1,
// Shift+F1 and Escape there. The help is VESPUNAR.HTM beside the program, opened in the
// user's browser at the anchor of a context number ("#c124").
//
// How the main window procedure uses this unit:
//
//   WM_CREATE         install_kbdproc(child) for each of the six children after creating it
//   WM_COMMAND        first: if (context_help_command(hwnd, wParam, lParam)) return 0;
//                     (in help mode the command does not run; it becomes a help request)
//   WM_SETCURSOR      if (context_help_setcursor(hwnd)) return TRUE; else default processing
//   WM_INITMENU       return context_help_initmenu(hwnd);
//   WM_ENTERIDLE      context_help_enteridle(hwnd, wParam); then default processing
//   "commdlg_help"    help_for_common_dialog(hwnd); return 0;
//                     (the number: RegisterWindowMessage(HELPMSGSTRING))
//   WM_DESTROY        help_quit(hwnd);
//   command 106       help_index(hwnd);      command 141   help_using(hwnd);
#pragma once

#include <windows.h>

namespace frontend {

// ---- Keyboard ------------------------------------------------------------------------------

// Subclasses one of the six children (its control number 121 to 126 gives its entry in the
// table of previous procedures).
void install_kbdproc(HWND child);

// The subclass procedure of the six children.
LRESULT CALLBACK KBDPROC(HWND child, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Context-help mode -------------------------------------------------------------------

// Shift+F1 or F1 on an open menu: help mode on, the help cursor shown.
void enter_help_mode();
// Escape in a child: help mode off, the class cursor back.
void leave_help_mode();
bool in_help_mode();

// WM_COMMAND. Outside help mode returns false: run the command. In help mode returns true:
// the command has been turned into a help request (or the "Help not available" box), and
// must not run.
bool context_help_command(HWND main_window, WPARAM wParam, LPARAM lParam);

// WM_SETCURSOR. In help mode shows the help cursor and returns true (the message is handled,
// also over the children); otherwise false.
bool context_help_setcursor(HWND main_window);

// WM_INITMENU. Shows the help cursor in help mode; returns the value for the window
// procedure to return (1).
LRESULT context_help_initmenu(HWND main_window);

// WM_ENTERIDLE. From a menu with F1 down: help mode on, and Enter posted so that the
// highlighted item's command arrives in help mode.
void context_help_enteridle(HWND main_window, WPARAM wParam);

// The help context of a command in help mode (0: none, as for 119 and 143).
DWORD help_context_of_command(int command);

// ---- Help ------------------------------------------------------------------------------

enum class HelpFile { program, using_help };

// The one help function every help call goes through, with WinHelp's commands: HELP_INDEX
// (data 0), HELP_CONTEXT (data: the context number) and HELP_QUIT (does nothing: the browser
// is the user's). HelpFile::using_help is the help's section on using the help.
void win_help(HWND owner, HelpFile file, UINT command, ULONG_PTR data);

inline void help_index(HWND owner) { win_help(owner, HelpFile::program, HELP_INDEX, 0); }
inline void help_using(HWND owner) { win_help(owner, HelpFile::using_help, HELP_INDEX, 0); }
inline void help_topic(HWND owner, DWORD context) {
    win_help(owner, HelpFile::program, HELP_CONTEXT, context);
}
inline void help_quit(HWND owner) { win_help(owner, HelpFile::program, HELP_QUIT, 0); }

// The registered message "commdlg_help" reached the main window: the topic help_context.
void help_for_common_dialog(HWND main_window);

// ---- Test seam -----------------------------------------------------------------------------
struct HelpRequest {
    HWND owner;
    HelpFile file;
    UINT command;
    ULONG_PTR data;
};
// While set, win_help hands every request and the URL it would open to `opener` instead of
// the browser. nullptr restores the browser.
using HelpOpener = void (*)(const HelpRequest& request, const char* url);
void set_help_opener_for_test(HelpOpener opener);

}  // namespace frontend
