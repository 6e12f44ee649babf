// The front end's shared state: option bits, command-number state values, the work area of
// paths and dialog records, the window handles and font metrics, and the settings file.
//
// Who writes what:
//   startup.cpp      option_flags (settings bits), lb_action, cmdline_open_result, the work area,
//                    app_instance, help_cursor; the settings file on the first run
//   main_window.cpp  main_window and its children, char_width, line_height, cx_border,
//                    cy_border, lb_item_count, lb_rows, status_rows, name_column,
//                    subclass_table, view_mode, the toggled option bits
//   selection_runs.cpp and the overwrite prompt: overwrite_all, icon_switched
//   sound options    sound_option, sound_file; keyboard help: help_mode
// Everything runs on the one GUI thread.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdint>

#include "engine/run.h"

namespace frontend {

// ---- option_flags ---------------------------------------------------------------------------
// Bits 0-4, 10 and 11 are settings (menu toggles, stored in the settings file); 6-9 run-time state.
namespace option {
inline constexpr std::uint16_t recreate_dirs = 0x0001;         // "Re-createDirs"
inline constexpr std::uint16_t translate_crlf = 0x0002;        // "Translate"
inline constexpr std::uint16_t long_format = 0x0004;           // "Format" long (clear: short)
inline constexpr std::uint16_t overwrite_existing = 0x0008;    // "Overwrite"
inline constexpr std::uint16_t unzip_to_archive_dir = 0x0010;  // "UnzipToZipDir"
inline constexpr std::uint16_t overwrite_all = 0x0040;         // rest of the current operation
inline constexpr std::uint16_t icon_switched = 0x0080;         // class icon is "UNZIPPED"
inline constexpr std::uint16_t help_mode = 0x0100;             // context-help mode
inline constexpr std::uint16_t drag_drop_available = 0x0200;   // the shell has DragAcceptFiles
inline constexpr std::uint16_t auto_clear_status = 0x0400;     // "AutoClearStatus"
inline constexpr std::uint16_t dos_names = 0x0800;             // "DosNames"
}  // namespace option

extern std::uint16_t option_flags;

inline bool option_on(std::uint16_t bit) { return (option_flags & bit) != 0; }
inline void set_option_bit(std::uint16_t bit, bool on) {
    option_flags = std::uint16_t(on ? (option_flags | bit) : (option_flags & ~bit));
}

// ---- command numbers (menu items, controls, accelerators) -------------------------------------
namespace cmd {
inline constexpr int about_ok = 1;
inline constexpr int sound_none = 101;  // sound_option values share the menu's numbering
inline constexpr int sound_beep = 102;
inline constexpr int sound_play_during = 103;
inline constexpr int sound_play_after = 104;

inline constexpr int open = 101;
inline constexpr int exit = 102;
inline constexpr int short_format = 104;
inline constexpr int long_format = 105;
inline constexpr int help_index = 106;
inline constexpr int about = 107;
inline constexpr int recreate_dirs = 108;
inline constexpr int overwrite = 109;
inline constexpr int translate = 110;
inline constexpr int unzip_to_zip_dir = 111;
inline constexpr int sound_options = 118;
inline constexpr int copy_status = 119;
inline constexpr int select_all = 120;
inline constexpr int listbox = 121;        // the archive listbox's control number
inline constexpr int extract = 122;        // buttons 122-125
inline constexpr int display = 123;
inline constexpr int test = 124;
inline constexpr int show_comment = 125;
inline constexpr int status_window = 126;  // the status window's control number
inline constexpr int auto_clear = 129;
inline constexpr int select_pattern = 130;
inline constexpr int view_split = 131;
inline constexpr int view_listbox = 132;
inline constexpr int view_status = 133;
inline constexpr int action_extract = 135;
inline constexpr int action_display = 136;
inline constexpr int action_test = 137;
inline constexpr int deselect_all = 138;
inline constexpr int clear_status = 139;
inline constexpr int windows_help = 141;
inline constexpr int unzip_to = 142;
inline constexpr int focus_status = 143;
inline constexpr int cancel_run = 144;     // the Cancel button, there only while a run goes
inline constexpr int dos_names = 155;
}  // namespace cmd

// ---- other state values --------------------------------------------------------------------
extern std::int16_t lb_action;            // 135 extract, 136 display, 137 test (double-click)
extern std::int16_t view_mode;            // 131 split, 132 listbox maximized, 133 status maximized
extern std::int16_t sound_option;         // 101 none, 102 beep after, 103 play during, 104 play after
extern std::int32_t help_context;         // context for a common dialog's Help button
extern std::int16_t cmdline_open_result;  // OpenFile result for the command line; < 0: not found
extern unsigned jobs_setting;             // "Jobs": members decoded at once; 0 every core

// ---- the work area ---------------------------------------------------------------------------
inline constexpr std::size_t kPathSize = 128;  // the Unzip To dialog and its setting
// The archive's path and every folder derived from it, in UTF-8: as long as the engine takes
// and a NUL, so that an archive deep in a project or a synced folder opens.
inline constexpr std::size_t kArchivePathSize = engine::kArchivePathMax + 1;
// What a wide call may hand back as one path: the extended form's 32,767 units and a NUL.
inline constexpr std::size_t kWidePathUnits = 32768;
inline constexpr std::size_t kTotalsSize = 80;
inline constexpr std::size_t kScratchSize = 256;

struct WorkArea {
    // The paths are UTF-8 (see path_text.h).
    char archive_path[kArchivePathSize];  // current archive, empty when none is open
    char archive_dir[kArchivePathSize];   // its directory
    // Extraction directory; empty when none chosen. It takes the archive's folder, whatever its
    // length; the Unzip To dialog and the DefaultUnzipToDir setting hold kPathSize bytes.
    char unzip_to_dir[kArchivePathSize];
    wchar_t unzip_to_path[kPathSize];  // path buffer of the Unzip To dialog (UTF-16)
    char totals_line[kTotalsSize];  // written by the listing, painted under the listbox
    char text_scratch[kScratchSize];  // settings values as read, messages, the caption
    char sound_file[kArchivePathSize];  // wave file of the sound options (UTF-8)
    OPENFILENAMEW sound_dialog;     // browsing for sound files
    MSG message;                    // the message loop's record
    OFSTRUCT cmdline_open;          // result of locating the command-line archive
};

// Allocated zero-filled at start, freed after the message loop; null outside that time.
extern WorkArea* work;

// Take and free the work area (start-up does this; tests that drive the windows in-process too).
[[nodiscard]] bool allocate_work_area();
void free_work_area();

// ---- windows, font, layout -----------------------------------------------------------------
extern HINSTANCE app_instance;
extern HWND main_window;
extern HWND member_listbox;   // control 121
extern HWND status_window;    // control 126
extern HWND buttons[4];       // controls 122-125: Extract, Display, Test, Show Comment
extern HFONT fixed_font;      // the system's fixed-pitch stock font
extern HCURSOR help_cursor;   // "HELPCURSOR", for context-help mode

extern int char_width;        // average character width of fixed_font (ch)
extern int line_height;       // character height + external leading (lh)
extern int cx_border;         // SM_CXBORDER, read at creation
extern int cy_border;         // SM_CYBORDER
extern int lb_item_count;     // listbox items after the last refill
extern int lb_rows;           // visible listbox rows (layout)
extern int status_rows;       // visible status rows (layout)
extern int name_column;       // 27 short, 58 long: where a listing line's name begins

// The six subclassed children, control numbers 121-126 in order.
struct SubclassEntry {
    WNDPROC previous;  // the control's own window procedure
    HWND window;
};
inline constexpr int kSubclassCount = 6;
extern SubclassEntry subclass_table[kSubclassCount];

// ---- the listbox's member lines ---------------------------------------------------------------
// The listing hands each line with where its name starts and the name as the archive stores it;
// the line's index in the listbox is its index here (the listbox is not sorted).
struct ListingEntry {
    std::size_t name_offset;  // index in the line where the shown name begins
    char* stored_name;        // NUL-terminated, archive bytes
};
// The entry of listbox line `index`, or null when there is none.
const ListingEntry* listing_entry(int index);
// Forgets every entry (the listbox was emptied).
void clear_listing_entries();

// ---- settings file ("VESPUNAR.INI", section "Vespunar") ---------------------------------------
namespace key {
inline constexpr const char* first_use = "FirstUse";
inline constexpr const char* recreate_dirs = "Re-createDirs";
inline constexpr const char* translate = "Translate";
inline constexpr const char* format = "Format";
inline constexpr const char* overwrite = "Overwrite";
inline constexpr const char* unzip_to_zip_dir = "UnzipToZipDir";
inline constexpr const char* default_unzip_to_dir = "DefaultUnzipToDir";
inline constexpr const char* auto_clear_status = "AutoClearStatus";
inline constexpr const char* dos_names = "DosNames";
inline constexpr const char* lb_selection = "LBSelection";
inline constexpr const char* sound_option = "SoundOption";
inline constexpr const char* sound_name = "SoundName";
inline constexpr const char* window_placement = "WindowPlacement";  // written at close
inline constexpr const char* jobs = "Jobs";  // only read: set by hand, absent for nearly everyone
}  // namespace key
inline constexpr const char* kSettingsSection = "Vespunar";

// The settings file's full path in UTF-8: %VESPUNAR_INI% when set, else
// %APPDATA%\Vespunar\VESPUNAR.INI (its folder is created on first use). Both are found through
// the wide calls, so that a profile folder named outside the ANSI code page holds the file.
// Valid until the next call.
const char* settings_path();

// A value in the ANSI code page (the plain keys, and what the system profile held), read and
// written with the profile functions on the settings file; read_setting returns the length read,
// write_setting false when the write failed.
DWORD read_setting(const char* key, const char* default_value, char* out, DWORD out_size);
bool write_setting(const char* key, const char* value);
// A value of UTF-8 text (a folder's path) read and written so that every character survives.
// The file stays in the ANSI code page, as the program of old reads it, as long as every value
// written fits that code page; the first that does not turns the file into UTF-16 (with its
// byte-order mark), which the platform's profile functions read and write from then on, and in
// which every value already there reads as it did. read_text_setting cuts a value that does not
// fit `out_size` bytes between two characters; it returns the length read.
DWORD read_text_setting(const char* key, const char* default_value, char* out, DWORD out_size);
bool write_text_setting(const char* key, const char* utf8_value);
// Writes "yes" or "no".
bool write_yes_no(const char* key, bool on);
// true exactly when the stored value is "yes" in any letter case; a missing key gives `default_on`.
bool read_yes_no(const char* key, bool default_on);

// ---- shared helpers ----------------------------------------------------------------------------
// Centres a dialog on its parent (or on the screen without one), x on a multiple of 8.
void center_on_parent(HWND parent, HWND dialog);

// The message boxes of the front end's own failures and notices.
// Message boxes; their texts are UTF-8.
void warning_box(HWND owner, const char* text, const char* caption = nullptr);
void notice_box(HWND owner, const char* text);  // caption "Vespunar", information icon

}  // namespace frontend
