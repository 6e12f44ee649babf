// The Unzip To chooser. The platform has no directory picker of the old style, so the common
// save dialog is used with a template that hides its file controls, and the hook below makes
// OK accept whatever directory is shown.
#include "frontend/unzip_to.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "frontend/app_state.h"
#include "frontend/path_text.h"

namespace frontend {

namespace {

// A name no real file has, so the dialog neither finds it nor asks to replace it; its only
// use is to make the dialog return the directory in front of it. (The letters are those the
// ANSI dialog of old was given, þþ and ýüû, now in UTF-16.)
constexpr wchar_t kDummyName[] = L"dorvel\u00FE\u00FE.\u00FD\u00FC\u00FB";
// What the dialog cannot hold reports the dialog's own "buffer too small".
constexpr DWORD kPathTooLong = 0x3003;  // FNERR_BUFFERTOOSMALL

constexpr int kFileNameEdit = 1152;   // edt1
constexpr int kTypeLabel = 1089;      // stc2
constexpr int kTypeList = 1136;       // cmb1
constexpr int kSaveAsDefault = 101;   // the program's own check box
constexpr int kHelpButton = 1038;     // pshHelp
constexpr DWORD kHelpContext = 147;

enum DirDialogState { kOpen = 0, kOkPressed = 1, kCancelPressed = 2 };

struct DirDialog {
    OPENFILENAMEW* record;  // the running dialog's record, kept at initialisation
    int state;              // DirDialogState
    bool save_as_default;   // "Save as Default" was ticked when the dialog closed after OK
} dir_dialog;

}  // namespace

namespace {
template <class Char>
void cut_path(Char* path, std::size_t length) {
    for (std::size_t p = length; p >= 1; --p) {
        if (p >= 3 && path[p - 2] == ':' && path[p - 1] == '\\') {
            path[p] = '\0';  // a root keeps its backslash: "D:\"
            return;
        }
        if (path[p] == '\\') {
            path[p] = '\0';
            return;
        }
    }
}
}  // namespace

void cut_to_directory(char* path) { cut_path(path, std::strlen(path)); }
void cut_to_directory(wchar_t* path) { cut_path(path, std::wcslen(path)); }

bool choose_unzip_to_dir(HWND owner) {
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = app_instance;
    ofn.lpstrFilter = L"All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;

    // Start from the extraction directory, or from the current one when there is none (or
    // when the directory and the dummy name would not fit the buffer together). The wide
    // dialog keeps a folder's name whatever the ANSI code page.
    wchar_t* path = work->unzip_to_path;
    const std::wstring dir = wide_of(work->unzip_to_dir);
    const bool needs_backslash = !dir.empty() && dir.back() != L'\\';
    const std::size_t dummy_length = std::size(kDummyName);  // with its NUL
    if (dir.size() + (needs_backslash ? 1 : 0) + dummy_length <= kPathSize) {
        std::swprintf(path, kPathSize, L"%ls%ls%ls", dir.c_str(), needs_backslash ? L"\\" : L"", kDummyName);
    } else {
        std::swprintf(path, kPathSize, L"%ls", kDummyName);
    }
    ofn.lpstrFile = path;
    ofn.nMaxFile = kPathSize;
    ofn.lpstrFileTitle = nullptr;
    ofn.nMaxFileTitle = 256;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.lpstrTitle = L"Unzip To";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_SHOWHELP | OFN_ENABLEHOOK |
                OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST;
    ofn.lpfnHook = SELECTDIRPROC;
    ofn.lpTemplateName = L"SELDIR";
    help_context = kHelpContext;

    dir_dialog.save_as_default = false;
    DWORD error = 0;
    if (GetSaveFileNameW(&ofn)) {
        // Only a dialog that succeeded returns a path; after a failure the buffer may hold
        // anything (a required size, say), which must not become a directory or a setting.
        cut_to_directory(path);
        char chosen[kPathSize];
        if (utf8_of(path, chosen, sizeof chosen)) {
            if (dir_dialog.save_as_default) write_text_setting(key::default_unzip_to_dir, chosen);
            std::memcpy(work->unzip_to_dir, chosen, sizeof chosen);
            return true;
        }
        error = kPathTooLong;  // it fitted the dialog's buffer, but not the program's in UTF-8
    } else {
        error = CommDlgExtendedError();
    }
    if (error != 0) {  // 0: the user cancelled
        std::snprintf(work->text_scratch, kScratchSize,
                      "Internal error: Cannot change directory. Common dialog error code is 0x%lX.",
                      static_cast<unsigned long>(error));
        notice_box(owner, work->text_scratch);
    }
    return false;
}

UINT_PTR CALLBACK SELECTDIRPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        dir_dialog.record = reinterpret_cast<OPENFILENAMEW*>(lParam);
        dir_dialog.state = kOpen;
        center_on_parent(GetParent(dialog), dialog);
        EnableWindow(GetDlgItem(dialog, kFileNameEdit), FALSE);
        EnableWindow(GetDlgItem(dialog, kTypeLabel), FALSE);
        EnableWindow(GetDlgItem(dialog, kTypeList), FALSE);
        ShowWindow(GetDlgItem(dialog, kTypeLabel), SW_HIDE);
        ShowWindow(GetDlgItem(dialog, kTypeList), SW_HIDE);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == kHelpButton && dir_dialog.record) {
            // Not every implementation of the old-style dialog passes its Help button on to
            // the owner, so ask the owner here and keep the dialog from asking a second time:
            // the one message a hook answers itself.
            SendMessageA(dir_dialog.record->hwndOwner, RegisterWindowMessageA(HELPMSGSTRINGA),
                         WPARAM(dialog), LPARAM(dir_dialog.record));
            return 1;
        }
        if (LOWORD(wParam) == IDOK) {
            // Whatever the field held, OK now means "this directory".
            SetDlgItemTextW(dialog, kFileNameEdit, kDummyName);
            dir_dialog.state = kOkPressed;
        } else if (LOWORD(wParam) == IDCANCEL) {
            dir_dialog.state = kCancelPressed;
        }
        break;
    case WM_DESTROY:
        // The check box dies with the dialog: keep its state for the caller, which cuts the
        // path and saves it once the dialog has reported success.
        if (dir_dialog.state == kOkPressed)
            dir_dialog.save_as_default = (SendDlgItemMessageA(dialog, kSaveAsDefault, BM_GETSTATE, 0, 0) & 1) != 0;
        dir_dialog.record = nullptr;
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace frontend
