// The run thread and what passes between it and the window's thread.
#include "frontend/run_worker.h"

#include <atomic>
#include <mutex>
#include <string>
#include <new>
#include <vector>

#include "frontend/app_state.h"
#include "frontend/status_text.h"

namespace frontend {

namespace {

struct QueuedText {
    std::string utf8;
    std::int16_t repaint;
};

struct WorkerState {
    HANDLE thread = nullptr;        // the run thread, until joined
    std::mutex queue_lock;
    std::vector<QueuedText> queue;  // guarded by queue_lock; oldest first
    std::atomic<bool> stop{false};
    std::atomic<int> members{0};
    std::atomic<int> percent{-1};   // as the window shows it
    // The run thread's own: the member under way.
    std::uint64_t done = 0;
    ULONGLONG last_report = 0;
} st;

thread_local bool is_run_thread = false;

}  // namespace

bool on_run_thread() { return is_run_thread; }

void call_on_ui(const std::function<void()>& f) {
    if (!is_run_thread) {
        f();
        return;
    }
    HWND window = main_window;
    if (!window || !IsWindow(window)) return;
    SendMessageW(window, kRunCallMessage, 0, reinterpret_cast<LPARAM>(&f));
}

void answer_run_call(LPARAM lParam) {
    drain_status_queue();  // what the run wrote before asking comes first
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
}

struct ThreadStart {
    std::function<void()> work;
    HWND window;
};

DWORD WINAPI run_thread_main(void* param) {
    auto* start = static_cast<ThreadStart*>(param);
    is_run_thread = true;
    start->work();
    is_run_thread = false;
    PostMessageW(start->window, kRunDoneMessage, 0, 0);
    delete start;
    return 0;
}

bool start_run_thread(std::function<void()> work) {
    if (st.thread) return false;
    auto* start = new (std::nothrow) ThreadStart{std::move(work), main_window};
    if (!start) return false;
    st.thread = CreateThread(nullptr, 0, run_thread_main, start, 0, nullptr);
    if (!st.thread) {
        delete start;
        return false;
    }
    return true;
}

void join_run_thread() {
    if (!st.thread) return;
    // The run may be waiting for an answer from this thread: keep answering until it ends.
    while (MsgWaitForMultipleObjects(1, &st.thread, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(st.thread);
    st.thread = nullptr;
}

bool queue_status_text(std::string_view utf8, std::int16_t repaint) {
    if (!is_run_thread) return false;
    std::lock_guard<std::mutex> lock(st.queue_lock);
    st.queue.push_back({std::string(utf8), repaint});
    return true;
}

void drain_status_queue() {
    std::vector<QueuedText> taken;
    {
        std::lock_guard<std::mutex> lock(st.queue_lock);
        taken.swap(st.queue);
    }
    for (const QueuedText& t : taken) status_append_utf8(t.utf8, t.repaint);
}

void request_stop() { st.stop = true; }
bool stop_requested() { return st.stop; }
void clear_stop() {
    st.stop = false;
    st.members = 0;
    st.percent = -1;
}

void member_begins() {
    ++st.members;
    st.done = 0;
    st.last_report = 0;  // its first block shows at once
    if (st.percent.load() >= 0) PostMessageW(main_window, kRunProgressMessage, WPARAM(-1), 0);
}

void member_bytes(std::uint32_t count, std::uint32_t member_size) {
    st.done += count;
    if (member_size < kProgressMinimumSize) return;
    ULONGLONG now = GetTickCount64();
    if (now - st.last_report < 50) return;  // the caption changes 20 times a second at most
    st.last_report = now;
    int percent = int(st.done >= member_size ? 100 : st.done * 100 / member_size);
    PostMessageW(main_window, kRunProgressMessage, WPARAM(percent), 0);
}

int members_begun() { return st.members; }
int progress_percent() { return st.percent; }
void set_progress_percent(int percent) { st.percent = percent; }

}  // namespace frontend
