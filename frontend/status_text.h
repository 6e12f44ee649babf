// The status text: one growing block of UTF-8 text (512-byte steps, at most 65,024 bytes) that
// holds every message, comment and displayed member of the engine, with its line count. The
// engine's bytes are converted once, on the way in; the window and the clipboard take UTF-16.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace frontend {

// The store. Invariant: status_text is null exactly when status_capacity is 0; otherwise it
// holds status_length bytes of text (no NUL) in a block of status_capacity bytes, a multiple
// of 512. status_lines counts one line per LF plus one for a last line without LF; 32 bits,
// because 65,024 bytes of bare LFs are that many lines, more than 16 bits hold.
extern HGLOBAL status_text;
extern std::uint32_t status_length;
extern std::uint32_t status_capacity;
extern std::int32_t status_lines;

// 1: the user refused to clear a full store; text is dropped until the next operation.
extern std::int16_t status_cancelled;

inline constexpr std::uint32_t kStatusStep = 512;
inline constexpr std::uint32_t kStatusLimit = 65536;     // the store stays below this
inline constexpr std::size_t kMessageBufferSize = 318;   // formatted messages, NUL included

// Appends `length` bytes as they are (no CR insertion), converted from code page 437 to UTF-8
// unless `utf8` says they are UTF-8 already (a comment the engine found to be UTF-8: its bytes
// go in unchanged, so that a character cut between two appends is whole again in the store);
// tells the status window with `repaint`. A full store is cleared after the "Note" question.
int status_append(const char* text, std::uint16_t length, std::int16_t repaint, bool utf8 = false);
// The same for text that is UTF-8 already.
int status_append_utf8(std::string_view text, std::int16_t repaint);
int status_append_text(const char* text, std::int16_t repaint);

// Formats like printf and appends with CR before each LF when the text and its CRs fit the
// 318-byte message buffer; a longer message is formatted whole into a buffer of its own size
// and goes in with bare LFs, as a message whose CRs do not fit does. `name_utf8`: the member
// the message names has a UTF-8 name (the run says so), so UTF-8 in it is read as such.
int status_vprintf(const char* format, std::va_list args, bool name_utf8 = false);
int status_print_text(const char* text, bool name_utf8 = false);

// Rewrites the NUL-terminated text in `buffer` (of `size` bytes) with CR before every LF when
// the text, its NUL and the CRs fit; otherwise leaves it unchanged. Returns true when rewritten.
bool expand_line_ends(char* buffer, std::size_t size);

// Frees the text and resets the counters and the status window's scroll state.
void status_clear();
// Puts the text on the clipboard as CF_UNICODETEXT (of at most 65,534 bytes of the store).
void status_copy_to_clipboard(HWND owner);
// The low 16 bits of status_length.
std::uint16_t status_text_length();

}  // namespace frontend
