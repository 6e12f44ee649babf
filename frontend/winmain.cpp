// VESPUNAR.EXE's entry. Everything else lives in the front-end units, which the tests drive
// in-process without this file.
#include <windows.h>

#include <string>

#include "frontend/startup.h"
#include "frontend/wide_text.h"

namespace {

// The command line after the program's name, in UTF-8, read through the wide API: the ANSI
// one has already lost every character of an archive's path that its code page lacks.
std::string utf8_command_tail() {
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    // Whole, however long: an archive deep in a project folder has a path beyond MAX_PATH.
    return frontend::utf8_from_wide(p);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show) {
    const std::string command_line = utf8_command_tail();
    return frontend::vespunar_main(instance, previous, command_line.c_str(), show);
}
