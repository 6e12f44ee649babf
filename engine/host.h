// What the archive engine needs from the program that drives it.
//
// The engine (engine/, decoders/) is portable; it never talks to a window, a terminal or a
// dialog itself. Everything it shows or asks goes through the functions below, which each host
// defines once: the Windows front end (frontend/) with its real windows, the console host (cli/)
// for a terminal, and the tests (tests/support/recording_host) by recording every call.
//
// All calls happen on the host's one thread, inside engine_process().
// Text handed to the host is the engine's own bytes: member names as stored in the archive
// (code page 437, or UTF-8 when the member says so), messages in ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace host {

// ---- Status text -------------------------------------------------------------------------
// The engine's message output. Each returns 0; a text the host cannot store is dropped.
//   status_printf       printf-style message; the host may insert CR before LF (the front end
//                       does when the message fits its 318-byte buffer; the console host does not)
//   status_fprintf      the same; the stream is ignored
//   status_print_text   a NUL-terminated text, unformatted, by the status_printf path
//   status_append       exactly `length` bytes, no CR insertion; `repaint` 1 asks the host to
//                       scroll to the end and repaint (displayed member data come with 0)
//   status_append_text  status_append of a NUL-terminated text (archive comments)
int status_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int status_fprintf(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int status_print_text(const char* text);
int status_append(const char* text, std::uint16_t length, std::int16_t repaint);
int status_append_text(const char* text, std::int16_t repaint);

// 1: each append scrolls to the end and repaints. The front end clears it during Display runs
// and comment displays; the engine reads it for status_printf's appends.
extern std::int16_t status_repaint;

// ---- Member list ---------------------------------------------------------------------------
inline constexpr int kListboxErr = -1;       // answers like LB_ERR
inline constexpr int kListboxErrSpace = -2;  // answers like LB_ERRSPACE

// Adds one listing line. `line` is NUL-terminated, in the host's character set (the name in it
// was converted with name_to_display); `name_offset` is the index in `line` where the member's
// name starts: 27 (short) or 58 (long) unless a number overflowed its column. `stored_name` is
// the member's name exactly as the archive holds it, so that a host can hand it back to a later
// run and select exactly this member. Returns the line's index (0 or more), kListboxErr or
// kListboxErrSpace.
int add_listing_line(const char* line, std::size_t name_offset, const char* stored_name);

// The host's 80-byte totals line buffer, which the listing fills with its totals.
char* totals_line();

// ---- Boxes, prompts and sounds -----------------------------------------------------------
// A message box with the exclamation icon and no caption (the listbox failures of the listing).
void show_listing_error(const char* text);

// "A write error has occurred. Perhaps the disk is full. Continue ?" with OK and Cancel,
// caption "Vespunar", exclamation icon. Returns true for OK.
bool ask_continue_after_write_error();

// MessageBeep(type): 0 for the plain beep the directory reader sounds, 1 as the front end uses it.
void message_beep(unsigned type);

// The overwrite prompt for an existing output file. `member_name` (260 bytes) holds the mapped
// output path. Returns 100 (No), 102 (Yes), 103 (All), 104 (None) or 105 (Rename, with the new
// name written into member_name, at most 259 characters and a NUL). The host puts back its
// normal cursor while asking and the wait cursor afterwards.
int ask_replace(char* member_name);

// Called just before each member is decoded, in extract, display and test runs.
void play_during_sound();

// The answer to the VMS-format question: reads one line of at most 8 characters into `answer`
// (9 bytes, NUL-terminated, line end removed). Returns false, leaving `answer` untouched, when
// no line can be had.
bool read_vms_answer(char answer[9]);

// Converts a stored member name to the host's character set for showing it: code page 437 bytes
// unless `utf8` (general-purpose flag bit 11), in which case the bytes are UTF-8. Writes a
// NUL-terminated text of at most out_size - 1 bytes.
void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size);

}  // namespace host
