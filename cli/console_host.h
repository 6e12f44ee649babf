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

#include <string>

#include "engine/host.h"

namespace console {

class ConsoleHost final : public engine::Host {
public:
    // Before a listing run: the format whose heading and separator frame the lines.
    void begin_listing(bool long_format);
    // After it: the separator and the totals line, when the listing wrote them.
    void end_listing();

    int status_vprintf(const char* format, std::va_list args) override;
    int status_print_text(const char* text) override;
    int status_append(const char* text, std::uint16_t length, std::int16_t repaint) override;
    int add_listing_line(const char* line, std::size_t name_offset, const char* stored_name) override;
    char* totals_line() override { return totals_; }
    void show_listing_error(const char* text) override;
    bool ask_continue_after_write_error() override;
    void message_beep(unsigned type) override;
    engine::ReplaceAnswer ask_replace(char* member_name, bool name_utf8) override;
    bool read_vms_answer(char* answer) override;
    void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) override;
    void no_memory_for_run() override;

private:
    void write_out(const std::string& text);
    void write_heading();
    void write_totals();

    // The frame of a listing run: heading first, separator and totals right under the lines.
    bool listing_ = false;
    bool long_format_ = false;
    bool heading_written_ = false;
    bool totals_written_ = false;
    int lines_ = 0;  // listing lines written; the index of the next one
    char totals_[engine::kTotalsLineSize] = {};
};

// Standard output in binary (no CR LF translation on Windows) and, on a Windows console,
// UTF-8 output.
void prepare_output();

}  // namespace console
