// Requests: the formatter's parameter record, the recogniser of request lines, the argument
// readers and the 51 built-in requests. Request handlers only change FormatterState and call
// into filling, paging and the macro store.
#pragma once

#include <array>
#include <cstdint>

namespace formatter {

struct Run;

// "None" for the fields that can hold it.
constexpr std::int16_t NONE = -1;
// What `tc` without an argument stores: the byte 255, which is printable.
constexpr std::int16_t TAB_FILL_NONE = 255;
constexpr int MAX_TAB_STOPS = 20;
constexpr int TITLE_SIZE = 100;      // 99 characters and a NUL
constexpr int TRANSLATE_SIZE = 80;   // 79 characters and a NUL

constexpr std::array<unsigned char, 256> make_identity_map() {
    std::array<unsigned char, 256> m{};
    for (int c = 0; c < 256; ++c) m[c] = static_cast<unsigned char>(c);
    return m;
}

// All formatter parameters and the page state. Numeric fields are 16-bit signed.
struct FormatterState {
    // --- parameters, changed by requests ---
    std::int16_t control_char = '.';     // first character of request lines; NONE: no requests
    std::int16_t hyphen_char = NONE;     // marks hyphenation points inside words
    std::int16_t tab_fill_char = ' ';    // fills up to a tab stop
    std::int16_t indent = 0;             // columns ahead of each output line's text
    std::int16_t pending_indent = NONE;  // becomes indent after the next output line
    std::int16_t temp_indent = NONE;     // used instead of indent for the next output line
    std::int16_t tab_stops[MAX_TAB_STOPS] = {9,  17, 25, 33,  41,  49,  57,  65,  73,  81,
                                             89, 97, 105, 113, 121, 129, 137, 145, 153, 161};
    std::int16_t tab_count = 20;         // stops in use
    std::int16_t line_length = 65;       // columns of text per line, indent included
    std::int16_t adjust = 1;             // filled lines are widened to the line length
    std::int16_t page_offset = 0;        // spaces ahead of every text and title line
    std::int16_t line_spacing = 1;       // output lines per text line
    std::int16_t ignoring = 0;           // input lines are being skipped (ig)
    std::int16_t fill = 1;               // words are collected into filled lines
    std::int16_t page_length = 66;       // lines per page
    std::int16_t roman_pages = 0;        // page numbers in titles as roman numerals
    std::int16_t titles_off = 0;         // header and footer lines are written empty
    std::int16_t blank_request = 0;      // blank lines to write at the next break
    std::int16_t space_request = 0;      // spacing lines to write at the next break
    std::int16_t skip_pages = 0;         // blank pages to write at the next page change
    std::int16_t center_count = 0;       // following text lines to centre
    std::int16_t margin1 = 2;            // empty lines above the header line
    std::int16_t margin2 = 2;            // between the header line and the text
    std::int16_t margin3 = 1;            // between the text and the footer line
    std::int16_t margin4 = 3;            // below the footer line
    std::int16_t literal_count = 0;      // following input lines are text even with a dot
    std::int16_t page_line_numbers = 0;  // each output line starts with its line on the page
    std::int16_t line_counter = 0;       // nonzero: running number ahead of each output line
    std::int16_t next_page_number = NONE;
    std::int16_t hyphenate = 1;          // words may be split at hyphenation marks
    std::int16_t number_indent = 1;      // spaces ahead of a line number
    std::int16_t number_skip = 0;        // following output lines get blanks for numbers
    std::int16_t underline_count = 0;    // text lines still to underline
    std::int16_t bold_count = 0;
    std::int16_t italic_count = 0;
    std::int16_t word_attr = 0;          // attribute bits given to words
    std::int16_t center_this_line = 0;   // the line just read is centred
    // --- page state ---
    std::int16_t page_number = -1;       // current page; -1 before the first page
    std::int16_t page_line = 9999;       // text-area lines written on the page
    // --- texts ---
    char even_header[TITLE_SIZE] = {};
    char odd_header[TITLE_SIZE] = {};
    char even_footer[TITLE_SIZE] = {};
    char odd_footer[TITLE_SIZE] = {};
    char translate_table[TRANSLATE_SIZE] = {};  // pairs: from, to
    // translate_table as a lookup, so that put_char costs one load a character whatever the
    // list holds: the byte written for each byte. Only tr changes either; it rebuilds this.
    std::array<unsigned char, 256> translate_map = make_identity_map();
    // --- the requests' own bookkeeping ---
    int next_files_opened = 0;           // nx switches in this run
};

// Lines of the text area; may be zero or negative with large margins or a short page. Worked
// out in 16 bits like every field, so page_line can always reach it.
inline int text_height(const FormatterState& fs) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        fs.page_length - fs.margin1 - fs.margin2 - fs.margin3 - fs.margin4 - 2));
}

// Carries out the request line whose control character has been read. Consumes the rest of
// the line, newline included. Returns nonzero while input has not ended.
int do_request(Run& r);

// Drops blanks; 1 at a newline or the end of input (consumed), else 0 with the non-blank
// character pushed back.
int at_line_end(Run& r);
// Reads and drops characters up to and including the newline (nothing when the current
// character already is the newline or the end of input).
void skip_rest_of_line(Run& r);

}  // namespace formatter
