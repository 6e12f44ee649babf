// The About box, the overwrite prompt and its rename dialog, and the centring of dialogs.
#pragma once

#include <windows.h>

namespace frontend {

INT_PTR CALLBACK ABOUTPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// The overwrite prompt ("REPLACE"): lParam of WM_INITDIALOG is the engine's member_name
// (engine::kReplaceNameSize bytes). Ends with 100 No, 102 Yes, 103 All (also sets overwrite_all), 104 None,
// 105 Rename (member_name then holds the new name).
INT_PTR CALLBACK REPLACEPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// The rename dialog ("RENAME"): ends with 103 after writing the edit's text into the name
// buffer (as much as its kReplaceNameSize - 1 bytes hold, a UTF-8 name cut between two
// characters), or 104.
INT_PTR CALLBACK RENAMEPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs the overwrite prompt for `member_name`, owner the main window; returns its answer.
// The name is in the archive's character set: OEM, or UTF-8 when `utf8` (the member's name
// flag); it is shown in UTF-16, and a new name goes back in the name's own set.
int ask_replace_dialog(char* member_name, bool utf8 = false);

}  // namespace frontend
