// Running the engine on the selection and on the archive comment.
#include "frontend/selection_runs.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "frontend/gui_host.h"
#include "frontend/app_state.h"
#include "frontend/main_window.h"
#include "frontend/run_worker.h"
#include "frontend/sound_options.h"
#include "frontend/status_text.h"
#include "frontend/status_window.h"

namespace frontend {

HCURSOR saved_cursor = nullptr;
HCURSOR wait_cursor = nullptr;

namespace {

constexpr std::size_t kLineBufferSize = 4096;
constexpr std::size_t kNameListSize = 1024;
constexpr int kMaxBatchNames = 63;

// One batch: a table of name pointers and the names behind it. The name space is what a
// 1024-byte area leaves after a table of 16-bit slots, so batches are cut where they always were.
struct NameList {
    const char* table[kMaxBatchNames + 1];
    char names[kNameListSize];
};

BatchObserver batch_observer = nullptr;
bool operation_running = false;  // run_on_selection is between its first and last run

void begin_wait(HWND main) {
    SetCapture(main);
    saved_cursor = SetCursor(wait_cursor ? wait_cursor : LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
}


void directory_message(HWND main, const char* dir) {
    // The folder whole, however long: cut, it would end in half a character or name another.
    warning_box(main, ("Can't change directory to " + std::string(dir) + "!").c_str());
}

void engine_archive_name(char* out) { archive_path_for_engine(out); }

// More threads than this only wait on one another: the output goes out one member at a time.
constexpr unsigned kMostJobs = 64;

int run_batch(HWND main, int mode, int names_given, const char* const* names) {
    if (batch_observer) batch_observer(mode, names_given, names_given ? names : nullptr);
    int result = engine::kResultOk;
    char archive[kArchivePathSize];
    engine_archive_name(archive);
    engine::RunRequest request{.archive = archive};
    if (names_given > 0) request.names = {names, std::size_t(names_given)};
    GuiHost& host = gui_host();
    if (mode == 0) {
        request.jobs = decode_jobs();
        request.recreate_dirs = option_on(option::recreate_dirs);
        request.dos_names = option_on(option::dos_names);
        request.overwrite_all = option_on(option::overwrite_all);
        request.translate_crlf = option_on(option::translate_crlf);
        // Into the extraction folder once set-up has found the archive, back after the work.
        bool moved = false;
        request.before_process = [&] {
            if (option_on(option::unzip_to_archive_dir) || !work->unzip_to_dir[0]) {
                // Beside the archive: its folder must be the current one, or the members would
                // land wherever the current folder happens to be (a system that refuses a
                // folder that long refuses it here as well).
                if (work->archive_dir[0] && !change_directory(work->archive_dir)) {
                    call_on_ui([&] { directory_message(main, work->archive_dir); });
                    return false;
                }
                return true;
            }
            if (!change_directory(work->unzip_to_dir)) {
                call_on_ui([&] { directory_message(main, work->unzip_to_dir); });
                return false;
            }
            moved = true;
            return true;
        };
        result = engine::run(request, host);
        if (moved && !change_directory(work->archive_dir))
            call_on_ui([&] { directory_message(main, work->archive_dir); });
    } else if (mode == 1) {
        host.status_repaint = 0;
        request.display = true;
        result = engine::run(request, host);
        host.status_repaint = 1;
        call_on_ui([main] {
            if (option_on(option::auto_clear_status))
                status_scroll_to_top();
            else
                status_scroll_to_end();
            if (view_mode != cmd::view_listbox) PostMessageA(main, WM_COMMAND, cmd::focus_status, 0);
        });
    } else {
        request.test = true;
        request.jobs = decode_jobs();
        result = engine::run(request, host);
    }
    return result;
}

void switch_icon_once(HWND main) {
    if (option_on(option::icon_switched)) return;
    HICON icon = LoadIconA(app_instance, "UNZIPPED");
    SetClassLongPtrA(main, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    // The caption shows the class icon too; without this it would keep the old one until the
    // frame happens to be drawn again.
    RedrawWindow(main, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    set_option_bit(option::icon_switched, true);
}

}  // namespace

void set_batch_observer_for_test(BatchObserver observer) { batch_observer = observer; }

unsigned decode_jobs() {
    unsigned jobs = jobs_setting != 0 ? jobs_setting : std::thread::hardware_concurrency();
    if (jobs == 0) return 1;  // the core count could not be had
    return jobs < kMostJobs ? jobs : kMostJobs;
}

bool run_in_progress() { return operation_running; }

std::size_t literal_pattern(const char* name, char* out, std::size_t out_size) {
    std::size_t n = 0;
    for (const char* p = name; *p; ++p) {
        bool special = *p == '*' || *p == '?' || *p == '[';
        std::size_t need = special ? 3 : 1;
        if (n + need >= out_size) return out_size;
        if (special) {
            out[n++] = '[';
            out[n++] = *p;
            out[n++] = ']';
        } else {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
    return n;
}

namespace {

// The operation under way: its batches, copied from the listbox before the run thread starts,
// and what it has met.
struct Operation {
    HWND main = nullptr;
    int mode = 0;
    std::vector<std::vector<std::string>> batches;  // an empty batch: the whole archive
    int result = engine::kResultOk;                 // the worst result of its runs
} operation;

void run_batches() {
    for (const std::vector<std::string>& batch : operation.batches) {
        // A Cancel at the password prompt ends the operation, not just its batch.
        if (stop_requested() || gui_host().password_cancelled()) break;
        std::vector<const char*> names;
        for (const std::string& n : batch) names.push_back(n.c_str());
        names.push_back(nullptr);
        int r = run_batch(operation.main, operation.mode, int(batch.size()),
                          batch.empty() ? nullptr : names.data());
        operation.result = engine::worse_result(operation.result, r);
    }
}

// The batches of the selection: literal patterns of the members' stored names, cut where a
// 1024-byte name area and 63 names always cut them; false when a line could not be read.
bool collect_batches(const int* items, int n, int col) {
    operation.batches.clear();
    if (n == lb_item_count) {
        operation.batches.emplace_back();
        return true;
    }
    HGLOBAL line_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kLineBufferSize);
    char* line_buffer = line_block ? static_cast<char*>(GlobalLock(line_block)) : nullptr;
    NameList* list = line_buffer ? new (std::nothrow) NameList : nullptr;
    if (list) {
        int start = 0;
        while (start < n) {
            const int slots = n <= kMaxBatchNames ? n + 1 : kMaxBatchNames + 1;
            const unsigned space = unsigned(kNameListSize - 1 - 2 * std::size_t(slots));
            unsigned used = 0;
            int i = 0;
            bool dropped = false;
            std::vector<std::string> batch;
            while (start + i < n && i < kMaxBatchNames) {
                const int index = items[start + i];
                LRESULT len = SendMessageA(member_listbox, LB_GETTEXTLEN, WPARAM(index), 0);
                if (len == LB_ERR) {
                    MessageBeep(1);
                    dropped = true;
                    break;
                }
                // The member's own stored name, taken as a literal pattern: the shown name may
                // sit right of the usual column, and is converted for showing.
                const ListingEntry* entry = listing_entry(index);
                std::size_t offset = entry ? entry->name_offset : std::size_t(col);
                char* dest = list->names + used;
                if (entry && i == 0) {
                    // A name too long for the whole area goes in a batch of its own: the
                    // member would otherwise be left out, and every one selected after it.
                    std::string alone(3 * std::strlen(entry->stored_name) + 1, '\0');
                    alone.resize(literal_pattern(entry->stored_name, alone.data(), alone.size()));
                    if (alone.size() + 1 > space) {
                        batch.push_back(std::move(alone));
                        ++i;
                        break;
                    }
                }
                std::size_t name_len = entry ? literal_pattern(entry->stored_name, dest, space - used)
                                             : std::size_t(len) - offset;
                if (name_len + used + 1 > space) break;  // the batch is full
                // Only a line without its stored name is read for the name; a line longer
                // than the buffer holds a long name, which the entry gives whole.
                if (entry ? entry->stored_name[0] == '\0'
                          : (std::size_t(len) >= kLineBufferSize ||
                             SendMessageA(member_listbox, LB_GETTEXT, WPARAM(index),
                                          reinterpret_cast<LPARAM>(line_buffer)) == LB_ERR ||
                             std::strlen(line_buffer) <= offset))
                    break;
                if (!entry) std::memcpy(dest, line_buffer + offset, name_len + 1);
                batch.emplace_back(dest, name_len);
                used += unsigned(name_len) + 1;
                ++i;
            }
            if (dropped || i == 0) break;
            operation.batches.push_back(std::move(batch));
            start += i;
        }
    }
    delete list;
    if (line_block) {
        GlobalUnlock(line_block);
        GlobalFree(line_block);
    }
    return true;
}

// The window while the run thread works: the commands and the menu are grey, Cancel stands
// where Show Comment was, the wait cursor shows over the window (WM_SETCURSOR).
void show_run_state(HWND main, bool running) {
    HMENU menu = GetMenu(main);
    for (int pos = 0, count = GetMenuItemCount(menu); pos < count; ++pos)
        EnableMenuItem(menu, UINT(pos), MF_BYPOSITION | (running ? MF_GRAYED : MF_ENABLED));
    DrawMenuBar(main);
    if (running) {
        for (HWND b : buttons) EnableWindow(b, FALSE);
        HWND focus = GetFocus();
        for (HWND b : buttons)
            if (focus == b) SetFocus(member_listbox);
    } else {
        update_buttons();
    }
    if (cancel_button) {
        ShowWindow(buttons[3], running || view_mode != cmd::view_split ? SW_HIDE : SW_SHOW);
        ShowWindow(cancel_button, running ? SW_SHOW : SW_HIDE);
    }
}

}  // namespace

void run_on_selection(HWND main, int mode) {
    if (operation_running) return;
    HLOCAL selection = nullptr;
    int n = save_selection(&selection);
    const int col = name_column;
    status_cancelled = 0;
    if (n < 1) return;

    set_option_bit(option::overwrite_all, option_on(option::overwrite_existing));
    collect_batches(static_cast<const int*>(static_cast<void*>(selection)), n, col);
    LocalFree(selection);

    // The run thread plays the sound before each member: the library is looked for here, once,
    // so that the run thread only reads what was found.
    (void)wave_output_available();
    operation.main = main;
    operation.mode = mode;
    operation.result = engine::kResultOk;
    clear_stop();
    operation_running = true;
    saved_cursor = SetCursor(wait_cursor ? wait_cursor : LoadCursor(nullptr, IDC_WAIT));
    show_run_state(main, true);
    SetTimer(main, kRunDrainTimer, kStatusRepaintInterval, nullptr);
    if (!start_run_thread(run_batches)) {
        run_batches();  // no second thread to be had: the old way, the window waits
        finish_operation();
    }
}

void finish_operation() {
    if (!operation_running) return;
    join_run_thread();
    HWND main = operation.main;
    KillTimer(main, kRunDrainTimer);
    drain_status_queue();
    if (stop_requested()) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Stopped by the user after %d member%s; the operation's result is %d.\n",
                      members_begun(), members_begun() == 1 ? "" : "s", operation.result);
        status_print_text(line, false);
    }
    status_flush_repaint();  // the operation's last lines, whatever the repaint interval
    operation_running = false;
    set_progress_percent(-1);
    show_run_state(main, false);
    update_caption();
    SetCursor(saved_cursor ? saved_cursor : LoadCursor(nullptr, IDC_ARROW));
    play_after_sound();
    switch_icon_once(main);
    operation.batches.clear();
    gui_host().end_operation();  // the operation's password goes with it
}

int last_operation_result() { return operation.result; }

void show_archive_comment(HWND main) {
    begin_wait(main);
    GuiHost& host = gui_host();
    host.status_repaint = 0;
    status_cancelled = 0;
    char archive[kArchivePathSize];
    engine_archive_name(archive);
    (void)engine::run({.archive = archive, .comment_only = true}, host);
    ShowCursor(FALSE);
    SetCursor(saved_cursor);
    host.status_repaint = 1;
    status_scroll_to_end();
    ReleaseCapture();
    play_after_sound();
}

}  // namespace frontend
