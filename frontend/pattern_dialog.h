// The modeless "Select Files by Pattern" dialog (template "PATTERN").
//
// The user types wildcard patterns; Select or Deselect sets the selection state of every
// archive listbox line whose member name matches one of them. The dialog shares the program's
// message loop: the loop must offer each message to it first,
//
//     if (frontend::pattern_dialog && IsDialogMessage(frontend::pattern_dialog, &msg)) continue;
//
// before TranslateAccelerator, so that keys typed into the pattern never reach the main
// window's accelerators.
#pragma once

#include <windows.h>

namespace frontend {

// The open pattern dialog, or nullptr. Written only by this unit.
extern HWND pattern_dialog;

// Command 130 (menu item or F4). Creates the dialog, owned by `main_window`, unless one is
// already open. Sets help_context to 131 when it creates the dialog.
void open_pattern_dialog(HWND main_window);

// The dialog procedure of "PATTERN".
INT_PTR CALLBACK PATTERNSELECTPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace frontend
