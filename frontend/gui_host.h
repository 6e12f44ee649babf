// The engine's host in the Windows program: its messages go into the status text, its listing
// lines into the member listbox, its questions into the front end's dialogs.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "engine/host.h"
#include "frontend/app_state.h"

namespace frontend {

// Its runs may call it from the run thread (run_worker.h): what needs the window is sent to the
// window's thread from here.
class GuiHost final : public engine::Host {
public:
    int status_vprintf(const char* format, std::va_list args) override;
    int status_print_text(const char* text) override;
    int status_append(const char* text, std::uint16_t length, std::int16_t repaint) override;
    int add_listing_line(const char* line, std::size_t name_offset, const char* stored_name) override;
    char* totals_line() override;
    void show_listing_error(const char* text) override;
    bool ask_continue_after_write_error() override;
    void message_beep(unsigned type) override;
    engine::ReplaceAnswer ask_replace(char* member_name, bool name_utf8) override;
    void play_during_sound() override;
    bool stop_requested() override;
    void decoded_bytes(std::uint32_t count, std::uint32_t member_size) override;
    bool read_vms_answer(char* answer) override;
    // The "Password" dialog; a password given in this operation is offered first without it.
    engine::PasswordAnswer ask_password(const char* member_name, bool name_utf8, bool again,
                                        char* password) override;
    void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) override;
    void no_memory_for_run() override;

    // One entry per listbox line, in the listbox's order (it is not sorted).
    std::vector<ListingEntry> listing_entries;

    // An operation on the selection is several runs (batches of names): the password typed in
    // one serves the next ones, and Cancel ends them all. end_operation wipes the password.
    bool password_cancelled() const { return password_cancelled_; }
    void end_operation();

private:
    char operation_password_[engine::kPasswordSize] = {};
    bool have_operation_password_ = false;
    bool password_cancelled_ = false;

    // The prompt itself, on the window's thread.
    engine::ReplaceAnswer ask_replace_here(char* member_name, bool name_utf8);
};

// The window's one host.
GuiHost& gui_host();

// A stored member name (OEM, or UTF-8 when `utf8`) in the front end's UTF-8, for showing it.
// Writes a NUL-terminated text of at most out_size - 1 bytes.
void name_for_display(const char* stored, bool utf8, char* out, std::size_t out_size);

}  // namespace frontend
