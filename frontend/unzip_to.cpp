// Unzip To chooser (first cut: the dialog itself follows).
#include "frontend/unzip_to.h"

namespace frontend {

bool choose_unzip_to_dir(HWND) { return false; }

UINT_PTR CALLBACK SELECTDIRPROC(HWND, UINT, WPARAM, LPARAM) { return 0; }

void cut_to_directory(char*) {}

}  // namespace frontend
