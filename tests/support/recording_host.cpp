// The recording host; see recording_host.h.
#include "tests/support/recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/text_format.h"

namespace recording {

// Stands in for the user interface while the engine runs: output calls add to a State, and
// questions are answered from queues in that same State. Each scripted answer is taken from the
// front of its queue and used once, and an empty queue falls back to a fixed reply, so an
// unscripted question never blocks a test. The free functions state() and reset() act on the one
// shared host, which is created on first use.
RecordingHost& host() {
    static RecordingHost shared;
    return shared;
}

State& state() { return host().state; }

void reset() { host().reset(); }

void RecordingHost::reset() {
    // Scripted answers go too, so a test sets them after the reset. References to state stay
    // valid, because the object is assigned to and not replaced.
    state = State{};
    status_repaint = 1;
}

// Whichever call and stream the engine uses, it all goes to the one status record (with any NUL
// a format wrote).
int RecordingHost::record_status(const std::string& text) {
    state.status += text;
    ++state.printf_calls;
    return 0;
}

int RecordingHost::status_vprintf(const char* format, std::va_list args) {
    return record_status(platform::vformat(format, args));
}

int RecordingHost::status_print_text(const char* text) { return record_status(text); }

int RecordingHost::status_append(const char* text, std::uint16_t length, std::int16_t repaint) {
    // Built from the length, so NUL bytes inside the text are kept and no terminator is needed.
    // These calls do not raise printf_calls.
    std::string bytes(text, length);
    state.status += bytes;
    state.appends.push_back({bytes, repaint, comment_utf8()});
    return 0;
}

int RecordingHost::add_listing_line(const char* line, std::size_t name_offset,
                                    const char* stored_name) {
    int index = int(state.lines.size());
    if (index == state.listbox_fail_at) return state.listbox_fail_code;
    state.lines.push_back({line, name_offset, stored_name});
    return index;
}

bool RecordingHost::ask_continue_after_write_error() {
    ++state.write_error_questions;
    if (state.write_error_answers.empty()) return true;
    bool answer = state.write_error_answers.front();
    state.write_error_answers.pop_front();
    return answer;
}

engine::ReplaceAnswer RecordingHost::ask_replace(char* member_name, bool name_utf8) {
    // Recorded before a rename can overwrite the buffer, so the prompt shows the name the engine
    // asked about.
    state.replace_prompts.push_back(member_name);
    if (state.replace_answers.empty()) return {engine::kReplaceNo, name_utf8};
    int answer = state.replace_answers.front();
    state.replace_answers.pop_front();
    // With no name scripted, the rename answer is still returned and member_name keeps its old
    // text. Names too long for the buffer are cut and terminated.
    if (answer == engine::kReplaceRename && !state.rename_names.empty()) {
        std::snprintf(member_name, engine::kReplaceNameSize, "%s", state.rename_names.front().c_str());
        state.rename_names.pop_front();
    }
    return {answer, name_utf8};
}

// The question is counted even when no answer is left; the buffer is then untouched.
bool RecordingHost::read_vms_answer(char* answer) {
    ++state.vms_questions;
    if (state.vms_answers.empty()) return false;
    std::snprintf(answer, engine::kVmsAnswerSize, "%s", state.vms_answers.front().c_str());
    state.vms_answers.pop_front();
    return true;
}

engine::PasswordAnswer RecordingHost::ask_password(const char* member_name, bool, bool again,
                                                   char* password) {
    state.password_prompts.push_back({member_name, again});
    if (state.password_answers.empty()) return engine::PasswordAnswer::skip;
    std::string a = state.password_answers.front();
    state.password_answers.pop_front();
    // The markers are compared before anything is copied, so their text never reaches the engine
    // as a password.
    if (a == kPasswordSkip) return engine::PasswordAnswer::skip;
    if (a == kPasswordCancel) return engine::PasswordAnswer::cancel;
    std::snprintf(password, engine::kPasswordSize, "%s", a.c_str());
    return engine::PasswordAnswer::ok;
}

void RecordingHost::name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    // With no room even for a terminator, nothing may be written.
    if (out_size == 0) return;
    if (utf8) {
        std::snprintf(out, out_size, "%s", stored);
    } else {
        platform::cp437_to_utf8(stored, out, out_size, false);
    }
}

}  // namespace recording
