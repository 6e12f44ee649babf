// The main window: listbox, painted header and totals rows, the four buttons and the status
// window; its layout, caption, button states, opening archives, format and view switches, and
// the dispatch of every menu, button and accelerator command.
#pragma once

#include <windows.h>

namespace frontend {

LRESULT CALLBACK VESPUNARWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Places the children from the font metrics; `widen` also lets the main window grow to the
// listing format's minimum width.
void layout_main_window(bool widen);
// Caption "Vespunar - NAME  -  DIR" and the Edit items 120, 138, 130.
void update_caption();
// Extract, Display, Test follow the selection; Show Comment the archive comment's length.
void update_buttons();
// Lists the current archive into the listbox.
void refill_listbox();
// Derives archive_dir (and, where due, unzip_to_dir) from a new archive_path and makes
// archive_dir current.
void adopt_archive();
// After Open or a drop: refill, select item 0, buttons, totals band, caption.
void show_new_archive();
// Shows or hides the children for view 131 or 133.
void set_view(int mode);
// The directory part of `path` into `out` (kArchivePathSize bytes); both UTF-8.
void archive_dir_of(const char* path, char* out);

// The selected listbox indexes in a block from LocalAlloc (free with LocalFree); returns their
// number: 0 none (no block), negative on failure (no block).
int save_selection(HLOCAL* block);
// Selects again the `count` indexes of `block` and frees it.
void restore_selection(int count, HLOCAL block);

// The painted texts of the format.
const char* header_text(bool long_format);
const char* separator_text(bool long_format);

// Draws the header, separator, totals rows and the action frame into `hdc` (WM_PAINT, tests).
void paint_content(HDC hdc);

// Makes `dir` (UTF-8) the current drive and directory; a bare drive "C:" means its root.
// False when the directory cannot be entered.
bool change_directory(const char* dir);

// The current archive's path, as the engine takes it (UTF-8, as it is held), into `out`
// (kArchivePathSize bytes).
void archive_path_for_engine(char* out);

// Drag and drop on or off, when the shell offers it.
void accept_drops(bool on);

// Accelerator table "VespunarAccels" (the message loop translates with it).
extern HACCEL main_accelerators;

}  // namespace frontend
