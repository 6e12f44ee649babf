// The status window (class "MsgWndw"): shows the status text in the fixed font, scrolls both
// ways, paints only the visible lines with an index of line starts, clears on command 139.
#pragma once

#include <windows.h>

#include <cstdint>

namespace frontend {

struct StatusView {
    // Lines go up to the store's 65,024 bytes of bare LFs, so these two are wider than 16 bits.
    std::int32_t top;             // text line shown on the second row; may be negative
    std::int32_t vmax;            // vertical range 0..vmax
    std::uint16_t client_height;  // from the last WM_SIZE
    std::uint16_t virtual_width;  // 160 * char_width
    std::int16_t hmax;            // horizontal range 0..hmax, in characters
    std::int16_t hpos;            // horizontal position, in characters
    std::uint32_t checkpoints[16];   // offsets of the starts of lines 0, step, 2*step, ...
    std::uint16_t checkpoint_count;  // valid entries; 0: rebuild at the next paint
    std::uint16_t checkpoint_step;   // lines between checkpoints
};
extern StatusView status_view;

LRESULT CALLBACK STATUSPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Called by the status text after each append and after clearing. An append that asks for a
// repaint moves the view to the end at once, but the window is drawn at most once every
// kStatusRepaintInterval: a run writes a line per member, and drawing each of them costs far
// more than the run itself. What is left undrawn is drawn by status_flush_repaint (the end of a
// run) or by the window's timer, whichever comes first.
void status_text_added(bool repaint);
void status_text_cleared();
inline constexpr unsigned kStatusRepaintInterval = 50;  // milliseconds
// Draws now what appends left undrawn; nothing when nothing is waiting.
void status_flush_repaint();
// True while a drawing is waiting (for tests).
bool status_repaint_pending();
// Scroll so that the last line sits on row status_rows - 1, or to the top; both repaint at once.
void status_scroll_to_end();
void status_scroll_to_top();

// The byte offset of line `line` of the status text (walking from the nearest checkpoint and
// rebuilding the index when it is empty); the text's length when the line does not exist.
std::uint32_t status_line_offset(const char* text, int line);

}  // namespace frontend
