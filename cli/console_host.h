// The console host of the engine: engine/host.h for a terminal.
//
// Status text goes to standard output exactly as the engine writes it (no CR insertion), or to
// standard error in show runs, whose standard output carries the members' bytes alone; names
// in messages are converted from code page 437 to UTF-8, and control bytes in them are shown as
// the DOS glyphs so that a name cannot steer the terminal. Displayed members and comment text
// (status_append) pass unchanged. Listing lines are written as they come, under the heading;
// the separator and the totals line follow when the listing wrote its totals.
//
// Questions (replace, write error) are asked on the terminal when standard input is one;
// without a terminal the answers are No and Cancel. A password is asked on the controlling
// terminal without echo; with none, an encrypted member is skipped.
#pragma once

#include <string>

#include "engine/host.h"

namespace console {

class ConsoleHost final : public engine::Host {
public:
    // Status text to standard error (show runs); standard output then takes only status_append.
    explicit ConsoleHost(bool status_to_stderr = false) : status_to_stderr_(status_to_stderr) {}

    // The password given on the command line (NUL-terminated, kept by the caller, who wipes it);
    // nullptr: ask on the terminal.
    void use_password(const char* password) { given_password_ = password; }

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
    // The password of --password or --password-file when one was given (it is tried and, when
    // it does not fit a member, the member is skipped); otherwise a prompt on the terminal.
    engine::PasswordAnswer ask_password(const char* member_name, bool name_utf8, bool again,
                                        char* password) override;
    void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) override;
    void no_memory_for_run() override;

private:
    void write_out(const std::string& text);
    void write_heading();
    void write_totals();

    bool status_to_stderr_;
    // The frame of a listing run: heading first, separator and totals right under the lines.
    const char* given_password_ = nullptr;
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

// Everything the program writes to standard output goes through these. Every write is checked;
// after the first failure nothing more is written there.
void put_out(const char* bytes, std::size_t n);
void put_out(const std::string& text);
void flush_out();

// The exit status that a failed write to standard output gives.
inline constexpr int kOutputFailed = 50;

// Flushes standard output and settles the exit status: `status` when every write went through;
// after a failure, "vespunar-cli: error writing standard output: REASON" on standard error and
// at least kOutputFailed. A closed pipe ends the program quietly by SIGPIPE, the way a reader
// that stops early (| head) expects (on Windows: at least kOutputFailed, without a message).
int finish_output(int status);

}  // namespace console
