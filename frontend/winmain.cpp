// VESPUNAR.EXE's entry. Everything else lives in the front-end units, which the tests drive
// in-process without this file.
#include <windows.h>

#include "frontend/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    return frontend::vespunar_main(instance, previous, command_line, show);
}
