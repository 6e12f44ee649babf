// An operation on the selection runs on the run thread: the window keeps answering, its
// commands are grey meanwhile, a large member shows its progress, and Esc or Cancel stop the
// operation after the member under way.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/run_worker.h"
#include "frontend/status_text.h"
#include "frontend/selection_runs.h"
#include "frontend/sound_options.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;
namespace cmd = frontend::cmd;

// What a helper thread saw of the window while the run went.
struct Observation {
    std::atomic<int> answered{0};      // messages answered within the limit
    std::atomic<int> late{0};          // messages that were not
    std::atomic<DWORD> slowest_ms{0};  // the longest wait for an answer, for the log
    std::atomic<bool> moved{false};    // a move done while the run went
    std::atomic<bool> grey{true};      // the buttons and the menu stayed grey
    std::atomic<bool> cancel_shown{false};
};

bool menu_grey() {
    HMENU menu = GetMenu(frontend::main_window);
    for (int pos = 0; pos < GetMenuItemCount(menu); ++pos)
        if (!(GetMenuState(menu, UINT(pos), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED))) return false;
    return true;
}

// Watches from its own thread, as a second program would: sends the window a paint and a move
// and looks at its state, every 50 ms, while the operation runs.
void watch(Observation& seen, std::atomic<bool>& stop) {
    int step = 0;
    bool shot = false;
    while (!stop) {
        if (frontend::run_in_progress()) {
            DWORD_PTR r;
            InvalidateRect(frontend::main_window, nullptr, FALSE);
            // A window that has not answered within a second is frozen, whatever the machine's
            // load; how fast it answers is a figure for the window benchmark, not a test.
            DWORD asked = GetTickCount();
            if (SendMessageTimeoutW(frontend::main_window, WM_PAINT, 0, 0, SMTO_BLOCK, 1000, &r))
                ++seen.answered;
            else
                ++seen.late;
            DWORD waited = GetTickCount() - asked;
            if (waited > seen.slowest_ms) seen.slowest_ms = waited;
            RECT w;
            GetWindowRect(frontend::main_window, &w);
            int dx = (step++ % 2) ? -7 : 7;
            if (SetWindowPos(frontend::main_window, nullptr, w.left + dx, w.top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
                RECT after;
                GetWindowRect(frontend::main_window, &after);
                if (after.left == w.left + dx) seen.moved = true;
            }
            bool any_enabled = !menu_grey();
            for (HWND b : frontend::buttons)
                if (IsWindowEnabled(b)) any_enabled = true;
            // Only while the run still goes: at its end the window enables them again.
            if (any_enabled && frontend::run_in_progress()) seen.grey = false;
            if (IsWindowVisible(frontend::cancel_button)) seen.cancel_shown = true;
            // From this thread, so that the window's thread is not the one that waits.
            if (!shot && frontend::members_begun() >= 3) {
                harness::save_screenshot(frontend::main_window, "run_in_progress");
                shot = true;
            }
        }
        Sleep(50);
    }
}

UINT WINAPI one_wave_device() { return 1; }
// The sound before each member takes its time, as a long wave file played synchronously would:
// each member then lasts long enough for a key to arrive while it goes, whatever the decoders'
// speed.
BOOL WINAPI slow_sound(LPCSTR, UINT) {
    Sleep(60);
    return TRUE;
}

class ResponsiveRunTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start(harness::fixture("large.zip"));
        ASSERT_EQ(harness::listbox_lines().size(), 5u);
        command(cmd::select_all);
        frontend::set_sound_library_for_test(one_wave_device, slow_sound);
        frontend::sound_option = cmd::sound_play_during;
    }
    void TearDown() override {
        frontend::sound_option = cmd::sound_none;
        frontend::set_sound_library_for_test(nullptr, nullptr);
        AppTest::TearDown();
    }
    // Starts Test and returns at once, with the run going.
    void start_test() {
        frontend::status_clear();
        SendMessageW(frontend::main_window, WM_COMMAND, cmd::test, 0);
        ASSERT_TRUE(frontend::run_in_progress());
    }
};

