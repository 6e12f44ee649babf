// Times Test of a whole archive through the real main window, with the status window shown
// (split view) and hidden (the listbox maximized), in rounds that alternate the two, and prints
// the medians and their ratio. Windows only; bench/window.sh runs it under Wine.
//
//   window_bench ARCHIVE [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/main_window.h"
#include "frontend/selection_runs.h"
#include "frontend/startup.h"
#include "frontend/status_text.h"

namespace {

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void command(int id) { SendMessageW(frontend::main_window, WM_COMMAND, id, 0); }

// A run of 2,005 members writes more than the status text holds: its "Note" box comes up once
// per run and is answered with OK, as a user would.
void answer_note_boxes(std::atomic<bool>& stop) {
    while (!stop) {
        if (HWND box = FindWindowW(L"#32770", L"Note")) PostMessageW(box, WM_COMMAND, IDOK, 0);
        Sleep(5);
    }
}

double time_test_run(int view) {
    command(view);
    SendMessageW(frontend::status_window, WM_COMMAND, frontend::cmd::clear_status, 0);
    command(frontend::cmd::select_all);
    pump();
    auto begin = std::chrono::steady_clock::now();
    command(frontend::cmd::test);
    while (frontend::run_in_progress()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        pump();
    }
    pump();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_bench ARCHIVE [ROUNDS]\n");
        return 64;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring ini = std::wstring(temp) + L"vespunar_window_bench.ini";
    DeleteFileW(ini.c_str());
    WritePrivateProfileStringW(L"Vespunar", L"FirstUse", L"no", ini.c_str());
    SetEnvironmentVariableW(L"VESPUNAR_INI", ini.c_str());

    if (!frontend::start_up(GetModuleHandleW(nullptr), nullptr, argv[1], SW_SHOWNORMAL)) {
        std::fprintf(stderr, "window_bench: the window did not start\n");
        return 1;
    }
    pump();
    const int members = int(SendMessageW(frontend::member_listbox, LB_GETCOUNT, 0, 0));
    std::atomic<bool> stop{false};
    std::thread answerer(answer_note_boxes, std::ref(stop));

    std::vector<double> shown, hidden;
    for (int r = 0; r < rounds; ++r) {
        shown.push_back(time_test_run(frontend::cmd::view_split));
        hidden.push_back(time_test_run(frontend::cmd::view_listbox));
        std::printf("round %d: status window shown %.3f s, hidden %.3f s\n", r + 1, shown.back(),
                    hidden.back());
    }
    stop = true;
    answerer.join();
    const double s = median(shown), h = median(hidden);
    std::printf("Test of %d members, median of %d rounds: shown %.3f s, hidden %.3f s, ratio %.2f\n",
                members, rounds, s, h, h > 0 ? s / h : 0.0);
    DestroyWindow(frontend::main_window);
    pump();
    frontend::shut_down();
    DeleteFileW(ini.c_str());
    return 0;
}
