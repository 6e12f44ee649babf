// Start-up: window classes, the work area, the drag-and-drop probe, the command-line archive,
// the settings file with its first-run migration, the main window and the message loop.
#pragma once

#include <windows.h>

namespace frontend {

// Registers "Vespunar" (VESPUNARWNDPROC) and "MsgWndw" (STATUSPROC); nonzero on success.
BOOL register_classes(HINSTANCE instance);

// Copies the settings of the system profile's section "Vespunar" into the settings file,
// deletes that section and writes "FirstUse" "no".
void migrate_profile_settings();

// Start-up steps 4 to 6: locates the command-line archive (a pair of double quotes around the
// whole line is taken off first), runs the migration on first use, reads the settings.
// Returns true when this is the first use (the About box is then due).
bool read_start_settings(const char* command_line);  // the command line in UTF-8

// Everything up to the message loop: classes (without a previous instance), the work area,
// settings, the main window, the About command on first use, the help cursor, showing the
// window. Returns false (after freeing what it took) when start-up fails.
bool start_up(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show);

// Runs the message loop until WM_QUIT; returns its wParam.
int run_message_loop();

// Frees the work area (after the loop, once the main window is gone).
void shut_down();

// The whole program: start_up, the loop, shut_down. 0 when start-up fails.
int vespunar_main(HINSTANCE instance, HINSTANCE previous, const char* command_line, int show);

}  // namespace frontend
