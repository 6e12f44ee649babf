// The front end's text at the window boundary. Inside the front end, text the engine hands over
// is kept as UTF-8 (converted once from the engine's bytes: code page 437, or UTF-8 when the
// engine says the name is UTF-8); the windows, the dialogs and the clipboard take UTF-16, made
// from that UTF-8 just before a call of the wide API.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace frontend {

// UTF-16 of text in `code_page` (CP_UTF8: a byte that starts no valid sequence becomes U+FFFD).
std::wstring wide_from(UINT code_page, std::string_view text);
// Text in `code_page` of UTF-16 text (CP_UTF8: an unpaired surrogate becomes U+FFFD; the ANSI
// code page: a character it lacks becomes its default character).
std::string narrow_from(UINT code_page, std::wstring_view wide);

inline std::wstring wide_from_utf8(std::string_view utf8) { return wide_from(CP_UTF8, utf8); }
inline std::string utf8_from_wide(std::wstring_view wide) { return narrow_from(CP_UTF8, wide); }

// Appends the UTF-8 form of `length` code page 437 bytes to `out`. Bytes below 128 (line ends
// and tabs among them) are kept as they are.
void append_cp437_as_utf8(const char* bytes, std::size_t length, std::string& out);

// The engine's text as UTF-8: `bytes` are code page 437 unless `utf8`, in which case they are
// kept, with each byte that starts no valid sequence replaced by '?'.
std::string utf8_from_engine(std::string_view bytes, bool utf8);

// A stored member name as the front end shows it: UTF-8 made from code page 437 (controls
// shown as the DOS glyphs, so that no name can break a line), or the UTF-8 name with invalid
// bytes as '?'. Writes at most out_size - 1 bytes and a NUL, never half a character.
void display_name_utf8(const char* stored, bool utf8, char* out, std::size_t out_size);

// SetWindowTextW / SetDlgItemTextW with UTF-8 text.
void set_window_text_utf8(HWND window, const std::string& utf8);
void set_item_text_utf8(HWND dialog, int item, const std::string& utf8);
// GetWindowTextW of a control, as UTF-8; at most `max_chars` UTF-16 units are read.
std::string item_text_utf8(HWND dialog, int item, int max_chars);

}  // namespace frontend
