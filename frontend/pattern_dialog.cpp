// The modeless pattern dialog: selects or deselects archive listbox lines whose member names
// match any of the typed wildcard patterns, ignoring the case of A to Z. Names and patterns are
// matched as the characters the user sees, whatever the ANSI code page.
#include "frontend/pattern_dialog.h"

#include <memory>
#include <new>
#include <string>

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

struct PatternState {
    HWND select_button;
    HWND deselect_button;
    HWND edit;
} st;

// Only A to Z, as the rule has always been: a name that differs from a pattern in the case of
// any other letter is another name to the people who wrote it.
void fold_ascii_lower(std::u32string& s) {
    for (char32_t& c : s)
        if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
}

// UTF-16 text as characters, so that "?" and a set take one character as the user sees it,
// also one beyond 16 bits (a surrogate pair). An unpaired surrogate stays a unit of its own.
std::u32string characters_of(const wchar_t* text, std::size_t length) {
    std::u32string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = char32_t(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        out += c;
    }
    return out;
}

bool is_separator(char32_t c) { return c == U' ' || c == U'\t' || c == U','; }

// Where line `index`'s name starts. The listing says so per line; the format's column is the
// fallback (a line whose size overflowed its column starts its name later). The columns before
// the name are ASCII, so the place is the same in the line's UTF-16.
std::size_t name_start(int index) {
    if (const ListingEntry* entry = listing_entry(index)) return entry->name_offset;
    return std::size_t(name_column);
}

// Sets the selection state of every line matching one of the patterns. Quietly does nothing
// without lines, without a pattern, or without memory for the buffers.
void apply_patterns(HWND dialog, bool select) {
    LRESULT count = SendMessageW(member_listbox, LB_GETCOUNT, 0, 0);
    if (count == LB_ERR || count == 0) return;

    int length = GetWindowTextLengthW(st.edit);
    if (length <= 0) return;
    std::unique_ptr<wchar_t[]> typed(new (std::nothrow) wchar_t[std::size_t(length) + 1]);
    if (!typed) return;
    // As long as the longest line: a member's name may run to thousands of units.
    std::size_t line_size = 1;
    for (int i = 0; i < count; ++i) {
        LRESULT line_length = SendMessageW(member_listbox, LB_GETTEXTLEN, WPARAM(i), 0);
        if (line_length != LB_ERR && std::size_t(line_length) >= line_size) line_size = std::size_t(line_length) + 1;
    }
    std::unique_ptr<wchar_t[]> line(new (std::nothrow) wchar_t[line_size]);
    if (!line) return;
    int got = GetWindowTextW(st.edit, typed.get(), length + 1);
    if (got <= 0) return;
    std::u32string patterns = characters_of(typed.get(), std::size_t(got));
    fold_ascii_lower(patterns);

    int matches = 0;
    std::size_t at = 0;
    while (at < patterns.size()) {
        while (at < patterns.size() && is_separator(patterns[at])) ++at;
        if (at == patterns.size()) break;
        std::size_t token_end = at;
        while (token_end < patterns.size() && !is_separator(patterns[token_end])) ++token_end;
        const std::u32string token = patterns.substr(at, token_end - at);
        at = token_end;

        for (int i = 0; i < count; ++i) {
            LRESULT line_length = SendMessageW(member_listbox, LB_GETTEXTLEN, WPARAM(i), 0);
            if (line_length == LB_ERR || std::size_t(line_length) >= line_size) continue;
            LRESULT read = SendMessageW(member_listbox, LB_GETTEXT, WPARAM(i), LPARAM(line.get()));
            if (read == LB_ERR) continue;
            std::size_t start = name_start(i);
            if (std::size_t(read) <= start) continue;
            std::u32string name = characters_of(line.get() + start, std::size_t(read) - start);
            fold_ascii_lower(name);
            if (engine::wildcard_match(name.c_str(), token.c_str())) {
                SendMessageW(member_listbox, LB_SETSEL, select ? TRUE : FALSE, LPARAM(i));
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
    BOOL any = GetWindowTextLengthW(st.edit) > 0;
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
