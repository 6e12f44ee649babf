// The status window.
#include "frontend/status_window.h"

#include <windowsx.h>

#include <initializer_list>

#include "frontend/app_state.h"
#include "frontend/status_text.h"
#include "frontend/wide_text.h"

namespace frontend {

// Window messages and the status text's notifications meet here in one shared state, status_view,
// which maps text lines to screen rows. STATUSPROC hands messages to handlers that clamp a scroll
// step, shift the pixels and let painting fill in the uncovered part. Appends move the view to the
// end at once but may leave the drawing to a timer or to an explicit flush. Painting finds its
// first line through a sparse index of line starts, which both text notifications empty and the
// next lookup rebuilds. Whatever changes the text must therefore report it before the next paint,
// or stale offsets are used.
StatusView status_view = {};

namespace {
constexpr UINT_PTR kRepaintTimer = 1;

// The drawing that appends put off (see status_text_added).
struct RepaintState {
    bool pending = false;      // the view moved or the text grew since the window was drawn
    bool timer_set = false;    // kRepaintTimer runs on the status window
    ULONGLONG last_drawn = 0;  // GetTickCount64 of the last drawing an append asked for
} repaint_state;

constexpr int kVirtualColumns = 160;
// Must equal the length of StatusView::checkpoints and the 16 in the step calculation of
// rebuild_checkpoints.
constexpr int kMaxCheckpoints = 16;
constexpr int kMaxDrawnChars = 32767;

// Counts whole rows only: with 16-pixel lines a height of 100 gives 6. The division is unsigned,
// so a negative height would yield a huge count.
int rows_of_height(int height) { return int(unsigned(height) / unsigned(line_height)); }

std::int32_t vertical_max() {
    int v = status_lines - rows_of_height(status_view.client_height) + 2;
    return v < 1 ? 1 : v;
}

void set_vscroll_range(HWND hwnd) {
    SetScrollRange(hwnd, SB_VERT, 0, status_view.vmax, FALSE);
}

// The offset just past the LF that ends the line starting at `offset` (or the text's end).
std::uint32_t next_line(const char* text, std::uint32_t offset) {
    while (offset < status_length && text[offset] != '\n') ++offset;
    return offset < status_length ? offset + 1 : status_length;
}

// Walks the whole text once, recording a checkpoint every checkpoint_step lines.
void rebuild_checkpoints(const char* text) {
    StatusView& v = status_view;
    // Rounded up so that 16 checkpoints span the whole text: 100 lines give 115 / 16 = 7, and 16 *
    // 7 covers 112 lines. An empty text would give 0, but the step is later a divisor, hence the
    // minimum of 1.
    v.checkpoint_step = std::uint16_t((status_lines + 15) / 16);
    if (v.checkpoint_step < 1) v.checkpoint_step = 1;
    v.checkpoint_count = 0;
    int counter = 0;
    for (std::uint32_t offset = 0; offset < status_length; offset = next_line(text, offset)) {
        if (counter == 0 && v.checkpoint_count < kMaxCheckpoints)
            v.checkpoints[v.checkpoint_count++] = offset;
        if (++counter == v.checkpoint_step) counter = 0;
    }
}

void scroll_vertically(HWND hwnd, int step) {
    StatusView& v = status_view;
    if (step > v.vmax - v.top) step = v.vmax - v.top;
    // This clamp comes last and so wins when top is negative, as it is after a short text was
    // scrolled to its end: from top -5, even a step of 1 becomes 5 and lands on 0.
    if (step < -v.top) step = -v.top;
    if (step == 0) return;
    v.top += step;
    // ScrollWindow moves the existing pixels and invalidates only the uncovered strip. top has to
    // be updated first, because the paint forced by UpdateWindow computes its lines from it.
    ScrollWindow(hwnd, 0, -step * line_height, nullptr, nullptr);
    SetScrollPos(hwnd, SB_VERT, v.top, TRUE);
    UpdateWindow(hwnd);
}

// Same clamping as the vertical case, in character columns. Nothing forces a paint here, so the
// uncovered strip is drawn when the next WM_PAINT arrives.
void scroll_horizontally(HWND hwnd, int step) {
    StatusView& v = status_view;
    if (step > v.hmax - v.hpos) step = v.hmax - v.hpos;
    if (step < -v.hpos) step = -v.hpos;
    if (step == 0) return;
    v.hpos = std::int16_t(v.hpos + step);
    ScrollWindow(hwnd, -step * char_width, 0, nullptr, nullptr);
    SetScrollPos(hwnd, SB_HORZ, v.hpos, TRUE);
}

// ---- messages -------------------------------------------------------------------------------

BOOL on_create(HWND hwnd, LPCREATESTRUCT) {
    StatusView& v = status_view;
    v.virtual_width = std::uint16_t(kVirtualColumns * char_width);
    // A provisional range: vertical_max needs the client height, which on_size stores when WM_SIZE
    // arrives.
    v.vmax = status_lines < 1 ? 1 : status_lines;
    v.top = 0;
    v.checkpoint_count = 0;
    set_vscroll_range(hwnd);
    SetScrollPos(hwnd, SB_VERT, 0, TRUE);

    HMENU sys = GetSystemMenu(hwnd, FALSE);
    if (sys) {
        for (UINT item : {SC_SIZE, SC_MOVE, SC_CLOSE, SC_TASKLIST})
            DeleteMenu(sys, item, MF_BYCOMMAND);
        // Runs backwards because deleting an item shifts the positions of those after it.
        for (int pos = GetMenuItemCount(sys) - 1; pos >= 0; --pos)
            if (GetMenuState(sys, UINT(pos), MF_BYPOSITION) & MF_SEPARATOR)
                DeleteMenu(sys, UINT(pos), MF_BYPOSITION);
    }
    return TRUE;
}

void on_destroy(HWND hwnd) {
    if (repaint_state.timer_set) KillTimer(hwnd, kRepaintTimer);
    // Zeroing last_drawn as well lets the first append to a later window draw without waiting out
    // the interval.
    repaint_state = {};
    status_clear();
}

void on_size(HWND hwnd, UINT, int cx, int cy) {
    StatusView& v = status_view;
    v.client_height = std::uint16_t(cy);
    v.vmax = vertical_max();
    // A taller window lowers vmax, so top can end up beyond it. A negative top is left alone.
    if (v.top > v.vmax) v.top = v.vmax;
    set_vscroll_range(hwnd);
    SetScrollPos(hwnd, SB_VERT, v.top, TRUE);
    // With 8-pixel characters the virtual width is 1280; a client 640 wide gives 80 + 2 = 82
    // positions. A client wider than the virtual width goes negative and is held at 0.
    int h = (v.virtual_width - cx) / char_width + 2;
    v.hmax = std::int16_t(h < 0 ? 0 : h);
    if (v.hpos > v.hmax) v.hpos = v.hmax;
    SetScrollRange(hwnd, SB_HORZ, 0, v.hmax, FALSE);
    SetScrollPos(hwnd, SB_HORZ, v.hpos, TRUE);
}

void on_paint(HWND hwnd) {
    const char* text = static_cast<const char*>(GlobalLock(status_text));
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    HGDIOBJ old = SelectObject(hdc, fixed_font);
    const StatusView& v = status_view;
    // Row r shows line r + top - 1, so only the lines touching the update rectangle are visited.
    // With 16-pixel lines, top 10 and a rectangle from y 32 to 64, first is 11 and last, which is
    // exclusive, is 14. A negative top makes first negative too, hence the clamp.
    int first = rows_of_height(ps.rcPaint.top) + v.top - 1;
    if (first < 0) first = 0;
    int last = rows_of_height(ps.rcPaint.bottom) + v.top;
    if (last > status_lines) last = status_lines;
    if (first < last) {
        std::uint32_t offset = status_line_offset(text, first);
        for (int line = first; line < last && offset < status_length; ++line) {
            std::uint32_t end = offset;
            while (end < status_length && text[end] != '\n') ++end;
            std::uint32_t shown_end = end;
            // A CR is dropped only when an LF follows it. The test end > offset keeps the look
            // back inside this line, and inside the buffer for an empty first line.
            if (end < status_length && end > offset && text[end - 1] == '\r') --shown_end;
            std::wstring shown = wide_from_utf8(std::string_view(text + offset, shown_end - offset));
            int count = int(shown.size());
            if (count > kMaxDrawnChars) count = kMaxDrawnChars;
            // At hpos 0 the text starts one character in from the left edge; larger positions push
            // it out to the left.
            TabbedTextOutW(hdc, (1 - v.hpos) * char_width, (line - v.top + 1) * line_height,
                           shown.c_str(), count, 0, nullptr, 0);
            offset = end < status_length ? end + 1 : status_length;
        }
    }
    SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
    GlobalUnlock(status_text);
}

void on_vscroll(HWND hwnd, UINT code, int pos) {
    const StatusView& v = status_view;
    int page = rows_of_height(v.client_height);
    int step = 0;
    switch (code) {
    case SB_LINEUP: step = -1; break;
    case SB_LINEDOWN: step = 1; break;
    // A window lower than one row has a page of 0; moving by one line instead keeps the page
    // commands working.
    case SB_PAGEUP: step = page ? -page : -1; break;
    case SB_PAGEDOWN: step = page ? page : 1; break;
    case SB_THUMBPOSITION: step = pos - v.top; break;
    case SB_TOP: step = -v.top; break;
    case SB_BOTTOM: step = v.vmax - v.top; break;
    // Thumb tracking ends up here with step 0, so dragging moves the text only once the thumb is
    // released.
    default: step = 0; break;
    }
    scroll_vertically(hwnd, step);
}

bool on_hscroll(HWND hwnd, UINT code, int pos) {
    const StatusView& v = status_view;
    int step;
    switch (code) {
    case SB_LINELEFT: step = -1; break;
    case SB_LINERIGHT: step = 1; break;
    case SB_PAGELEFT: step = -8; break;
    case SB_PAGERIGHT: step = 8; break;
    case SB_THUMBPOSITION: step = pos - v.hpos; break;
    case SB_LEFT: step = -v.hpos; break;
    case SB_RIGHT: step = v.hmax - v.hpos; break;
    default: return false;  // SB_THUMBTRACK and the rest: default processing
    }
    scroll_horizontally(hwnd, step);
    return true;
}

// Ties a key and an exact Ctrl state to the scroll message and code it stands for.
struct StatusKey {
    UINT key;
    bool ctrl;
    UINT message;
    UINT code;
};
constexpr StatusKey kStatusKeys[] = {
    {VK_HOME, true, WM_VSCROLL, SB_TOP},       {VK_END, true, WM_VSCROLL, SB_BOTTOM},
    {VK_PRIOR, false, WM_VSCROLL, SB_PAGEUP},  {VK_NEXT, false, WM_VSCROLL, SB_PAGEDOWN},
    {VK_UP, false, WM_VSCROLL, SB_LINEUP},     {VK_DOWN, false, WM_VSCROLL, SB_LINEDOWN},
    {VK_HOME, false, WM_HSCROLL, SB_LEFT},     {VK_END, false, WM_HSCROLL, SB_RIGHT},
    {VK_PRIOR, true, WM_HSCROLL, SB_PAGELEFT}, {VK_NEXT, true, WM_HSCROLL, SB_PAGERIGHT},
    {VK_LEFT, false, WM_HSCROLL, SB_LINELEFT}, {VK_RIGHT, false, WM_HSCROLL, SB_LINERIGHT},
};

// Sends the window its own scroll messages, so keys get the same clamping as the scroll bars. The
// position is sent as 0, which is fine as long as no table entry uses SB_THUMBPOSITION. Ctrl has
// to match exactly: Ctrl+Up finds no entry and does nothing.
void on_key_down(HWND hwnd, UINT vk, BOOL, int, UINT) {
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    for (const StatusKey& k : kStatusKeys) {
        if (k.key == vk && k.ctrl == ctrl) {
            SendMessageW(hwnd, k.message, k.code, 0);
            return;
        }
    }
}

void on_command(HWND hwnd, int id, HWND, UINT) {
    if (id != cmd::clear_status) return;
    status_clear();
    // Erasing is needed because on_paint draws only lines that exist and would leave the old ones
    // on screen.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
}

}  // namespace

LRESULT CALLBACK STATUSPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        HANDLE_MSG(hwnd, WM_CREATE, on_create);
        HANDLE_MSG(hwnd, WM_DESTROY, on_destroy);
        HANDLE_MSG(hwnd, WM_SIZE, on_size);
        HANDLE_MSG(hwnd, WM_KEYDOWN, on_key_down);
        HANDLE_MSG(hwnd, WM_COMMAND, on_command);
    case WM_TIMER:
        if (wParam != kRepaintTimer) break;
        status_flush_repaint();
        return 0;
    case WM_PAINT:
        // Without a text block the default procedure takes over; it validates the window, so
        // WM_PAINT does not keep coming back.
        if (!status_text) break;
        on_paint(hwnd);
        return 0;
    case WM_VSCROLL:
        // The thumb position as the unsigned 16 bits it is: a text of more than 32,767 lines
        // has positions that a signed reading would turn negative.
        on_vscroll(hwnd, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_HSCROLL:
        if (on_hscroll(hwnd, LOWORD(wParam), short(HIWORD(wParam)))) return 0;
        break;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam internally, so they are masked off before
        // comparing. Maximize and restore become view commands for the main window, and returning
        // 0 keeps the default resizing from happening.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE) {
            PostMessageA(main_window, WM_COMMAND, cmd::view_status, 0);
            return 0;
        }
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            PostMessageA(main_window, WM_COMMAND, cmd::view_split, 0);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::uint32_t status_line_offset(const char* text, int line) {
    StatusView& v = status_view;
    if (!text) return status_length;
    // This also guarantees a step of at least 1 before the division, since a filled index has
    // always been through the rebuild.
    if (v.checkpoint_count == 0) rebuild_checkpoints(text);
    int j = line / v.checkpoint_step;
    if (j >= v.checkpoint_count) j = v.checkpoint_count - 1;
    // Reached with -1 when the text is empty and the rebuild recorded nothing.
    if (j < 0) return status_length;
    std::uint32_t offset = v.checkpoints[j];
    for (int n = j * v.checkpoint_step; n < line && offset < status_length; ++n)
        offset = next_line(text, offset);
    return offset;
}

namespace {
void draw_now() {
    RepaintState& r = repaint_state;
    r.pending = false;
    r.last_drawn = GetTickCount64();
    // A window timer repeats until it is killed, and this drawing already covers what it was
    // waiting for.
    if (r.timer_set) {
        KillTimer(status_window, kRepaintTimer);
        r.timer_set = false;
    }
    SetScrollRange(status_window, SB_VERT, 0, status_view.vmax, FALSE);
    SetScrollPos(status_window, SB_VERT, status_view.top, TRUE);
    InvalidateRect(status_window, nullptr, TRUE);
    UpdateWindow(status_window);
}
}  // namespace

void status_text_added(bool repaint) {
    StatusView& v = status_view;
    v.vmax = vertical_max();
    v.checkpoint_count = 0;
    RepaintState& r = repaint_state;
    if (!repaint) {
        // The range follows the text; the bar is drawn with the next drawing of the window.
        if (!r.pending) set_vscroll_range(status_window);
        return;
    }
    // Puts the last line on row status_rows - 1: 100 lines and 20 rows give 81. With 3 lines it is
    // -16, so a short text sits at the bottom of the window.
    v.top = status_lines - status_rows + 1;
    r.pending = true;
    // If a drawing happened at 1000 ms, an append at 1010 only arms the timer, one at 1030 finds
    // it armed, and one at 1055 draws all three at once.
    if (GetTickCount64() - r.last_drawn >= kStatusRepaintInterval) {
        draw_now();
    } else if (!r.timer_set) {
        // If SetTimer fails, the flag stays false and the next append tries again; pending stays
        // set for status_flush_repaint.
        r.timer_set = SetTimer(status_window, kRepaintTimer, kStatusRepaintInterval, nullptr) != 0;
    }
}

void status_flush_repaint() {
    if (repaint_state.pending && status_window) draw_now();
}

bool status_repaint_pending() { return repaint_state.pending; }

// Resets the view and the scroll bar but does not invalidate the text area; on_command does that
// itself after clearing.
void status_text_cleared() {
    repaint_state.pending = false;
    StatusView& v = status_view;
    v.vmax = 1;
    SetScrollRange(status_window, SB_VERT, 0, 1, FALSE);
    v.top = 0;
    v.checkpoint_count = 0;
    SetScrollPos(status_window, SB_VERT, 0, TRUE);
}

void status_scroll_to_end() {
    repaint_state.pending = false;  // this drawing includes the one put off
    set_vscroll_range(status_window);
    status_view.top = status_lines - status_rows + 1;
    SetScrollPos(status_window, SB_VERT, status_view.top, TRUE);
    InvalidateRect(status_window, nullptr, TRUE);
    UpdateWindow(status_window);
}

void status_scroll_to_top() {
    repaint_state.pending = false;
    set_vscroll_range(status_window);
    status_view.top = 0;
    SetScrollPos(status_window, SB_VERT, 0, TRUE);
    InvalidateRect(status_window, nullptr, TRUE);
    UpdateWindow(status_window);
}

}  // namespace frontend
