// Extract and Test decoding several members at once ("Jobs"): whatever the number, the status
// window, the operation's result and the files written are those of the run that decodes one
// member after the other, and Cancel stops after a whole member.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frontend/app_state.h"
#include "frontend/run_worker.h"
#include "frontend/selection_runs.h"
#include "frontend/sound_options.h"
#include "frontend/status_text.h"
#include "frontend/wide_text.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;
namespace cmd = frontend::cmd;

// damaged.zip (make_fixtures.py): 120 members in four folders, seven of them damaged, one of a
// method that is not decoded, one empty.
constexpr int kMembers = 120;

// Every file below `dir`, by its path relative to it, with its bytes.
void read_tree(const std::wstring& dir, const std::wstring& prefix, std::map<std::string, std::string>& out) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            read_tree(dir + L"\\" + name, prefix + name + L"/", out);
        else
            out[frontend::utf8_from_wide(prefix + name)] =
                harness::read_file(frontend::utf8_from_wide(dir + L"\\" + name));
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

struct Outcome {
    std::string status;
    int result = -1;
    std::map<std::string, std::string> files;
};

UINT WINAPI one_wave_device() { return 1; }
// A member lasts a little while (a slow sound before it), so that Cancel meets the run.
BOOL WINAPI slow_sound(LPCSTR, UINT) {
    Sleep(20);
    return TRUE;
}

class DecodeJobsTest : public AppTest {
protected:
    void TearDown() override {
        frontend::sound_option = cmd::sound_none;
        frontend::set_sound_library_for_test(nullptr, nullptr);
        AppTest::TearDown();
    }

    // Opens damaged.zip with the Jobs setting `jobs`, selects the lines `first` to `last` and
    // runs `command` on them (an Extract into a fresh folder).
    Outcome run(const char* jobs, int command_id, int first = 0, int last = kMembers - 1) {
        Outcome seen;
        set_setting("Jobs", jobs);
        start(harness::fixture("damaged.zip"));
        EXPECT_EQ(harness::listbox_lines().size(), std::size_t(kMembers));
        const std::string out = harness::make_temp_dir("jobs_out");
        lstrcpynA(frontend::work->unzip_to_dir, out.c_str(), frontend::kPathSize);
        SendMessageW(frontend::member_listbox, LB_SETSEL, FALSE, -1);
        SendMessageW(frontend::member_listbox, LB_SELITEMRANGE, TRUE, MAKELPARAM(first, last));
        frontend::status_clear();
        command(command_id);
        harness::pump();
        seen.status = harness::status_text_utf8();
        seen.result = frontend::last_operation_result();
        read_tree(frontend::wide_from_utf8(out), L"", seen.files);
        stop();
        return seen;
    }
};

TEST_F(DecodeJobsTest, EveryNumberOfJobsGivesTheRunOfOne) {
    struct Case {
        int command;
        int first, last;
        const char* why;
    } cases[] = {
        {cmd::test, 0, kMembers - 1, "Test of the whole archive"},
        {cmd::extract, 0, kMembers - 1, "Extract of the whole archive"},
        {cmd::test, 1, kMembers - 1, "Test of a selection, which goes in two batches of names"},
        {cmd::extract, 1, kMembers - 1, "Extract of a selection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome one = run("1", c.command, c.first, c.last);
        ASSERT_NE(one.status.find("Bad CRC"), std::string::npos) << one.status;
        ASSERT_NE(one.status.find("compression method 12"), std::string::npos);
        EXPECT_NE(one.result, 0) << "the damaged members are reported";
        if (c.command == cmd::extract) {
            EXPECT_GE(one.files.size(), std::size_t(kMembers - 2));
        } else {
            EXPECT_TRUE(one.files.empty());
        }
        for (const char* jobs : {"2", "16", "0"}) {
            SCOPED_TRACE(std::string("Jobs=") + jobs);
            const Outcome many = run(jobs, c.command, c.first, c.last);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.result, one.result);
            EXPECT_TRUE(many.files == one.files) << many.files.size() << " files, not " << one.files.size();
        }
    }
}

// The status text of a whole run, cut after the line of the member `n` (1-based) ends.
std::string first_members(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = text.find("Testing: ", at + 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(0, text.rfind('\n', at) + 1);
}

TEST_F(DecodeJobsTest, CancelStopsAfterAWholeMember) {
    const Outcome whole = run("1", cmd::test);
    set_setting("Jobs", "16");
    start(harness::fixture("damaged.zip"));
    frontend::set_sound_library_for_test(one_wave_device, slow_sound);
    frontend::sound_option = cmd::sound_play_during;
    command(cmd::select_all);
    frontend::status_clear();
    SendMessageW(frontend::main_window, WM_COMMAND, cmd::test, 0);
    ASSERT_TRUE(frontend::run_in_progress());
    while (frontend::run_in_progress() && frontend::members_begun() < 10) harness::pump_during_run(5);
    ASSERT_TRUE(frontend::run_in_progress()) << "the run ended before Cancel";
    PostMessageW(frontend::main_window, WM_COMMAND, MAKEWPARAM(cmd::cancel_run, BN_CLICKED),
                 reinterpret_cast<LPARAM>(frontend::cancel_button));
    harness::pump();
    const std::string stopped = harness::status_text_utf8();
    const int members = frontend::members_begun();
    EXPECT_LT(members, kMembers) << "the run went to its end";
    const std::string line = "Stopped by the user after " + std::to_string(members) +
                             " members; the operation's result is " +
                             std::to_string(frontend::last_operation_result()) + ".\r\n";
    ASSERT_GE(stopped.size(), line.size());
    EXPECT_EQ(stopped.substr(stopped.size() - line.size()), line);
    EXPECT_EQ(stopped.substr(0, stopped.size() - line.size()), first_members(whole.status, members))
        << "up to the member under way, the text of the run of one";
}

}  // namespace
