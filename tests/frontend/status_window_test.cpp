// The status window: its key table, vertical and horizontal scrolling, the index of line starts
// and clearing.
#include <string>

#include "frontend/app_state.h"
#include "frontend/status_text.h"
#include "frontend/status_window.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;

// Real window messages drive the status window, and the tests then read its state from
// status_view: the top line, the horizontal position, the scroll limits and the index of line
// starts. Text gets in through status_append, whose last argument says whether the line asks for a
// repaint; append_lines passes 0, so tests using it scroll to the end themselves. An append
// discards the index, and a lookup or a paint builds it again. The later tests count drawings to
// check that repaint requests are gathered and that none is left over.
void append_lines(int n) {
    for (int i = 0; i < n; ++i) {
        std::string line = "status line " + std::to_string(i) + "\r\n";
        frontend::status_append(line.data(), std::uint16_t(line.size()), 0);
    }
}

// WM_KEYDOWN does not say whether Ctrl is held, so the state goes into the thread's keyboard
// table, where 0x80 is the "down" bit. SendMessageA returns only after the key is handled, so the
// state holds for that long. It is reset afterwards, or later keys would count as Ctrl
// combinations.
void press(UINT vk, bool ctrl) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageA(frontend::status_window, WM_KEYDOWN, vk, 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
}

// Sizes the status window's client area to `cols` characters and `rows` rows.
void size_status(int cols, int rows) {
    // AdjustWindowRect turns the wanted client area into the outer size that SetWindowPos expects,
    // by adding the frame the window's style calls for.
    RECT want = {0, 0, cols * frontend::char_width, rows * frontend::line_height};
    AdjustWindowRect(&want, GetWindowLongA(frontend::status_window, GWL_STYLE), FALSE);
    SetWindowPos(frontend::status_window, nullptr, 0, 0, want.right - want.left,
                 want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT got;
    GetClientRect(frontend::status_window, &got);
    // Scroll bars take room of their own; what counts is the client area the window reports.
    SendMessageA(frontend::status_window, WM_SIZE, 0,
                 MAKELPARAM(cols * frontend::char_width, rows * frontend::line_height));
}

// The store is cleared after the start so that line counts and positions begin at zero, whatever
// the start may have written.
class StatusWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        frontend::status_clear();
    }
};

TEST_F(StatusWindowTest, KeysScrollByTheTable) {
    append_lines(100);
    size_status(40, 10);
    frontend::status_scroll_to_end();
    // One step to the right gives Home something to undo; at position 0 the check below would pass
    // even if the key did nothing.
    SendMessageA(frontend::status_window, WM_HSCROLL, SB_LINERIGHT, 0);
    ASSERT_GT(frontend::status_view.top, 0);
    ASSERT_EQ(frontend::status_view.hpos, 1);

    press(VK_HOME, false);
    EXPECT_EQ(frontend::status_view.hpos, 0) << "Home: to the left edge";
    EXPECT_GT(frontend::status_view.top, 0) << "Home leaves the vertical position";
    press(VK_HOME, true);
    EXPECT_EQ(frontend::status_view.top, 0) << "Ctrl+Home: to the top";
    press(VK_DOWN, false);
    EXPECT_EQ(frontend::status_view.top, 1);
    press(VK_UP, true);
    EXPECT_EQ(frontend::status_view.top, 1) << "Ctrl+Up is in no row of the table";
    press(VK_NEXT, false);
    EXPECT_EQ(frontend::status_view.top, 11) << "a page is the client height in rows";
    press(VK_END, true);
    EXPECT_EQ(frontend::status_view.top, frontend::status_view.vmax);
    // Home brought the horizontal position back to 0 and no key since has moved it, so 8 is
    // exactly one step.
    press(VK_NEXT, true);
    EXPECT_EQ(frontend::status_view.hpos, 8) << "Ctrl+Page Down: 8 characters right";
}

