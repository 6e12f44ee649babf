// The engine's host in the Windows program; see gui_host.h.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/gui_host.h"

#include "crypto/secret_memory.h"
#include "frontend/app_state.h"
#include "frontend/dialogs.h"
#include "frontend/password_dialog.h"
#include "frontend/run_worker.h"
#include "frontend/selection_runs.h"
#include "frontend/sound_options.h"
#include "frontend/status_text.h"
#include "frontend/wide_text.h"

namespace frontend {

GuiHost& gui_host() {
    static GuiHost host;
    return host;
}

const ListingEntry* listing_entry(int index) {
    const std::vector<ListingEntry>& entries = gui_host().listing_entries;
    if (index < 0 || std::size_t(index) >= entries.size()) return nullptr;
    return &entries[std::size_t(index)];
}

void clear_listing_entries() {
    std::vector<ListingEntry>& entries = gui_host().listing_entries;
    for (ListingEntry& e : entries) std::free(e.stored_name);
    entries.clear();
}

int GuiHost::status_vprintf(const char* format, std::va_list args) {
    frontend::status_vprintf(format, args, member_name_utf8());
    return 0;
}

int GuiHost::status_print_text(const char* text) {
    return frontend::status_print_text(text, member_name_utf8());
}

int GuiHost::status_append(const char* text, std::uint16_t length, std::int16_t repaint) {
    return frontend::status_append(text, length, repaint, comment_utf8());
}

int GuiHost::add_listing_line(const char* line, std::size_t name_offset, const char* stored_name) {
    using engine::kListboxErr;
    using engine::kListboxErrSpace;
    std::wstring shown = wide_from_utf8(line);
    LRESULT index = SendMessageW(member_listbox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (index == LB_ERR) return kListboxErr;
    if (index == LB_ERRSPACE) return kListboxErrSpace;
    char* copy = static_cast<char*>(std::malloc(std::strlen(stored_name) + 1));
    if (!copy) {
        SendMessageA(member_listbox, LB_DELETESTRING, WPARAM(index), 0);
        return kListboxErrSpace;
    }
    std::strcpy(copy, stored_name);
    listing_entries.resize(std::size_t(index) + 1, ListingEntry{0, nullptr});
    std::free(listing_entries[std::size_t(index)].stored_name);
    listing_entries[std::size_t(index)] = ListingEntry{name_offset, copy};
    return int(index);
}

char* GuiHost::totals_line() { return work->totals_line; }

void GuiHost::show_listing_error(const char* text) {
    call_on_ui([&] { MessageBoxA(main_window, text, nullptr, MB_OK | MB_ICONEXCLAMATION); });
}

bool GuiHost::ask_continue_after_write_error() {
    bool go_on = false;
    call_on_ui([&] {
        go_on = MessageBoxA(main_window,
                            "A write error has occurred. Perhaps the disk is full. Continue ?",
                            "Vespunar", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
    });
    return go_on;
}

void GuiHost::message_beep(unsigned type) { MessageBeep(type); }

engine::ReplaceAnswer GuiHost::ask_replace(char* member_name, bool name_utf8) {
    engine::ReplaceAnswer result;
    call_on_ui([&] { result = ask_replace_here(member_name, name_utf8); });
    return result;
}

engine::ReplaceAnswer GuiHost::ask_replace_here(char* member_name, bool name_utf8) {
    // The prompt needs the mouse: give back a capture the run holds, and take it again.
    HWND captured = GetCapture();
    ShowCursor(FALSE);
    SetCursor(saved_cursor);
    if (captured) ReleaseCapture();
    int answer = ask_replace_dialog(member_name, name_utf8);
    if (captured) SetCapture(captured);
    saved_cursor = SetCursor(wait_cursor ? wait_cursor : LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    switch (answer) {
    case engine::kReplaceYes:
    case engine::kReplaceAll:
    case engine::kReplaceNone:
    case engine::kReplaceRename: return {answer, name_utf8};
    default: return {engine::kReplaceNo, name_utf8};  // No, and a dialog that could not be shown
    }
}

void GuiHost::play_during_sound() {
    member_begins();
    // Played from the run's own thread: the sound needs no window, and the window's thread
    // stays free for Esc. Members decoded ahead follow one another at once; a sound sent to the
    // window's thread for each would keep it answering the run and never reading the keyboard.
    // The option and the sound file cannot change during a run (the menu is grey), and the
    // library was looked for before the run began (run_on_selection).
    frontend::play_during_sound();
}

bool GuiHost::stop_requested() { return frontend::stop_requested(); }

void GuiHost::decoded_bytes(std::uint32_t count, std::uint32_t member_size) {
    if (on_run_thread()) member_bytes(count, member_size);
}

bool GuiHost::read_vms_answer(char* answer) {
    // A windowed program has no standard input: the question the engine just wrote into the
    // status window is asked in a box instead.
    int r = IDNO;
    call_on_ui([&] {
        r = MessageBoxA(main_window, "This member is stored in VMS format. Extract anyway?",
                        "Vespunar", MB_YESNO | MB_ICONQUESTION);
    });
    std::strcpy(answer, r == IDYES ? "y" : "n");
    return true;
}

engine::PasswordAnswer GuiHost::ask_password(const char* member_name, bool name_utf8, bool again,
                                             char* password) {
    if (again) {
        // The one kept did not fit: it is no one's answer any more.
        crypto::wipe_secret(operation_password_, sizeof operation_password_);
        have_operation_password_ = false;
    } else if (have_operation_password_) {
        std::memcpy(password, operation_password_, engine::kPasswordSize);
        return engine::PasswordAnswer::ok;
    }
    // The whole name, however long: a code page 437 byte takes up to 3 bytes of UTF-8.
    std::string shown(3 * std::strlen(member_name) + 1, '\0');
    name_for_display(member_name, name_utf8, shown.data(), shown.size());
    // Like the overwrite prompt, the dialog needs the mouse and the normal cursor.
    HWND captured = GetCapture();
    ShowCursor(FALSE);
    SetCursor(saved_cursor);
    if (captured) ReleaseCapture();
    engine::PasswordAnswer answer = engine::PasswordAnswer::cancel;
    call_on_ui([&] { answer = ask_password_dialog(main_window, {shown.c_str(), again, password}); });
    if (captured) SetCapture(captured);
    saved_cursor = SetCursor(wait_cursor ? wait_cursor : LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    if (answer == engine::PasswordAnswer::ok) {
        std::memcpy(operation_password_, password, engine::kPasswordSize);
        have_operation_password_ = true;
    }
    if (answer == engine::PasswordAnswer::cancel) password_cancelled_ = true;
    return answer;
}

void GuiHost::end_operation() {
    crypto::wipe_secret(operation_password_, sizeof operation_password_);
    have_operation_password_ = false;
    password_cancelled_ = false;
}

void GuiHost::name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    name_for_display(stored, utf8, out, out_size);
}

void GuiHost::no_memory_for_run() {
    call_on_ui([] { warning_box(main_window, "Insufficient memory for this operation!"); });
}

void name_for_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    display_name_utf8(stored, utf8, out, out_size);
}

}  // namespace frontend
