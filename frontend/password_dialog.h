// The "Password" dialog: asks for the password of an encrypted member, modal, owned by the main
// window. The typed text is never shown and never kept by the dialog: it goes to the caller's
// buffer in UTF-8 and the dialog's own copies are wiped.
#pragma once

#include <windows.h>

#include <cstddef>

#include "engine/host.h"

namespace frontend {

// Control numbers of the PASSWORD template (password.rc).
namespace password_item {
inline constexpr int text = 101;  // the member's name, and whether the last password failed
inline constexpr int edit = 102;  // ES_PASSWORD
inline constexpr int skip = 103;
inline constexpr int help = 104;
}  // namespace password_item

// The help topic of the dialog.
inline constexpr DWORD kPasswordHelpContext = 160;

// The dialog's procedure. lParam of WM_INITDIALOG: a PasswordRequest.
INT_PTR CALLBACK PASSWORDPROC(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

struct PasswordRequest {
    const char* shown_name;  // the member's name as the front end shows it (UTF-8)
    bool again;              // the password before did not fit this member
    char* password;          // engine::kPasswordSize bytes for the answer, UTF-8
};

// Runs the dialog owned by `owner`. ok: `request.password` holds what was typed; skip; cancel
// (also when the dialog cannot be shown).
engine::PasswordAnswer ask_password_dialog(HWND owner, const PasswordRequest& request);

}  // namespace frontend
