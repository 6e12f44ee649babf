// Paths in the front end: the archive's path, its folder and the extraction folder are held in
// UTF-8, the form the engine and the file layer take, so that a name outside the ANSI code page
// survives from the dialog that gave it to the file that is opened. They become UTF-16 where a
// wide call takes them, and ANSI only where an ANSI dialog or the settings file does.
#pragma once

#include <cstddef>
#include <string>

namespace frontend {

// UTF-8 (a path, or any text the front end holds in UTF-8) as UTF-16.
std::wstring wide_of(const char* utf8);

// UTF-16 as UTF-8 into out (out_size bytes, NUL-terminated). False, with out empty, when it
// does not fit: a path cut short would name another file.
bool utf8_of(const wchar_t* wide, char* out, std::size_t out_size);

// Text of the ANSI code page as UTF-8, and back (for the ANSI dialog and the settings file);
// the same rules as utf8_of.
bool ansi_to_utf8(const char* ansi, char* out, std::size_t out_size);
bool utf8_to_ansi(const char* utf8, char* out, std::size_t out_size);

// The folder the program was started from, with its trailing backslash; empty when the system
// cannot say. Read whole however deep the folder lies.
std::wstring program_directory();

// The longest start of `utf8` that fits in n bytes without cutting a character.
std::size_t utf8_prefix_length(const char* utf8, std::size_t n);

}  // namespace frontend
