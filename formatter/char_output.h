// Character output: every character of the formatted document leaves through put_char, which
// translates it, drops pages outside the selection, delays blanks (so trailing blanks are never
// written and runs of blanks can become tabs) and renders underline, bold and italic as the
// printer mode says: PRINTCAP control strings, backspace overstrikes, or terminal attributes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formatter {

constexpr std::int16_t ATTR_UNDERLINE = 1;
constexpr std::int16_t ATTR_BOLD = 2;
constexpr std::int16_t ATTR_ITALIC = 4;

// Attribute bits of the character being written. Set by output_line for each line character
// and left as it is for everything else; put_char itself removes ATTR_UNDERLINE at every
// character that is not a letter or digit.
extern std::int16_t char_attr;

// Writes one byte value c (0-255) of the document.
void put_char(int c);
// put_char for each of count characters, char_attr set to each one's attribute first; the
// attributes are cleared as they are used.
void put_line(const char* chars, unsigned char* attrs, int count);

// Where the bytes go: null writes standard output. Bytes are collected and handed over in
// large pieces; newlines become the platform's text line ends here.
void set_output_sink(void (*sink)(void* context, const char* data, std::size_t size),
                     void* context);
// Hands over everything collected so far.
void flush_output();
// True when a write to standard output failed during the run.
bool output_failed();

// Fresh state for a new run.
void char_output_reset();
// End of a normal run: the terminal or printer is left in plain attributes, all output handed
// over.
void char_output_finish();

}  // namespace formatter
