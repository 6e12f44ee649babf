// The main window's smallest size and its placement between starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "frontend/app_state.h"
#include "frontend/window_placement.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;

// Starts the real main window, moves or resizes it, and checks both the live rectangle and the
// "WindowPlacement" setting left behind. The helpers here query the window through
// frontend::main_window, so they are called only between start() and stop(). Settings are planted
// before start() and read back after stop(), which makes each such pair one restart of the
// program. Rectangles are compared as text, so a failed check prints all four edges.
RECT window_rect() {
    RECT r;
    GetWindowRect(frontend::main_window, &r);
    return r;
}

std::string str(RECT r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom);
}

// The work area leaves out the taskbar, and its origin need not be 0,0. It belongs to the monitor
// nearest the window, so this has a result even for a window lying off every screen.
RECT work_area() {
    RECT r = window_rect();
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

// Asks the window procedure directly. The structure starts zeroed, so a minimum has to come from
// the window's own handling of the message. It is an outer size, frame included.
POINT min_track() {
    MINMAXINFO info = {};
    SendMessageA(frontend::main_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info.ptMinTrackSize;
}

class PlacementTest : public AppTest {};

TEST_F(PlacementTest, TheNormalRectangleAndTheMaximizedStateSurviveARestart) {
    start(harness::fixture("three.zip"));
    MoveWindow(frontend::main_window, 130, 90, 700, 520, TRUE);
    harness::pump();
    stop();
    // The setting holds edges, not a size: 130 + 700 gives right 830, and 90 + 520 gives bottom
    // 610.
    EXPECT_EQ(setting("WindowPlacement"), "130 90 830 610 normal");

    start(harness::fixture("three.zip"));
    EXPECT_EQ(str(window_rect()), "130 90 830 610");
    ShowWindow(frontend::main_window, SW_MAXIMIZE);
    harness::pump();
    stop();
    // Although the window filled the screen at stop(), the edges stored are still those of the
    // normal rectangle; otherwise restoring after the next start would have nothing smaller to
    // return to.
    EXPECT_EQ(setting("WindowPlacement"), "130 90 830 610 maximized");

    start(harness::fixture("three.zip"));
    EXPECT_TRUE(IsZoomed(frontend::main_window));
    ShowWindow(frontend::main_window, SW_RESTORE);
    harness::pump();
    EXPECT_EQ(str(window_rect()), "130 90 830 610") << "restoring goes back to the saved rectangle";
}

TEST_F(PlacementTest, AStoredPlacementIsClampedToTheMonitor) {
    struct Case {
        const char* stored;
        const char* why;
    } cases[] = {
        {"5000 4000 5700 4500 normal", "right of and below the screen (a monitor since removed)"},
        {"-3000 -2000 -2300 -1500 normal", "left of and above it"},
        {"100 100 120 110 normal", "smaller than the smallest size"},
        {"-50 -50 9000 9000 normal", "larger than the screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        set_setting("WindowPlacement", c.stored);
        start();
        // Both are read after start(), so the limits are those of the monitor the window really
        // landed on. The 20 by 10 case exercises the two size checks, the 9000 case all four edges
        // at once.
        RECT r = window_rect(), area = work_area();
        POINT min = min_track();
        EXPECT_GE(r.left, area.left);
        EXPECT_GE(r.top, area.top);
        EXPECT_LE(r.right, area.right);
        EXPECT_LE(r.bottom, area.bottom);
        EXPECT_GE(r.right - r.left, min.x);
        EXPECT_GE(r.bottom - r.top, min.y);
        stop();
    }
}

TEST_F(PlacementTest, TextThatIsNoPlacementLeavesTheDefault) {
    start();
    RECT default_rect = window_rect();
    stop();
    // Among these, "10 10 5 5" has its right edge left of its left edge, "1 2 3 4" lacks the state
    // word, and 99999999999 does not fit in 32 bits.
    for (const char* stored : {"", "12 x", "10 10 5 5 normal", "1 2 3 4", "1 2 300 400 sideways",
                               "1 2 300 400 normal trailing", "99999999999 0 1 1 normal"}) {
        SCOPED_TRACE(stored);
        frontend::StoredPlacement p;
        EXPECT_FALSE(frontend::parse_placement(stored, &p));
        set_setting("WindowPlacement", stored);
        start();
        EXPECT_EQ(str(window_rect()), str(default_rect));
        stop();
    }
}

TEST_F(PlacementTest, TheSmallestWindowKeepsTheButtonsAndBothPanes) {
    set_setting("Format", "short");
    start(harness::fixture("many.zip"));
    POINT min = min_track();
    RECT r = window_rect();
    MoveWindow(frontend::main_window, r.left, r.top, min.x, min.y, TRUE);
    harness::pump();
    RECT client;
    GetClientRect(frontend::main_window, &client);
    RECT status = harness::child_rect(frontend::status_window);
    // A client size, whereas min_track() gives the outer size passed to MoveWindow; equality below
    // shows that the frame was added correctly.
    SIZE want = frontend::min_client_size();
    EXPECT_EQ(client.right, want.cx);
    EXPECT_EQ(client.bottom, want.cy);
    for (HWND b : frontend::buttons) {
        RECT br = harness::child_rect(b);
        EXPECT_GE(br.left, 0);
        EXPECT_LE(br.right, client.right) << "a button sticks out on the right";
        EXPECT_LE(br.bottom, status.top) << "a button is under the status window";
    }
    RECT lb, st;
    GetClientRect(frontend::member_listbox, &lb);
    GetClientRect(frontend::status_window, &st);
    // Integer division counts whole rows only: at a line height of 16, a height of 47 gives 2 and
    // fails, while 48 gives 3.
    EXPECT_GE(lb.bottom / frontend::line_height, 3) << "listbox rows, below its horizontal scroll bar";
    // The status window leaves its first row empty above the text.
    EXPECT_GE(st.bottom / frontend::line_height - 1, 3) << "status text rows";

    // Dragging a border further in stops at the smallest size.
    MoveWindow(frontend::main_window, r.left, r.top, min.x / 2, min.y / 2, TRUE);
    harness::pump();
    // Read again because r still holds the rectangle from before the first move.
    r = window_rect();
    EXPECT_GE(r.right - r.left, min.x);
    EXPECT_GE(r.bottom - r.top, min.y);
}

}  // namespace
