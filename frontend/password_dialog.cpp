// The password dialog; see password_dialog.h.
#include "frontend/password_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/secret_memory.h"
#include "frontend/app_state.h"
#include "frontend/keyboard_help.h"
#include "frontend/wide_text.h"

namespace frontend {

namespace {

constexpr INT_PTR kEndOk = 1, kEndSkip = 103, kEndCancel = 2;
// Characters the edit takes: each may need up to 3 bytes of UTF-8, and the engine keeps 255.
constexpr int kMaxTyped = 85;

// Copies the edit's text into `out` as UTF-8 and wipes every copy on the way, the edit's own
// included. False when the text does not convert.
bool take_password(HWND dialog, char* out) {
    wchar_t typed[kMaxTyped + 1] = {};
    GetDlgItemTextW(dialog, password_item::edit, typed, kMaxTyped + 1);
    int n = WideCharToMultiByte(CP_UTF8, 0, typed, -1, out, int(engine::kPasswordSize), nullptr, nullptr);
    crypto::wipe_secret(typed, sizeof typed);
    // Overwrite the control's buffer before it is freed with the dialog.
    wchar_t blanks[kMaxTyped + 1];
    for (int i = 0; i < kMaxTyped; ++i) blanks[i] = L' ';
    blanks[kMaxTyped] = L'\0';
    SetDlgItemTextW(dialog, password_item::edit, blanks);
    SetDlgItemTextW(dialog, password_item::edit, L"");
    if (n <= 0) {
        crypto::wipe_secret(out, engine::kPasswordSize);
        return false;
    }
    return true;
}

}  // namespace

INT_PTR CALLBACK PASSWORDPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* request = reinterpret_cast<const PasswordRequest*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        const char* format = request->again ? "The password did not fit %s. Enter its password:"
                                            : "%s is encrypted. Enter its password:";
        std::string text(std::strlen(format) + std::strlen(request->shown_name), '\0');
        int n = std::snprintf(text.data(), text.size() + 1, format, request->shown_name);
        text.resize(n > 0 ? std::size_t(n) : 0);
        set_item_text_utf8(dialog, password_item::text, text);  // the name is UTF-8
        SendDlgItemMessageA(dialog, password_item::edit, EM_LIMITTEXT, kMaxTyped, 0);
        center_on_parent(GetParent(dialog), dialog);
        SetFocus(GetDlgItem(dialog, password_item::edit));
        return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
        auto* request = reinterpret_cast<const PasswordRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
        switch (LOWORD(wParam)) {
        case IDOK:
            if (request && take_password(dialog, request->password)) EndDialog(dialog, kEndOk);
            else MessageBeep(MB_ICONEXCLAMATION);
            return TRUE;
        case password_item::skip:
            SetDlgItemTextW(dialog, password_item::edit, L"");
            EndDialog(dialog, kEndSkip);
            return TRUE;
        case IDCANCEL:
            SetDlgItemTextW(dialog, password_item::edit, L"");
            EndDialog(dialog, kEndCancel);
            return TRUE;
        case password_item::help:
            help_topic(dialog, kPasswordHelpContext);
            return TRUE;
        }
        return FALSE;
    }
    }
    return FALSE;
}

engine::PasswordAnswer ask_password_dialog(HWND owner, const PasswordRequest& request) {
    INT_PTR r = DialogBoxParamW(app_instance, L"PASSWORD", owner, PASSWORDPROC,
                                reinterpret_cast<LPARAM>(&request));
    if (r == kEndOk) return engine::PasswordAnswer::ok;
    if (r == kEndSkip) return engine::PasswordAnswer::skip;
    return engine::PasswordAnswer::cancel;
}

}  // namespace frontend
