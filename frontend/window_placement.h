// The main window's size limits and its placement between starts: the smallest size that still
// shows the buttons and a few lines of both panes, and the normal rectangle and maximized state
// kept in the settings file under "WindowPlacement".
#pragma once

#include <windows.h>

#include <string>

namespace frontend {

// Rows of the listbox and of the status window (together) that the smallest window keeps.
inline constexpr int kMinPaneRows = 10;

// The smallest client area that keeps the four buttons and kMinPaneRows rows visible, for the
// current font metrics.
SIZE min_client_size();
// Fills ptMinTrackSize of a WM_GETMINMAXINFO for the main window (style and menu as created).
void set_min_track_size(HWND hwnd, MINMAXINFO* info);

// A placement as stored: the normal (restored) rectangle and whether the window was maximized.
struct StoredPlacement {
    RECT normal;     // screen coordinates of the restored window
    bool maximized;  // shown maximized when it was closed
};
// "left top right bottom normal|maximized".
std::string format_placement(const StoredPlacement& p);
// False for text that is not a placement (missing numbers, an empty or inverted rectangle).
bool parse_placement(const char* text, StoredPlacement* out);

// Moves and sizes `rect` so that it lies on the work area of the monitor nearest to it, no
// smaller than `min_size` and no larger than that work area.
RECT clamp_to_monitor(RECT rect, SIZE min_size);

// Writes the main window's placement to the settings file.
void save_window_placement(HWND hwnd);
// Puts a window that is not shown yet where the settings file says, clamped to a visible
// monitor. Returns the show state to use: `show`, or SW_SHOWMAXIMIZED when the window was
// closed maximized and `show` asks for a normal window.
int restore_window_placement(HWND hwnd, int show);

}  // namespace frontend