TEST_F(StatusWindowTest, ShortTextSitsAtTheBottomUntilScrolledUp) {
    append_lines(3);
    size_status(40, 10);
    // The row count is set directly so that the expected positions can be worked out with 10.
    frontend::status_rows = 10;
    frontend::status_scroll_to_end();
    // The top line may be negative: 3 - 10 + 1 = -6 when the text is shorter than the window. A
    // step up from there goes to 0, not to -7.
    EXPECT_EQ(frontend::status_view.top, 3 - 10 + 1) << "the lines show on the bottom rows";
    harness::save_screenshot(frontend::status_window, "status_short_text");
    SendMessageA(frontend::status_window, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(frontend::status_view.top, 0) << "one step up puts line 0 on the second row";
}

TEST_F(StatusWindowTest, ThousandLinesHaveSixteenCheckpointsEvery63) {
    append_lines(1000);
    // The text lives in a global memory block, so the pointer is used only between this lock and
    // the unlock below.
    const char* text = static_cast<const char*>(GlobalLock(frontend::status_text));
    // The lookup itself builds the index. 1000 lines over 16 checkpoints make 62.5, rounded up to
    // a step of 63, as 16 steps of 62 would cover only 992 lines.
    std::uint32_t offset = frontend::status_line_offset(text, 500);
    EXPECT_EQ(frontend::status_view.checkpoint_step, 63);
    EXPECT_EQ(frontend::status_view.checkpoint_count, 16);
    std::string at(text + offset, 16);
    EXPECT_EQ(at, "status line 500\r");
    std::string cp(text + frontend::status_view.checkpoints[7], 16);
    EXPECT_EQ(cp, "status line 441\r") << "line 500 is walked to from line 441";
    GlobalUnlock(frontend::status_text);

    // Appending drops the index; the next paint builds it again.
    append_lines(1);
    EXPECT_EQ(frontend::status_view.checkpoint_count, 0);
    InvalidateRect(frontend::status_window, nullptr, TRUE);
    // UpdateWindow has the window painted before it returns, so the index can be checked straight
    // away.
    UpdateWindow(frontend::status_window);
    EXPECT_EQ(frontend::status_view.checkpoint_count, 16);
}

// A store can hold more lines than 16 bits count: 40,000 bare LFs are 40,000 lines, and the
// view must still find its end, its index and a thumb position beyond 32,767.
TEST_F(StatusWindowTest, MoreLinesThanSixteenBitsHoldStillScrollAndPaint) {
    // 40,000 bytes still fit the 16-bit length of one append and stay under the store's ceiling.
    std::string blank(40000, '\n');
    frontend::status_append(blank.data(), std::uint16_t(blank.size()), 0);
    const std::string last = "the last line";
    frontend::status_append(last.data(), std::uint16_t(last.size()), 0);
    ASSERT_EQ(frontend::status_lines, 40001);

    size_status(40, 10);
    frontend::status_rows = 10;
    frontend::status_scroll_to_end();
    EXPECT_EQ(frontend::status_view.top, 40001 - 10 + 1);
    EXPECT_EQ(frontend::status_view.vmax, 40001 - 10 + 2);

    const char* text = static_cast<const char*>(GlobalLock(frontend::status_text));
    std::uint32_t offset = frontend::status_line_offset(text, 40000);
    EXPECT_EQ(std::string(text + offset, last.size()), last);
    GlobalUnlock(frontend::status_text);

    // The message carries the position in 16 bits. Read as a signed number, 35,000 would become
    // -30,536.
    SendMessageA(frontend::status_window, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 35000), 0);
    EXPECT_EQ(frontend::status_view.top, 35000) << "a thumb position above 32,767";
    SendMessageA(frontend::status_window, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(frontend::status_view.top, 0);
}

TEST_F(StatusWindowTest, HorizontalRangeFollowsTheWidth) {
    struct Case {
        int cols;
        int hmax;
    };
    // Both rows agree with a text width of 162 columns: 162 - 80 = 82 are left to scroll, and 170
    // columns show everything, so the range is 0 and not negative.
    for (Case c : {Case{80, 82}, Case{170, 0}}) {
        size_status(c.cols, 10);
        EXPECT_EQ(frontend::status_view.hmax, c.hmax) << c.cols;
        // Starting from -1 keeps a failed GetScrollRange from passing for the expected 0.
        int lo = -1, hi = -1;
        GetScrollRange(frontend::status_window, SB_HORZ, &lo, &hi);
        EXPECT_EQ(hi, c.hmax);
    }
}

// Counts the status window's drawings, for as long as it lives.
struct PaintCounter {
    // A window procedure gets no object pointer, so the count and the previous procedure are
    // static. Only one counter may therefore exist at a time.
    static inline int paints = 0;
    static inline WNDPROC previous = nullptr;
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_PAINT) ++paints;
        // Every message goes on to the window's own procedure; without that, WM_PAINT would draw
        // nothing and the update region would stay invalid.
        return CallWindowProcA(previous, w, m, wp, lp);
    }
    PaintCounter() {
        paints = 0;
        previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            frontend::status_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&proc)));
    }
    ~PaintCounter() {
        // The counter must go while the window still exists. As a local of the test body it is
        // destroyed before the fixture tears down.
        SetWindowLongPtrA(frontend::status_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
};

bool nothing_left_to_draw() {
    RECT r;
    // Work can wait in two places: an area Windows already holds as invalid, and a repaint the
    // status window has put off. Both must be empty.
    return !GetUpdateRect(frontend::status_window, &r, FALSE) && !frontend::status_repaint_pending();
}

TEST_F(StatusWindowTest, LinesThatAskForARepaintAreDrawnAtABoundedRate) {
    size_status(40, 10);
    frontend::status_rows = 10;
    // The drawings caused by resizing are served before the counter is installed, so they are not
    // counted.
    harness::pump();
    PaintCounter counter;
    std::string want;
    ULONGLONG begin = GetTickCount64();
    for (int i = 0; i < 2000; ++i) {  // 48 KB: the store holds them all
        std::string line = "testing: member" + std::to_string(i) + "   OK\r\n";
        want += line;
        frontend::status_append(line.data(), std::uint16_t(line.size()), 1);
    }
    ULONGLONG elapsed = GetTickCount64() - begin;
    // The limit grows with the time taken, so a slow machine does not fail the test. The extra 2
    // leave room for a first drawing that waits for nothing and for the part of an interval the
    // division drops.
    EXPECT_LE(counter.paints, int(elapsed / frontend::kStatusRepaintInterval) + 2)
        << "over " << elapsed << " ms";
    EXPECT_EQ(frontend::status_view.top, 2000 - 10 + 1) << "the view is at the end at once";
    frontend::status_flush_repaint();
    EXPECT_TRUE(nothing_left_to_draw()) << "the end of a run draws what is left";
    // A plain comparison is used so that a failure does not print some 50,000 characters twice.
    EXPECT_TRUE(harness::status_text() == want) << "every line, in order";

    // A line right after a drawing waits for the timer, which the message loop serves.
    int before = counter.paints;
    frontend::status_append("one more\r\n", 10, 1);
    frontend::status_append("and another\r\n", 13, 1);
    EXPECT_TRUE(frontend::status_repaint_pending());
    // Four intervals give the timer ample time to fire; the count below shows that it still led to
    // a single drawing.
    harness::pump(4 * frontend::kStatusRepaintInterval);
    EXPECT_TRUE(nothing_left_to_draw());
    EXPECT_EQ(counter.paints, before + 1) << "both lines in one drawing";
}

TEST_F(StatusWindowTest, ATestRunLeavesItsLastLineDrawn) {
    stop();
    start(harness::fixture("many.zip"));
    SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::select_all, 0);
    SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::test, 0);
    harness::pump();
    EXPECT_NE(harness::status_text().find("f149.txt"), std::string::npos);
    EXPECT_TRUE(nothing_left_to_draw());
    // The same formula as above, this time with the row count the window worked out for itself.
    EXPECT_EQ(frontend::status_view.top, frontend::status_lines - frontend::status_rows + 1);
}

TEST_F(StatusWindowTest, ClearResetsVerticalAndKeepsHorizontal) {
    append_lines(50);
    size_status(40, 10);
    frontend::status_scroll_to_end();
    SendMessageA(frontend::status_window, WM_HSCROLL, SB_PAGERIGHT, 0);
    SendMessageA(frontend::main_window, WM_COMMAND, frontend::cmd::clear_status, 0);
    harness::pump();
    EXPECT_EQ(frontend::status_length, 0u);
    EXPECT_EQ(frontend::status_view.top, 0);
    // The vertical limit is 1 even with no lines at all, whereas the horizontal position keeps the
    // 8 characters of the page step.
    EXPECT_EQ(frontend::status_view.vmax, 1);
    EXPECT_EQ(frontend::status_view.hpos, 8);
}

}  // namespace
