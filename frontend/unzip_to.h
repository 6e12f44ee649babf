// The Unzip To chooser: the platform's old-style common save dialog, turned into a directory
// picker by the template "SELDIR" and the hook SELECTDIRPROC.
//
// The hook hides the file controls; on OK it puts a dummy file name into the hidden file-name
// field, so that the dialog accepts whatever directory is shown. When the dialog has succeeded,
// the returned path is cut back to that directory, and "&Save as Default" (control 101) also
// writes it to the settings as "DefaultUnzipToDir".
#pragma once

#include <windows.h>

namespace frontend {

// Command 142. Runs the dialog (the wide one: a folder's name keeps every character) owned by
// `main_window`, starting in unzip_to_dir. On OK the
// chosen directory becomes unzip_to_dir (no trailing backslash, except for a root such as
// "D:\") and the function returns true: the caller then updates the caption. Cancel returns
// false and changes nothing. A failing common dialog, or a path whose UTF-8 form does not fit
// the program's 128-byte path, shows
// "Internal error: Cannot change directory. Common dialog error code is 0x%lX." and returns
// false. The caller switches drag and drop off around the call. Sets help_context to 147.
bool choose_unzip_to_dir(HWND main_window);

// The hook procedure of the dialog. Returns 0, so the common dialog goes on with its own
// handling, for every message but the Help button: that one the hook passes to the owner as
// "commdlg_help" itself (returning 1), since not every platform's dialog does.
UINT_PTR CALLBACK SELECTDIRPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Cuts a path returned by the dialog ("C:\OUT\dummy") back to its directory: "C:\OUT";
// a root keeps its backslash ("D:\dummy" gives "D:\"). A path without a backslash is left
// unchanged.
void cut_to_directory(char* path);
void cut_to_directory(wchar_t* path);

}  // namespace frontend
