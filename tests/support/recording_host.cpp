// The recording host; see recording_host.h.
#include "tests/support/recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/host.h"
#include "platform/codepage.h"
#include "platform/text_format.h"

namespace recording {
namespace {
State the_state;

}  // namespace

State& state() { return the_state; }

void reset() {
    the_state = State{};
    host::status_repaint = 1;
}

}  // namespace recording

namespace host {

using recording::the_state;

std::int16_t status_repaint = 1;

namespace {
// Whichever call and stream the engine uses, it all goes to the one status record (with any NUL
// a format wrote).
int record_status(const std::string& text) {
    the_state.status += text;
    ++the_state.printf_calls;
    return 0;
}
}  // namespace

int status_printf(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const std::string text = platform::vformat(fmt, args);
    va_end(args);
    return record_status(text);
}

int status_fprintf(std::FILE*, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const std::string text = platform::vformat(fmt, args);
    va_end(args);
    return record_status(text);
}

int status_print_text(const char* text) { return record_status(text); }

int status_append(const char* text, std::uint16_t length, std::int16_t repaint) {
    std::string bytes(text, length);
    the_state.status += bytes;
    the_state.appends.push_back({bytes, repaint});
    return 0;
}

int status_append_text(const char* text, std::int16_t repaint) {
    return status_append(text, std::uint16_t(std::strlen(text)), repaint);
}

int add_listing_line(const char* line, std::size_t name_offset, const char* stored_name) {
    int index = int(the_state.lines.size());
    if (index == the_state.listbox_fail_at) return the_state.listbox_fail_code;
    the_state.lines.push_back({line, name_offset, stored_name});
    return index;
}

char* totals_line() { return the_state.totals; }

void show_listing_error(const char* text) { the_state.listing_errors.push_back(text); }

bool ask_continue_after_write_error() {
    ++the_state.write_error_questions;
    if (the_state.write_error_answers.empty()) return true;
    bool answer = the_state.write_error_answers.front();
    the_state.write_error_answers.pop_front();
    return answer;
}

void message_beep(unsigned type) { the_state.beeps.push_back(type); }

int ask_replace(char* member_name) {
    the_state.replace_prompts.push_back(member_name);
    if (the_state.replace_answers.empty()) return 100;
    int answer = the_state.replace_answers.front();
    the_state.replace_answers.pop_front();
    if (answer == 105 && !the_state.rename_names.empty()) {
        std::snprintf(member_name, 260, "%s", the_state.rename_names.front().c_str());
        the_state.rename_names.pop_front();
    }
    return answer;
}

void play_during_sound() { ++the_state.play_count; }

bool read_vms_answer(char answer[9]) {
    ++the_state.vms_questions;
    if (the_state.vms_answers.empty()) return false;
    std::snprintf(answer, 9, "%s", the_state.vms_answers.front().c_str());
    the_state.vms_answers.pop_front();
    return true;
}

void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    if (out_size == 0) return;
    if (utf8) {
        std::snprintf(out, out_size, "%s", stored);
    } else {
        platform::cp437_to_utf8(stored, out, out_size, false);
    }
}

}  // namespace host
