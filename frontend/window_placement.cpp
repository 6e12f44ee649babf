// The main window's smallest size and its remembered placement.
#include "frontend/window_placement.h"

#include <cstdio>

#include "frontend/app_state.h"

namespace frontend {

namespace {
// The layout gives buttons 60 pixels and a character's gap while the client is narrower than
// four of them and five gaps; below that they would overlap or leave the window.
constexpr int kNarrowButtonWidth = 60;
}  // namespace

SIZE min_client_size() {
    const int lh = line_height, ch = char_width;
    const int cy_b = GetSystemMetrics(SM_CYBORDER);
    // The layout's own arithmetic, solved for kMinPaneRows rows: the header, separator and
    // totals rows, the button band (three rows and a half), the status window's caption and
    // scroll bar, and the borders of both panes. The layout counts the client one pixel higher
    // and wider than it is.
    int height = (7 + kMinPaneRows) * lh + 4 * cy_b + GetSystemMetrics(SM_CYCAPTION) +
                 GetSystemMetrics(SM_CYHSCROLL) - 1;
    int width = 4 * kNarrowButtonWidth + 5 * ch - 1;
    return SIZE{width, height};
}

void set_min_track_size(HWND hwnd, MINMAXINFO* info) {
    SIZE client = min_client_size();
    RECT r = {0, 0, client.cx, client.cy};
    DWORD style = DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE));
    DWORD ex_style = DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    AdjustWindowRectEx(&r, style, GetMenu(hwnd) != nullptr, ex_style);
    info->ptMinTrackSize.x = r.right - r.left;
    info->ptMinTrackSize.y = r.bottom - r.top;
}

std::string format_placement(const StoredPlacement& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%ld %ld %ld %ld %s", long(p.normal.left), long(p.normal.top),
                  long(p.normal.right), long(p.normal.bottom), p.maximized ? "maximized" : "normal");
    return text;
}

bool parse_placement(const char* text, StoredPlacement* out) {
    long l, t, r, b;
    char state[16] = "";
    int consumed = 0;
    if (std::sscanf(text, "%ld %ld %ld %ld %15s %n", &l, &t, &r, &b, state, &consumed) != 5 ||
        text[consumed] != '\0')
        return false;
    bool maximized;
    if (lstrcmpiA(state, "maximized") == 0)
        maximized = true;
    else if (lstrcmpiA(state, "normal") == 0)
        maximized = false;
    else
        return false;
    // Far outside any screen a size is no longer a size: refuse what could overflow below.
    constexpr long kLimit = 1L << 20;
    for (long v : {l, t, r, b})
        if (v < -kLimit || v > kLimit) return false;
    if (r <= l || b <= t) return false;
    out->normal = RECT{LONG(l), LONG(t), LONG(r), LONG(b)};
    out->maximized = maximized;
    return true;
}

RECT clamp_to_monitor(RECT rect, SIZE min_size) {
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    RECT area;
    if (monitor && GetMonitorInfoW(monitor, &mi))
        area = mi.rcWork;
    else
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const LONG area_w = area.right - area.left, area_h = area.bottom - area.top;
    LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w < min_size.cx) w = min_size.cx;
    if (h < min_size.cy) h = min_size.cy;
    if (w > area_w) w = area_w;
    if (h > area_h) h = area_h;
    LONG x = rect.left, y = rect.top;
    if (x + w > area.right) x = area.right - w;
    if (y + h > area.bottom) y = area.bottom - h;
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    return RECT{x, y, x + w, y + h};
}

void save_window_placement(HWND hwnd) {
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd, &wp)) return;
    StoredPlacement p = {wp.rcNormalPosition, wp.showCmd == SW_SHOWMAXIMIZED ||
                                                  (wp.showCmd == SW_SHOWMINIMIZED &&
                                                   (wp.flags & WPF_RESTORETOMAXIMIZED))};
    write_setting(key::window_placement, format_placement(p).c_str());
}

int restore_window_placement(HWND hwnd, int show) {
    char text[kScratchSize];
    read_setting(key::window_placement, "", text, sizeof text);
    StoredPlacement p;
    if (!parse_placement(text, &p)) return show;

    MINMAXINFO limits = {};
    set_min_track_size(hwnd, &limits);
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(hwnd, &wp)) return show;
    wp.rcNormalPosition =
        clamp_to_monitor(p.normal, SIZE{limits.ptMinTrackSize.x, limits.ptMinTrackSize.y});
    wp.showCmd = SW_HIDE;  // shown by the caller with the show state it was given
    wp.flags = 0;
    SetWindowPlacement(hwnd, &wp);
    // Only a plain request for a normal window becomes maximized; one that asks to start
    // minimized or hidden (a shortcut's setting) wins.
    if (p.maximized && (show == SW_SHOWNORMAL || show == SW_SHOWDEFAULT || show == SW_SHOW))
        return SW_SHOWMAXIMIZED;
    return show;
}

}  // namespace frontend
