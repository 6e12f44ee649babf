// The thread an operation on the selection runs on, beside the window's message loop.
//
// The engine's run calls its host from that thread. What the host must do on the window's
// thread (prompts, boxes, sounds, the end of a display) is sent there and waited for, so that
// prompts stay modal and come in the run's order; the status text a run writes is queued and
// taken into the status window by the window's thread, a timer's tick at a time, and always
// before anything sent after it. Stop requests and progress go the other way.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace frontend {

inline constexpr UINT kRunCallMessage = WM_APP + 1;      // lParam: a std::function<void()>*
inline constexpr UINT kRunDoneMessage = WM_APP + 2;      // the run thread's work has returned
inline constexpr UINT kRunProgressMessage = WM_APP + 3;  // wParam: percent of the member, or -1
inline constexpr UINT_PTR kRunDrainTimer = 2;            // the main window's timer for the queue

// True on the run thread.
bool on_run_thread();

// Runs `f` on the window's thread and returns when it has; at once when called there. The
// status text queued before it is taken in first. Nothing runs when the window is gone.
void call_on_ui(const std::function<void()>& f);
// The main window's side of kRunCallMessage.
void answer_run_call(LPARAM lParam);

// Starts `work` on the run thread; kRunDoneMessage reaches the main window when it returns.
// False when no thread could be had (the caller then does the work itself).
bool start_run_thread(std::function<void()> work);
// Waits for the run thread to end, answering its calls meanwhile. Nothing when none runs.
void join_run_thread();

// On the run thread: queues UTF-8 status text and returns true; elsewhere returns false.
bool queue_status_text(std::string_view utf8, std::int16_t repaint);
// On the window's thread: takes the queued text into the status text, in order.
void drain_status_queue();

// Esc and Cancel; cleared when an operation starts.
void request_stop();
bool stop_requested();
void clear_stop();

// The run thread's report of members and of their decoded bytes.
void member_begins();
void member_bytes(std::uint32_t count, std::uint32_t member_size);
int members_begun();
// Percent of the member under way when it is large enough to show, else -1.
int progress_percent();
void set_progress_percent(int percent);  // the window's side of kRunProgressMessage

// Members at least this large show their progress in the caption.
inline constexpr std::uint32_t kProgressMinimumSize = 4u << 20;

}  // namespace frontend
