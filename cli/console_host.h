// The console host of the engine: engine/host.h for a terminal.
//
// Status text goes to standard output exactly as the engine writes it (no CR insertion); names
// in messages are converted from code page 437 to UTF-8, and control bytes in them are shown as
// the DOS glyphs so that a name cannot steer the terminal. Displayed members and comment text
// (status_append) pass unchanged. Listing lines are written as they come, under the heading;
// the separator and the totals line follow when the listing wrote its totals.
//
// Questions (replace, write error) are asked on the terminal when standard input is one;
// without a terminal the answers are No and Cancel.
#pragma once

namespace console {

// Before a listing run: the format whose heading and separator frame the lines.
void begin_listing(bool long_format);
// After it: the separator and the totals line, when the listing wrote them.
void end_listing();

// Standard output in binary (no CR LF translation on Windows) and, on a Windows console,
// UTF-8 output.
void prepare_output();

}  // namespace console
