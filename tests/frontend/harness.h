// The front-end test harness: brings the real program up in-process (the same windows, the same
// message loop steps), answers its modal dialogs from a helper thread, reads listbox lines and
// settings, and saves screenshots of the virtual display into the build tree.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harness {

// Windows path of a generated fixture archive (tests/frontend/fixtures in the build tree).
std::string fixture(const char* name);
// A fresh, empty directory under the Windows temporary folder.
std::string make_temp_dir(const char* tag);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// Dispatches every waiting message the way the program's loop does (pattern dialog first, then
// the accelerators), for about `ms` milliseconds (0: until the queue is empty), and then on
// until an operation that runs on the run thread has ended.
void pump(int ms = 0);
// The same without waiting for the end of an operation.
void pump_during_run(int ms);

// The lines of the archive listbox.
std::vector<std::string> listbox_lines();
// The status text in the ANSI set, as a program reading the window with the 8-bit API sees it.
std::string status_text();
// The status text as stored (UTF-8).
std::string status_text_utf8();
// The lines of the archive listbox as the window holds them.
std::vector<std::wstring> listbox_lines_wide();
// A child's rectangle in its parent's client coordinates.
RECT child_rect(HWND child);

// Saves a PNG of `window` as it is on the screen to <build>/tests/frontend/shots/<name>.png.
void save_screenshot(HWND window, const char* name);

// One expected dialog: when a dialog with this caption shows up, optionally put `edit_text`
// into control `edit_id`, then press button `button`.
struct Answer {
    std::string caption;
    int button;
    int edit_id = 0;
    std::string edit_text = "";
    const char* screenshot = nullptr;  // also save a screenshot of the dialog under this name
};

// What the answerer met: each dialog's caption and the texts of its static controls.
struct SeenDialog {
    std::string caption;
    std::string text;
};

// Answers the program's modal dialogs (those whose owner is disabled, and owner-less message
// boxes) from a helper thread, in the order given; modeless dialogs are left alone. A modal
// dialog with no answer waiting is closed after two seconds and recorded as unexpected, so
// that a test fails instead of hanging.
class DialogAnswerer {
public:
    DialogAnswerer();
    ~DialogAnswerer();
    void expect(const Answer& answer);
    std::vector<SeenDialog> seen();
    std::vector<std::string> unexpected();
    size_t pending();

private:
    void run();
    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::vector<SeenDialog> seen_;
    std::vector<std::string> unexpected_;
    std::vector<HWND> handled_;
    bool stop_ = false;
    std::thread thread_;
};

// A test with the program's settings file in a fresh folder (VESPUNAR_INI) and the windows
// brought up by start(); TearDown closes them and checks that no dialog came unexpected.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a settings value before start().
    void set_setting(const char* key, const char* value);
    std::string setting(const char* key);
    // Starts the program with this command line. Unless first_use, "FirstUse" is "no" first.
    void start(const std::string& command_line = "", bool first_use = false);
    void stop();
    LRESULT command(int id, int code = 0);

    std::string dir_;       // this test's folder
    std::string ini_;       // its settings file
    DialogAnswerer answers_;
};

}  // namespace harness