TEST_F(ResponsiveRunTest, TheWindowAnswersWhileATestRunsAndIsItselfAgainAfterwards) {
    Observation seen;
    std::atomic<bool> stop{false};
    std::thread watcher(watch, std::ref(seen), std::ref(stop));
    start_test();
    bool text_during_run = false;  // the status text grows while the run goes
    while (frontend::run_in_progress()) {
        harness::pump_during_run(5);
        if (frontend::members_begun() >= 3 && frontend::status_length > 0) text_during_run = true;
    }
    stop = true;
    watcher.join();
    harness::pump();

    EXPECT_GT(seen.answered.load(), 0) << "the run ended before the window was tried";
    EXPECT_EQ(seen.late.load(), 0) << "the window did not answer within a second";
    std::printf("slowest answer during the run: %lu ms\n", static_cast<unsigned long>(seen.slowest_ms.load()));
    EXPECT_TRUE(seen.moved) << "the window could not be moved during the run";
    EXPECT_TRUE(seen.grey) << "a command could be used during the run";
    EXPECT_TRUE(seen.cancel_shown);
    EXPECT_TRUE(text_during_run) << "the status text came only at the end";

    std::string status = harness::status_text();
    for (const char* name : {"first.txt", "part1.bin", "part4.bin"})
        EXPECT_NE(status.find(std::string("Testing: ") + name), std::string::npos) << name;
    EXPECT_EQ(status.find("Stopped"), std::string::npos);
    EXPECT_EQ(frontend::last_operation_result(), 0);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(IsWindowEnabled(frontend::buttons[k])) << k;
    EXPECT_FALSE(IsWindowEnabled(frontend::buttons[3])) << "the archive has no comment";
    EXPECT_FALSE(menu_grey());
    EXPECT_FALSE(IsWindowVisible(frontend::cancel_button));
    EXPECT_TRUE(IsWindowVisible(frontend::buttons[3]));
    wchar_t caption[512];
    GetWindowTextW(frontend::main_window, caption, 512);
    EXPECT_EQ(std::wstring(caption).find(L'%'), std::wstring::npos) << "the percentage goes at the end";
}

// The text of a whole run, cut after the line of the member `n` (1-based) ends.
std::string first_members(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = text.find("Testing: ", at + 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(0, text.rfind('\n', at) + 1);
}

TEST_F(ResponsiveRunTest, EscapeAndCancelStopAfterTheMemberUnderWay) {
    start_test();
    harness::pump();
    const std::string whole = harness::status_text();

    struct Case {
        bool cancel_button;  // else Esc from the keyboard, in the listbox
        const char* why;
    } cases[] = {{false, "Esc"}, {true, "Cancel"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        start_test();
        while (frontend::run_in_progress() && frontend::members_begun() < 2) harness::pump_during_run(5);
        ASSERT_TRUE(frontend::run_in_progress());
        const int begun = frontend::members_begun();
        if (c.cancel_button) {
            // What a click on the button tells its parent.
            PostMessageW(frontend::main_window, WM_COMMAND, MAKEWPARAM(cmd::cancel_run, BN_CLICKED),
                         reinterpret_cast<LPARAM>(frontend::cancel_button));
        } else {
            SetForegroundWindow(frontend::main_window);
            SetFocus(frontend::member_listbox);
            dialogs_test::key_event(VK_ESCAPE, false);
            dialogs_test::key_event(VK_ESCAPE, true);
        }
        harness::pump();
        const std::string stopped = harness::status_text();
        const int members = frontend::members_begun();
        EXPECT_GE(members, begun);
        EXPECT_LT(members, 5) << "the run went to its end";
        const std::string line = "Stopped by the user after " + std::to_string(members) +
                                 " members; the operation's result is 0.\r\n";
        ASSERT_GE(stopped.size(), line.size());
        EXPECT_EQ(stopped.substr(stopped.size() - line.size()), line);
        EXPECT_EQ(stopped.substr(0, stopped.size() - line.size()), first_members(whole, members))
            << "up to the member under way, the text of the run without Esc";
        EXPECT_EQ(frontend::last_operation_result(), 0);
        EXPECT_FALSE(frontend::run_in_progress());
        EXPECT_TRUE(IsWindowEnabled(frontend::buttons[2]));
    }
}

// A member that decodes slowly (as over a network, or by a slow method): its caption counts up.
TEST_F(ResponsiveRunTest, ALargeMemberShowsHowFarItHasGot) {
    std::vector<int> shown;
    std::atomic<bool> done{false};
    ASSERT_TRUE(frontend::start_run_thread([&] {
        frontend::member_begins();
        for (int i = 0; i < 10; ++i) {
            frontend::member_bytes(1u << 20, 10u << 20);  // 1 MB of a 10 MB member
            Sleep(60);
        }
        frontend::member_begins();  // the next member, a small one: no percentage
        frontend::member_bytes(100, 100);
        done = true;
    }));
    while (!done) {
        harness::pump_during_run(5);
        if (frontend::progress_percent() >= 0 &&
            (shown.empty() || shown.back() != frontend::progress_percent()))
            shown.push_back(frontend::progress_percent());
    }
    frontend::join_run_thread();
    harness::pump(50);
    ASSERT_GE(shown.size(), 5u) << "one percentage per 60 ms block expected";
    EXPECT_EQ(shown.front(), 10);
    EXPECT_EQ(shown.back(), 100);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]);
    EXPECT_EQ(frontend::progress_percent(), -1);
    wchar_t caption[512];
    GetWindowTextW(frontend::main_window, caption, 512);
    EXPECT_EQ(std::wstring(caption).find(L'%'), std::wstring::npos);
}

TEST_F(ResponsiveRunTest, ClosingTheWindowDuringARunStopsItFirst) {
    start_test();
    PostMessageW(frontend::main_window, WM_CLOSE, 0, 0);
    for (int i = 0; i < 1000 && frontend::main_window; ++i) harness::pump_during_run(10);
    EXPECT_EQ(frontend::main_window, nullptr) << "the window did not close";
    EXPECT_FALSE(frontend::run_in_progress());
}

}  // namespace
