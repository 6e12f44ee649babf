// The modeless pattern dialog: selects or deselects archive listbox lines whose member names
// match any of the typed wildcard patterns, ignoring the case of A to Z.
#include "frontend/pattern_dialog.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/wildcard.h"
#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"
#include "frontend/main_window.h"

namespace frontend {

HWND pattern_dialog = nullptr;

namespace {

constexpr int kPatternEdit = 101;
constexpr int kSelectButton = IDOK;   // also Enter
constexpr int kDeselectButton = 105;
constexpr int kDoneButton = IDCANCEL;  // also Escape
constexpr int kHelpButton = 104;
constexpr DWORD kHelpContext = 131;

// A listbox line: up to 58 columns of sizes and dates before a name of up to 259 bytes.
constexpr std::size_t kLineSize = 318;

constexpr char kTokenSeparators[] = " \t,";

struct PatternState {
    HWND select_button;
    HWND deselect_button;
    HWND edit;
} st;

// Only A to Z: the listbox holds ANSI text, and other letters have no case rule we could trust.
void fold_ascii_lower(char* s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = char(*s - 'A' + 'a');
}

// Where line `index`'s name starts. The listing says so per line; the format's column is the
// fallback (a line whose size overflowed its column starts its name later).
std::size_t name_start(int index) {
    if (const ListingEntry* entry = listing_entry(index)) return entry->name_offset;
    return std::size_t(name_column);
}

// Sets the selection state of every line matching one of the patterns. Quietly does nothing
// without lines, without a pattern, or without memory for the buffers.
void apply_patterns(HWND dialog, bool select) {
    LRESULT count = SendMessageA(member_listbox, LB_GETCOUNT, 0, 0);
    if (count == LB_ERR || count == 0) return;

    int length = GetWindowTextLengthA(st.edit);
    if (length <= 0) return;
    std::unique_ptr<char[]> patterns(new (std::nothrow) char[std::size_t(length) + 1]);
    std::unique_ptr<char[]> line(new (std::nothrow) char[kLineSize]);
    if (!patterns || !line) return;
    if (GetWindowTextA(st.edit, patterns.get(), length + 1) == 0) return;
    fold_ascii_lower(patterns.get());

    int matches = 0;
    char* rest = patterns.get();
    while (*rest) {
        std::size_t skip = std::strspn(rest, kTokenSeparators);
        rest += skip;
        if (!*rest) break;
        std::size_t token_length = std::strcspn(rest, kTokenSeparators);
        char* token = rest;
        rest += token_length;
        if (*rest) *rest++ = '\0';

        for (int i = 0; i < count; ++i) {
            LRESULT line_length = SendMessageA(member_listbox, LB_GETTEXTLEN, WPARAM(i), 0);
            if (line_length == LB_ERR || std::size_t(line_length) >= kLineSize) continue;
            if (SendMessageA(member_listbox, LB_GETTEXT, WPARAM(i), LPARAM(line.get())) == LB_ERR)
                continue;
            std::size_t start = name_start(i);
            if (std::size_t(line_length) <= start) continue;
            char* name = line.get() + start;
            fold_ascii_lower(name);
            if (engine::wildcard_match(name, token)) {
                SendMessageA(member_listbox, LB_SETSEL, select ? TRUE : FALSE, LPARAM(i));
                ++matches;
            }
        }
    }

    if (matches == 0)
        MessageBoxA(dialog, "No entry matches the pattern!", "Vespunar", MB_OK | MB_ICONINFORMATION);
    else
        update_buttons();
}

// The buttons are usable exactly while there is a pattern to use (also after a paste into the
// empty field or a cut of the whole text, not only for the first and last typed character).
void follow_pattern_length() {
    BOOL any = GetWindowTextLengthA(st.edit) > 0;
    EnableWindow(st.select_button, any);
    EnableWindow(st.deselect_button, any);
}

BOOL on_command(HWND dialog, int id, int notification) {
    switch (id) {
    case kPatternEdit:
        if (notification == EN_CHANGE) follow_pattern_length();
        break;
    case kDoneButton:
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    case kHelpButton:
        help_topic(dialog, kHelpContext);
        break;
    case kSelectButton:
        apply_patterns(dialog, true);
        break;
    case kDeselectButton:
        apply_patterns(dialog, false);
        break;
    default:
        break;
    }
    return TRUE;
}

}  // namespace

void open_pattern_dialog(HWND owner) {
    if (pattern_dialog) return;
    help_context = kHelpContext;
    pattern_dialog = CreateDialogParamW(app_instance, L"PATTERN", owner, PATTERNSELECTPROC, 0);
}

INT_PTR CALLBACK PATTERNSELECTPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        st.select_button = GetDlgItem(dialog, kSelectButton);
        st.deselect_button = GetDlgItem(dialog, kDeselectButton);
        st.edit = GetDlgItem(dialog, kPatternEdit);
        center_on_parent(GetWindow(dialog, GW_OWNER), dialog);
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        // Also when the main window goes first and takes its owned dialog with it.
        if (pattern_dialog == dialog) pattern_dialog = nullptr;
        return FALSE;
    case WM_COMMAND:
        return on_command(dialog, LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}

}  // namespace frontend
