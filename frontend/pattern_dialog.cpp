// Pattern dialog (first cut: the dialog itself follows).
#include "frontend/pattern_dialog.h"

namespace frontend {

HWND pattern_dialog = nullptr;

void open_pattern_dialog(HWND) {}

INT_PTR CALLBACK PATTERNSELECTPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace frontend
