// VESPUNAR.EXE itself: started as its own process with an archive on its command line, found
// by its window class, driven with messages from outside, closed, and its exit code read.
#include <string>

#include "tests/frontend/harness.h"

namespace {

// One started copy of the program. launch fills pi through CreateProcessA and window through
// find_main. Nothing here closes the handles by itself, so a test closes both once the process has
// ended.
struct Program {
    PROCESS_INFORMATION pi = {};
    HWND window = nullptr;
};

// Turns a build directory such as /b into Z:\b\frontend\VESPUNAR.EXE.
std::string exe_path() {
    std::string p = std::string(VESPUNAR_BINARY_DIR) + "/frontend/VESPUNAR.EXE";
    for (char& c : p)
        if (c == '/') c = '\\';
    return "Z:" + p;
}

// Both checks are needed: the process id tells two running copies apart, the class tells the main
// window from the process's other top-level windows. FALSE ends the enumeration at the match.
BOOL CALLBACK find_main(HWND w, LPARAM lp) {
    auto* prog = reinterpret_cast<Program*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[32];
    GetClassNameA(w, cls, sizeof cls);
    if (pid == prog->pi.dwProcessId && std::string(cls) == "Vespunar") {
        prog->window = w;
        return FALSE;
    }
    return TRUE;
}

bool launch(Program& prog, const std::string& args) {
    std::string line = "\"" + exe_path() + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // With a null application name the program is the first token of the line, hence the quotes
    // around the path. The null environment lets the child inherit VESPUNAR_INI.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &prog.pi))
        return false;
    WaitForInputIdle(prog.pi.hProcess, 10000);
    // An idle process may not have its window yet, so this looks up to 200 times, 50 ms apart:
    // about 10 seconds.
    for (int i = 0; i < 200 && !prog.window; ++i) {
        EnumWindows(find_main, reinterpret_cast<LPARAM>(&prog));
        if (!prog.window) Sleep(50);
    }
    return prog.window != nullptr;
}

std::string caption_of(HWND w) {
    char buf[256];
    SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_BLOCK, 5000,
                        nullptr);
    return buf;
}

class ProgramTest : public ::testing::Test {
protected:
    // The variable must be set before launch, because a child gets its environment when it is
    // created.
    void SetUp() override {
        dir_ = harness::make_temp_dir("program");
        std::string ini = dir_ + "\\VESPUNAR.INI";
        WritePrivateProfileStringA("Vespunar", "FirstUse", "no", ini.c_str());
        SetEnvironmentVariableA("VESPUNAR_INI", ini.c_str());
    }
    void TearDown() override { SetEnvironmentVariableA("VESPUNAR_INI", nullptr); }
    std::string dir_;
};

TEST_F(ProgramTest, OpensTheCommandLineArchiveAndExitsCleanlyOnClose) {
    Program prog;
    ASSERT_TRUE(launch(prog, "\"" + harness::fixture("three.zip") + "\""));
    // rfind from position 0 tests for a prefix, so whatever follows the archive's name is free.
    EXPECT_EQ(caption_of(prog.window).rfind("Vespunar - three.zip", 0), 0u)
        << caption_of(prog.window);
    HWND listbox = GetDlgItem(prog.window, 121);
    ASSERT_TRUE(listbox);
    EXPECT_EQ(SendMessageA(listbox, LB_GETCOUNT, 0, 0), 3);
    SendMessageA(prog.window, WM_COMMAND, 120, 0);  // Select All
    EXPECT_EQ(SendMessageA(listbox, LB_GETSELCOUNT, 0, 0), 3);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(prog.window, 125))) << "Show Comment";

    PostMessageA(prog.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(prog.pi.hProcess, 10000), WAIT_OBJECT_0);
    // Starts at a value other than 0, so that a failed query cannot pass as a clean exit.
    DWORD code = 99;
    GetExitCodeProcess(prog.pi.hProcess, &code);
    EXPECT_EQ(code, 0u) << "the quit message's wParam";
    CloseHandle(prog.pi.hThread);
    CloseHandle(prog.pi.hProcess);
}

TEST_F(ProgramTest, TwoInstancesRunSideBySide) {
    Program first, second;
    ASSERT_TRUE(launch(first, ""));
    ASSERT_TRUE(launch(second, ""));
    EXPECT_NE(first.window, second.window);
    EXPECT_EQ(caption_of(second.window), "Vespunar - (No .ZIP file)  ");
    for (Program* p : {&first, &second}) {
        PostMessageA(p->window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForSingleObject(p->pi.hProcess, 10000), WAIT_OBJECT_0);
        CloseHandle(p->pi.hThread);
        CloseHandle(p->pi.hProcess);
    }
}

}  // namespace
