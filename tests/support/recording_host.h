// A host of the engine (engine/host.h) for tests: every call is recorded, every answer the
// engine asks for is scripted beforehand.
//
//   recording::reset();                         // before each run
//   recording::state().replace_answers = {105}; // script answers
//   engine::run(request, recording::host());
//   EXPECT_EQ(recording::state().status, "...");
//
// recording::host() is the one most tests share; a test that runs several engines at once gives
// each a RecordingHost of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/host.h"

namespace recording {

// Scripted password answers other than a password.
inline const std::string kPasswordSkip = "\x01" "skip";
inline const std::string kPasswordCancel = "\x01" "cancel";

struct Append {
    std::string bytes;     // exactly what status_append / status_append_text got
    std::int16_t repaint;  // the flag it came with
    bool utf8;             // comment_utf8() during the call
};

struct ListingLine {
    std::string line;         // as the engine formatted it
    std::size_t name_offset;  // where the engine says the name starts
    std::string stored_name;  // the name as the archive holds it
};

struct State {
    // ---- recorded ----
    std::string status;              // all status text in order, no CR insertion
    std::vector<Append> appends;     // only the status_append / status_append_text calls
    int printf_calls = 0;            // status_printf, status_fprintf, status_print_text
    std::vector<ListingLine> lines;  // accepted listing lines
    char totals[80] = {};            // the totals line buffer the engine fills
    std::vector<std::string> listing_errors;  // show_listing_error texts
    std::vector<unsigned> beeps;
    std::vector<std::string> replace_prompts;  // member_name as each prompt saw it
    int write_error_questions = 0;
    int play_count = 0;
    int vms_questions = 0;
    struct PasswordPrompt {
        std::string member_name;  // as the engine named the member
        bool again;               // the password before did not fit
    };
    std::vector<PasswordPrompt> password_prompts;
    std::uint64_t decoded_byte_count = 0;  // the counts decoded_bytes reported

    // ---- scripted ----
    std::deque<int> replace_answers;          // empty: 100 (No)
    std::deque<std::string> rename_names;     // written into member_name on answer 105
    std::deque<bool> write_error_answers;     // true OK, false Cancel; empty: OK
    std::deque<std::string> vms_answers;      // empty: no line can be had
    // Password prompts: a password (answer ok), kPasswordSkip or kPasswordCancel; empty: skip.
    std::deque<std::string> password_answers;
    int listbox_fail_at = -1;                 // index of the line add_listing_line refuses
    int listbox_fail_code = -1;               // engine::kListboxErr or kListboxErrSpace
    int no_memory_reports = 0;                // no_memory_for_run calls
    int stop_after_members = -1;              // stop_requested once this many began; -1 never
};

class RecordingHost final : public engine::Host {
public:
    State state;
    // Clears everything recorded and scripted, and sets status_repaint back to 1.
    void reset();

    int status_vprintf(const char* format, std::va_list args) override;
    int status_print_text(const char* text) override;
    int status_append(const char* text, std::uint16_t length, std::int16_t repaint) override;
    int add_listing_line(const char* line, std::size_t name_offset, const char* stored_name) override;
    char* totals_line() override { return state.totals; }
    void show_listing_error(const char* text) override { state.listing_errors.push_back(text); }
    bool ask_continue_after_write_error() override;
    void message_beep(unsigned type) override { state.beeps.push_back(type); }
    engine::ReplaceAnswer ask_replace(char* member_name, bool name_utf8) override;
    void play_during_sound() override { ++state.play_count; }
    bool stop_requested() override {
        return state.stop_after_members >= 0 && state.play_count >= state.stop_after_members;
    }
    void decoded_bytes(std::uint32_t count, std::uint32_t) override { state.decoded_byte_count += count; }
    bool read_vms_answer(char* answer) override;
    engine::PasswordAnswer ask_password(const char* member_name, bool name_utf8, bool again,
                                        char* password) override;
    void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) override;
    void no_memory_for_run() override { ++state.no_memory_reports; }

private:
    int record_status(const std::string& text);
};

// The shared host, and its record.
RecordingHost& host();
State& state();
void reset();

}  // namespace recording
