// The engine's host in the Windows program: its messages go into the status text, its listing
// lines into the member listbox, its questions into the front end's dialogs.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/host.h"
#include "engine/name_mapping.h"
#include "frontend/app_state.h"
#include "frontend/dialogs.h"
#include "frontend/selection_runs.h"
#include "frontend/sound_options.h"
#include "frontend/status_text.h"

namespace frontend {

namespace {
// One entry per listbox line, in the listbox's order (it is not sorted).
std::vector<ListingEntry> listing_entries;
}  // namespace

const ListingEntry* listing_entry(int index) {
    if (index < 0 || std::size_t(index) >= listing_entries.size()) return nullptr;
    return &listing_entries[std::size_t(index)];
}

void clear_listing_entries() {
    for (ListingEntry& e : listing_entries) std::free(e.stored_name);
    listing_entries.clear();
}

}  // namespace frontend

namespace host {

std::int16_t status_repaint = 1;

int status_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    frontend::status_vprintf(format, args);
    va_end(args);
    return 0;
}

int status_fprintf(std::FILE*, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    frontend::status_vprintf(format, args);
    va_end(args);
    return 0;
}

int status_print_text(const char* text) { return frontend::status_print_text(text); }

int status_append(const char* text, std::uint16_t length, std::int16_t repaint) {
    return frontend::status_append(text, length, repaint);
}

int status_append_text(const char* text, std::int16_t repaint) {
    return frontend::status_append_text(text, repaint);
}

int add_listing_line(const char* line, std::size_t name_offset, const char* stored_name) {
    using namespace frontend;
    LRESULT index = SendMessageA(member_listbox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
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

char* totals_line() { return frontend::work->totals_line; }

void show_listing_error(const char* text) {
    MessageBoxA(frontend::main_window, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

bool ask_continue_after_write_error() {
    return MessageBoxA(frontend::main_window,
                       "A write error has occurred. Perhaps the disk is full. Continue ?",
                       "Vespunar", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void message_beep(unsigned type) { MessageBeep(type); }

int ask_replace(char* member_name) {
    using namespace frontend;
    // The prompt needs the mouse: give back the capture the run holds, and take it again.
    HWND captured = GetCapture();
    ShowCursor(FALSE);
    SetCursor(saved_cursor);
    if (captured) ReleaseCapture();
    int answer = ask_replace_dialog(member_name, engine::member_name_utf8);
    if (captured) SetCapture(captured);
    saved_cursor = SetCursor(wait_cursor ? wait_cursor : LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    switch (answer) {
    case 102: case 103: case 104: case 105: return answer;
    default: return 100;  // No, and a dialog that could not be shown
    }
}

void play_during_sound() { frontend::play_during_sound(); }

bool read_vms_answer(char answer[9]) {
    // A windowed program has no standard input: the question the engine just wrote into the
    // status window is asked in a box instead.
    int r = MessageBoxA(frontend::main_window,
                        "This member is stored in VMS format. Extract anyway?", "Vespunar",
                        MB_YESNO | MB_ICONQUESTION);
    std::strcpy(answer, r == IDYES ? "y" : "n");
    return true;
}

void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    if (out_size == 0) return;
    if (!utf8) {
        std::size_t n = std::strlen(stored);
        if (n >= out_size) n = out_size - 1;
        OemToCharBuffA(stored, out, DWORD(n));
        out[n] = '\0';
        return;
    }
    wchar_t wide[1024];
    int wn = MultiByteToWideChar(CP_UTF8, 0, stored, -1, wide, 1024);
    if (wn <= 0) {
        lstrcpynA(out, stored, int(out_size));
        return;
    }
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, out, int(out_size), "?", nullptr);
    if (n <= 0) lstrcpynA(out, stored, int(out_size));
    out[out_size - 1] = '\0';
}

}  // namespace host
