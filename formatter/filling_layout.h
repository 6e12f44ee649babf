// Filling, adjusting and page layout: reads text lines, collects words into lines of the line
// length, splits words at hyphenation marks, widens full lines, expands tabs, and writes lines
// with page offset, line numbers and indent or centring into pages with margins and titles.
#pragma once

#include <cstdint>

namespace formatter {

constexpr int BUFFER_CHARS = 255;  // capacity of the word and of the output line

// Reads one input line and handles it (request lines go to do_request). Returns nonzero while
// input continues. line_was_request tells whether the line just read was a request line.
int read_input_line();
extern bool line_was_request;
// True when the line just read was dropped by ignore mode (ig): nothing is to be written for it.
extern bool line_was_ignored;
// True when the line just read was empty: its one line of spacing has been asked for already.
extern bool line_was_empty;

// Number of characters in the output line being built.
int line_length_now();

void finish_word();
void add_tab();
void output_line(int adjust, int is_break);
void adjust_line();
void break_line();
void blank_line();

void new_page();
void begin_page();
void end_page();
void blank_page();
// The direct page change of bp, pa and ne: end the page and begin the next one. Before the
// first page has begun there is nothing to end; the first page begins with the first line.
void eject_page();
// True once the first page has begun.
bool first_page_begun();
// The end of the document: the last page is finished and pending blank pages written.
void finish_document();

// One three-part title line.
void put_title(const char* title);
// Writes the page number text (arabic or roman) into out (at least 400 bytes).
void page_number_text(char* out);
// Writes the date as " M-DD-YY" into out (at least 9 bytes).
void date_text(char* out);

void filling_reset();

}  // namespace formatter
