// Running the engine on the listbox selection (Extract, Display, Test, double-click) and on the
// archive comment (Show Comment).
#pragma once

#include <windows.h>

#include <cstddef>

namespace frontend {

// Mode 0 extract, 1 display, 2 test. Runs the engine over the selected members in batches of
// at most 63 names; the whole archive in one run when every line is selected.
void run_on_selection(HWND main, int mode);

// Shows the archive comment in the status window.
void show_archive_comment(HWND main);

// True from the start of an operation on the selection until its last run has ended.
// run_on_selection starts the operation on the run thread and returns at once; the window's
// commands and menu stay grey until finish_operation (kRunDoneMessage) has put them back.
bool run_in_progress();
// The end of the operation, on the window's thread: the last status text, a line when the user
// stopped it, the window's commands, the cursor, the after-operation sound and the icon.
void finish_operation();
// How many members the engine may decode at once in an Extract or Test run: the "Jobs" setting,
// or every core when it is 0 (at least 1, at most 64). Display runs decode one at a time: their
// text goes into the status window as it is decoded.
unsigned decode_jobs();
// The worst result code of the last operation's runs.
int last_operation_result();
// The Cancel button shown while an operation runs (control kCancelRun), made by the main window.
extern HWND cancel_button;

// The cursor that was current when the run began (the overwrite prompt puts it back while it
// is up) and the wait cursor.
extern HCURSOR saved_cursor;
extern HCURSOR wait_cursor;

// A stored member name as a pattern that matches exactly that name: the engine reads every
// name it is given as a wildcard pattern, so "*", "?" and "[" are put in sets of their own.
// Writes at most out_size - 1 bytes and a NUL; returns the length, or out_size when it does not
// fit (out is then undefined).
std::size_t literal_pattern(const char* name, char* out, std::size_t out_size);

// What one batch handed to the engine, for tests: called once per engine run of an operation
// with the run's names (null for the whole archive) and their count.
using BatchObserver = void (*)(int mode, int names_given, const char* const* names);
void set_batch_observer_for_test(BatchObserver observer);

}  // namespace frontend
