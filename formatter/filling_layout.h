// Filling, adjusting and page layout: reads text lines, collects words into lines of the line
// length, splits words at hyphenation marks, widens full lines, expands tabs, and writes lines
// with page offset, line numbers and indent or centring into pages with margins and titles.
#pragma once

#include <cstdint>

namespace formatter {

struct Run;

constexpr int BUFFER_CHARS = 255;  // capacity of the word and of the output line
// Bytes beyond each buffer's end that a short copy may touch, so that it can move a fixed block
// (a word of up to COPY_SLACK characters moves as COPY_SLACK + 1 bytes).
constexpr int COPY_SLACK = 16;

// The word being collected and the output line being built. word[0, word_len) and
// line[0, line_len) are in use; attr[i] is the attribute of line[i]. Both hold at most
// BUFFER_CHARS characters: what does not fit is dropped.
struct FillState {
    char word[BUFFER_CHARS + 2 + COPY_SLACK] = {};
    int word_len = 0;
    bool word_has_mark = false;  // false: word surely holds no hyphenation mark
    char line[BUFFER_CHARS + 2 + COPY_SLACK] = {};
    unsigned char attr[BUFFER_CHARS + 2 + COPY_SLACK] = {};
    int line_len = 0;
    bool adjust_from_left = false;  // toggled by every adjust_line
    bool page_begun = false;        // the first page has begun
    bool source_ended = false;      // the last line ended with its source: report the end next time
    char date[16] = {};             // the run's date for titles, once it has been asked for
    // What the line just read was, for the main loop:
    bool line_was_request = false;  // a request line
    bool line_was_ignored = false;  // dropped by ignore mode (ig): nothing is to be written for it
    bool line_was_empty = false;    // empty: its one line of spacing has been asked for already
};

// Reads one input line and handles it (request lines go to do_request). Returns nonzero while
// input continues; the line_was_ flags tell what the line was.
int read_input_line(Run& r);

// Number of characters in the output line being built.
int line_length_now(const Run& r);

void finish_word(Run& r);
void add_tab(Run& r);
void output_line(Run& r, int adjust, int is_break);
void adjust_line(Run& r);
void break_line(Run& r);
void blank_line(Run& r);

void new_page(Run& r);
void begin_page(Run& r);
void end_page(Run& r);
void blank_page(Run& r);
// The direct page change of bp, pa and ne: end the page and begin the next one. Before the
// first page has begun there is nothing to end; the first page begins with the first line.
void eject_page(Run& r);
// True once the first page has begun.
bool first_page_begun(const Run& r);
// The end of the document: the last page is finished and pending blank pages written.
void finish_document(Run& r);

// One three-part title line.
void put_title(Run& r, const char* title);
// Writes the page number text (arabic or roman) into out (at least 400 bytes).
void page_number_text(const Run& r, char* out);
// Writes the date as " M-DD-YY" into out (at least 16 bytes).
void date_text(Run& r, char* out);

}  // namespace formatter
