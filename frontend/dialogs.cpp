// The About box, the overwrite prompt, the rename dialog and the centring of dialogs.
#include "frontend/dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host.h"
#include "frontend/gui_host.h"
#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"
#include "frontend/wide_text.h"

namespace frontend {

namespace {
constexpr int kReplaceText = 101;
constexpr int kAnswerNo = 100, kAnswerYes = 102, kAnswerAll = 103, kAnswerNone = 104,
              kAnswerRename = 105, kReplaceHelp = 106;
constexpr int kRenameText = 100, kRenameEdit = 102, kRenameOk = 103, kRenameCancel = 104,
              kRenameHelp = 105;
// The engine's member_name, which the new name goes into: whatever of a longer one fits.
constexpr std::size_t kNameKept = engine::kReplaceNameSize - 1;
constexpr DWORD kPromptHelpContext = 109;

struct PromptState {
    char* replace_name = nullptr;  // the engine's member_name while the prompt is up
    char* rename_name = nullptr;   // the same buffer while the rename dialog is up
    bool utf8 = false;             // the name is UTF-8 (the member's flag), not OEM
} st;

// The name as shown: member names are OEM or UTF-8, the dialog shows them in UTF-16.
void set_name_text(HWND dialog, int item, const char* format, const char* stored_name) {
    // A code page 437 byte takes up to 3 bytes of UTF-8: the whole name, however long.
    std::string shown(3 * std::strlen(stored_name) + 1, '\0');
    display_name_utf8(stored_name, st.utf8, shown.data(), shown.size());
    shown.resize(std::strlen(shown.c_str()));
    std::string text(std::strlen(format) + shown.size(), '\0');
    int n = std::snprintf(text.data(), text.size() + 1, format, shown.c_str());
    text.resize(n > 0 ? std::size_t(n) : 0);
    set_item_text_utf8(dialog, item, text);
}

// The typed name in the stored name's character set: a UTF-8 name stays UTF-8, so that what
// the engine reads back is the name the user typed; an OEM name takes the code page 437 form,
// in which a character that set lacks becomes its nearest look-alike or '?'.
void store_typed_name(const std::wstring& typed, char* name) {
    std::string stored;
    if (!st.utf8) {
        int n = WideCharToMultiByte(437, 0, typed.c_str(), int(typed.size()), nullptr, 0, nullptr, nullptr);
        stored.resize(n > 0 ? std::size_t(n) : 0);
        if (n > 0) WideCharToMultiByte(437, 0, typed.c_str(), int(typed.size()), stored.data(), n, nullptr, nullptr);
        if (stored.size() > kNameKept) stored.resize(kNameKept);  // one byte a character
    } else {
        stored = utf8_from_wide(typed);
        if (stored.size() > kNameKept) {
            // Cut between two characters: a broken sequence would be no UTF-8 name at all.
            std::size_t cut = kNameKept;
            while (cut > 0 && (static_cast<unsigned char>(stored[cut]) & 0xC0) == 0x80) --cut;
            stored.resize(cut);
        }
    }
    std::memcpy(name, stored.c_str(), stored.size() + 1);
}
}  // namespace

void center_on_parent(HWND parent, HWND dialog) {
    RECT p;
    if (parent) {
        GetWindowRect(parent, &p);
    } else {
        p = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    RECT d;
    GetWindowRect(dialog, &d);
    int w = d.right - d.left, h = d.bottom - d.top;
    int y = (p.bottom - p.top - h) / 2 + p.top;
    int x = ((p.right - p.left - w) / 2 + p.left + 4) & ~7;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

INT_PTR CALLBACK ABOUTPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        center_on_parent(GetParent(dialog), dialog);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return TRUE;
    case WM_COMMAND:
        // Esc arrives as IDCANCEL: the box has nothing to cancel, so it closes as OK does.
        if (LOWORD(wParam) == cmd::about_ok || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK REPLACEPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        st.replace_name = reinterpret_cast<char*>(lParam);
        set_name_text(dialog, kReplaceText, "Replace %s ?", st.replace_name);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kReplaceHelp:
            help_topic(dialog, kPromptHelpContext);
            break;
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, kAnswerNo);
            break;
        case kAnswerNo:
        case kAnswerYes:
        case kAnswerNone:
            EndDialog(dialog, LOWORD(wParam));
            break;
        case kAnswerAll:
            set_option_bit(option::overwrite_all, true);
            EndDialog(dialog, kAnswerAll);
            break;
        case kAnswerRename: {
            // Owned by the prompt, so the prompt's buttons wait while the new name is typed:
            // with the main window as owner, "Yes" or a second "Rename..." could be pressed in
            // the middle of the rename.
            INT_PTR r = DialogBoxParamW(app_instance, L"Rename", dialog, RENAMEPROC,
                                        reinterpret_cast<LPARAM>(st.replace_name));
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            if (r == kRenameOk)
                EndDialog(dialog, kAnswerRename);
            else
                SetFocus(dialog);
            break;
        }
        }
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK RENAMEPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        st.rename_name = reinterpret_cast<char*>(lParam);
        set_name_text(dialog, kRenameText, "Rename %s", st.rename_name);
        set_name_text(dialog, kRenameEdit, "%s", st.rename_name);
        SendDlgItemMessageW(dialog, kRenameEdit, EM_SETLIMITTEXT, WPARAM(kNameKept), 0);
        return TRUE;
    }
    case WM_SETFOCUS:
        SetFocus(GetDlgItem(dialog, kRenameEdit));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:  // Enter confirms, as in every other dialog of the platform
        case kRenameOk: {
            std::wstring typed(std::size_t(GetWindowTextLengthW(GetDlgItem(dialog, kRenameEdit))) + 1, L'\0');
            int n = GetDlgItemTextW(dialog, kRenameEdit, typed.data(), int(typed.size()));
            typed.resize(n > 0 ? std::size_t(n) : 0);
            store_typed_name(typed, st.rename_name);
            EndDialog(dialog, kRenameOk);
            break;
        }
        case IDCANCEL:  // Escape cancels
        case kRenameCancel:
            EndDialog(dialog, kRenameCancel);
            break;
        case kRenameHelp:
            help_topic(dialog, kPromptHelpContext);
            break;
        }
        return TRUE;
    }
    return FALSE;
}

int ask_replace_dialog(char* member_name, bool utf8) {
    st.utf8 = utf8;
    return int(DialogBoxParamW(app_instance, L"REPLACE", main_window, REPLACEPROC,
                               reinterpret_cast<LPARAM>(member_name)));
}

}  // namespace frontend
