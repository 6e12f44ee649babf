// Character sets of archive member names.
//
// Names in archives are code page 437 (the DOS "OEM" set) unless the member sets the UTF-8
// flag (general-purpose bit 11). The Windows front end shows text in Windows-1252 ("ANSI");
// terminals and Linux file names want UTF-8. These tables stand in for OemToAnsi where the
// platform has none, and give the UTF-8 forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Unicode code point of each code page 437 byte (0x00-0x7F map to themselves).
std::uint16_t cp437_code_point(std::uint8_t byte);

// Windows-1252 byte shown for a code page 437 byte: the same character where 1252 has it, a
// look-alike otherwise (box drawing becomes + - |, Greek letters their Latin neighbours).
std::uint8_t cp437_to_1252(std::uint8_t byte);

// OemToAnsi over a NUL-terminated text, in place.
void oem_to_ansi_in_place(char* text);

// Converts NUL-terminated code page 437 text to UTF-8, writing at most out_size - 1 bytes and a
// NUL (a character that does not fit whole is left out, with everything after it). With
// `show_controls`, the bytes 0x01-0x1F and 0x7F become the glyphs the DOS screen shows for them
// instead of control characters, so that a name can never steer a terminal. Returns the length.
std::size_t cp437_to_utf8(const char* in, char* out, std::size_t out_size, bool show_controls);

// Copies NUL-terminated UTF-8 text, replacing each byte that does not begin a valid sequence
// (and, with `show_controls`, each C0 control and DEL) by '?'. Same output rules as above.
std::size_t utf8_sanitize(const char* in, char* out, std::size_t out_size, bool show_controls);

// Converts NUL-terminated UTF-8 to code page 437 (the inverse of cp437_to_utf8 without
// `show_controls`). Returns false, leaving `out` undefined, when a character has no 437 form,
// the input is not valid UTF-8, or the result does not fit in out_size - 1 bytes.
bool utf8_to_cp437(const char* in, char* out, std::size_t out_size);

// A member's name or path as the engine holds it (code page 437 bytes, or UTF-8 when `is_utf8`:
// the engine's decision for the member) in UTF-8, the form the file layer takes on every system.
// Returns false when the result would not fit in out_size - 1 bytes.
bool engine_name_to_utf8(const char* name, bool is_utf8, char* out, std::size_t out_size);

// Encodes one code point as UTF-8 into out (room for 4 bytes); returns the byte count.
std::size_t encode_utf8(std::uint32_t code_point, char* out);

// What a run of bytes is as text: plain ASCII; valid UTF-8 holding at least one multi-byte
// sequence (text that can only have been meant as UTF-8: code page 437 text with letters above
// 127 is almost never valid UTF-8); or neither.
enum class Utf8Kind { ascii, utf8, invalid };
Utf8Kind classify_utf8(std::string_view bytes);

}  // namespace platform
