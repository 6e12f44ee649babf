// Character output: every character of the formatted document leaves through put_char, which
// translates it, drops pages outside the selection, delays blanks (so trailing blanks are never
// written and runs of blanks can become tabs) and renders underline, bold and italic as the
// printer mode says: PRINTCAP control strings, backspace overstrikes, or terminal attributes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formatter {

struct Run;

constexpr std::int16_t ATTR_UNDERLINE = 1;
constexpr std::int16_t ATTR_BOLD = 2;
constexpr std::int16_t ATTR_ITALIC = 4;

constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t(1) << 16;

struct OutputState {
    // Attribute bits of the character being written. Set by output_line for each line
    // character and left as it is for everything else; put_char itself removes ATTR_UNDERLINE
    // at every character that is not a letter or digit.
    std::int16_t char_attr = 0;
    // The device side of put_char.
    std::int16_t printer_attr = 0;    // attributes the device was last brought into
    std::int16_t out_column = 0;      // column of the next character on the output line
    std::int16_t pending_spaces = 0;  // blanks accepted but not yet written
    std::int16_t screen_attr = 0;     // SGR attributes the terminal shows now (screen mode)
    // The channel: buf[0, len) is collected output not yet handed over; two bytes of room
    // beyond the size for a line end.
    std::size_t len = 0;
    bool failed = false;  // a write to standard output failed
    char buf[OUTPUT_BUFFER_SIZE + 2];
};

// Writes one byte value c (0-255) of the document.
void put_char(Run& r, int c);
// put_char(' ') count times.
void put_blanks(Run& r, int count);
// put_char for each of count characters, char_attr set to each one's attribute first; the
// attributes are cleared as they are used.
void put_line(Run& r, const char* chars, unsigned char* attrs, int count);

// Text that is no part of the document (the help): only its line ends are made the platform's.
void put_text_unformatted(Run& r, const char* text);

// Hands everything collected so far to the run's output hook or standard output.
void flush_output(Run& r);
// True when a write to standard output failed during the run.
bool output_failed(const Run& r);

// End of a normal run: the terminal or printer is left in plain attributes, all output handed
// over.
void char_output_finish(Run& r);

}  // namespace formatter
