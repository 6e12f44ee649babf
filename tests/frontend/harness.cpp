/*
 * Runs the real program inside the test process and answers its modal dialogs from a second
 * thread. AppTest gives each test its own directory and INI file, starts the program with
 * start_up, sends commands to the main window and pumps messages until a run on the selection has
 * ended. DialogAnswerer polls for dialogs meanwhile and posts the answers a test queued
 * beforehand; one mutex guards the lists that both threads use. TearDown fails the test if a
 * dialog came unasked or an expected one stayed away. The other helpers read the listbox and
 * status text, handle files and write screenshots as PNG.
 */
#include "tests/frontend/harness.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frontend/app_state.h"
#include "frontend/main_window.h"
#include "frontend/pattern_dialog.h"
#include "frontend/selection_runs.h"
#include "frontend/startup.h"
#include "frontend/status_text.h"
#include "frontend/status_window.h"
#include "frontend/wide_text.h"

namespace harness {

namespace {

// Wine maps drive Z: to the Unix root by default, so /a/b becomes Z:\a\b.
std::string windows_path(std::string unix_path) {
    for (char& c : unix_path)
        if (c == '/') c = '\\';
    return "Z:" + unix_path;
}

// ---- PNG without compression: stored deflate blocks --------------------------------------
std::uint32_t crc32(const unsigned char* p, size_t n, std::uint32_t crc = 0) {
    // Undoing the final inversion lets a caller pass an earlier result and go on with the next
    // bytes; the default 0 becomes the usual all-ones start.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// High byte first, as PNG and the zlib checksum need: 0x01020304 gives 01 02 03 04.
void put32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// The length counts the data alone, while the CRC covers the four type letters and the data.
void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, std::uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// Expects w * h * 4 bytes with the top row first. The rows become one zlib stream of stored
// blocks, so no compressor is needed.
std::string png_of(int w, int h, const std::vector<unsigned char>& bgra) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Each PNG row starts with its filter type; 0 means the bytes are unfiltered.
        raw += '\0';
        for (int x = 0; x < w; ++x) {
            // Pixels come as blue, green, red and an unused byte; PNG wants red, green, blue, so
            // the order is turned and the fourth byte dropped.
            const unsigned char* p = &bgra[(size_t(y) * w + x) * 4];
            raw += char(p[2]);
            raw += char(p[1]);
            raw += char(p[0]);
        }
    }
    std::string z = "\x78\x01";
    // The test for pos == 0 makes even empty input produce one block, since a deflate stream needs
    // a final one.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        // A stored block has a 16-bit length. An image of 100 by 300 gives 300 * 301 = 90300
        // bytes, hence blocks of 65535 and 24765.
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n >= raw.size();
        // Bit 0 marks the final block and the two type bits are 0 for stored; the rest pads to the
        // byte boundary. The length and its complement follow, low byte first.
        z += char(last ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z.append(raw, pos, n);
        pos += n;
        if (last) break;
    }
    // Adler-32 over the uncompressed rows, filter bytes included. A single zero byte would give a
    // = 1 and b = 1, stored as 00 01 00 01.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, std::uint32_t(w));
    put32(ihdr, std::uint32_t(h));
    // Eight bits per channel, colour type 2 (RGB), then three zeros. The explicit length 5 keeps
    // those zeros, which would otherwise end the string.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

// Joins the non-empty static texts among the direct children with '|', in window order; buttons
// and edit fields are left out.
std::string dialog_texts(HWND dialog) {
    std::string text;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32], buf[512];
        GetClassNameA(c, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") != 0) continue;
        GetWindowTextA(c, buf, sizeof buf);
        if (!buf[0]) continue;
        if (!text.empty()) text += '|';
        text += buf;
    }
    return text;
}

struct FoundDialogs {
    std::vector<HWND> list;
};

// Returns TRUE on every path so that the enumeration goes on and several open dialogs are all
// collected. #32770 is the system's window class for dialogs.
BOOL CALLBACK collect_dialog(HWND w, LPARAM lp) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[32];
    GetClassNameA(w, cls, sizeof cls);
    if (pid != GetCurrentProcessId() || std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(w))
        return TRUE;
    // Only modal dialogs wait for an answer: they disable their owner. A modeless one (the
    // pattern dialog) is the test's own business.
    HWND owner = GetWindow(w, GW_OWNER);
    if (owner && IsWindowEnabled(owner)) return TRUE;
    reinterpret_cast<FoundDialogs*>(lp)->list.push_back(w);
    return TRUE;
}

// Set after the first successful start and left set by stop(), so it spans the tests of one
// process.
bool registered = false;

}  // namespace

std::string fixture(const char* name) {
    return windows_path(std::string(VESPUNAR_BINARY_DIR) + "/tests/frontend/fixtures/" + name);
}

std::string make_temp_dir(const char* tag) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    // Process numbers repeat from run to run under Wine: take the first name not yet there.
    static unsigned counter = GetTickCount();
    char path[MAX_PATH];
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::snprintf(path, sizeof path, "%svsp_%s_%lu_%u", base, tag, GetCurrentProcessId(),
                      ++counter);
        // Creating the directory fails if the name exists, so success both claims the name and
        // proves it new.
        if (CreateDirectoryA(path, nullptr)) return path;
    }
    // This marks the test as failed but does not end it; the caller still gets the last name
    // tried.
    ADD_FAILURE() << "cannot create a temporary directory under " << base;
    return path;
}

// Binary mode keeps line ends as they are. A file that cannot be opened reads as empty;
// file_exists tells the two apart.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
}

// True for directories as well.
bool file_exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Has no time limit on a run. Code that must act while a run waits for a dialog uses
// pump_during_run, as this would not return before the run ended.
void pump(int ms) {
    pump_during_run(ms);
    // An operation on the selection runs beside the loop: a test step is over once it has ended.
    while (frontend::run_in_progress()) pump_during_run(5);
}

// Empties the queue at least once, so 0 means a single pass without sleeping.
void pump_during_run(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    do {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message is dropped, because this loop ends by time alone.
            if (msg.message == WM_QUIT) continue;
            // The pattern dialog gets its keys before the accelerators do; a message taken by
            // either must not be dispatched again.
            if (frontend::pattern_dialog && IsDialogMessageA(frontend::pattern_dialog, &msg)) continue;
            if (frontend::main_window && frontend::main_accelerators &&
                TranslateAcceleratorA(frontend::main_window, frontend::main_accelerators, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (ms > 0) Sleep(10);
    } while (std::chrono::steady_clock::now() < until);
}

std::vector<std::string> listbox_lines() {
    std::vector<std::string> lines;
    int n = int(SendMessageA(frontend::member_listbox, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char buf[1024];
        SendMessageA(frontend::member_listbox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
        lines.push_back(buf);
    }
    return lines;
}

std::string status_text_utf8() {
    if (!frontend::status_text) return "";
    const char* p = static_cast<const char*>(GlobalLock(frontend::status_text));
    // The length is kept separately, so the copy does not depend on a terminator.
    std::string s(p, frontend::status_length);
    GlobalUnlock(frontend::status_text);
    return s;
}

// Characters that the ANSI code page lacks are replaced in the conversion; status_text_utf8 keeps
// them.
std::string status_text() {
    std::wstring wide = frontend::wide_from_utf8(status_text_utf8());
    // WideCharToMultiByte fails on a length of 0, so empty text leaves early.
    if (wide.empty()) return "";
    int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(std::size_t(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), ansi.data(), n, nullptr, nullptr);
    return ansi;
}

std::vector<std::wstring> listbox_lines_wide() {
    std::vector<std::wstring> lines;
    int n = int(SendMessageW(frontend::member_listbox, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        LRESULT len = SendMessageW(frontend::member_listbox, LB_GETTEXTLEN, i, 0);
        // The reported length excludes the terminator, hence the extra character, which the resize
        // below removes. An error is negative and becomes an empty line.
        std::wstring line(std::size_t(len > 0 ? len : 0) + 1, L'\0');
        len = SendMessageW(frontend::member_listbox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
        line.resize(std::size_t(len > 0 ? len : 0));
        lines.push_back(line);
    }
    return lines;
}

RECT child_rect(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    // With a count of 2 the rectangle is mapped as two points, from screen to the parent's client
    // coordinates.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Copies from the screen, so whatever covers the window is in the picture too. An earlier shot of
// the same name is overwritten.
void save_screenshot(HWND window, const char* name) {
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, the row order png_of expects.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // The pixels belong to the bitmap and must be copied before it is deleted. Rows of 32-bit
    // pixels need no padding.
    std::vector<unsigned char> pixels(static_cast<unsigned char*>(bits),
                                      static_cast<unsigned char*>(bits) + size_t(w) * h * 4);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    std::string dir = windows_path(std::string(VESPUNAR_BINARY_DIR) + "/tests/frontend/shots");
    CreateDirectoryA(dir.c_str(), nullptr);
    write_file(dir + "\\" + name + ".png", png_of(w, h, pixels));
}

// ---- dialogs ----------------------------------------------------------------------------------

DialogAnswerer::DialogAnswerer() : thread_([this] { run(); }) {}

DialogAnswerer::~DialogAnswerer() {
    {
        // The lock is released before the join: run() needs the mutex to see the flag, so joining
        // with it held would never end.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

// Answers are matched by caption, the oldest first among equal ones; different captions may come
// in any order.
void DialogAnswerer::expect(const Answer& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

// Returns a copy, so the test can read it while the thread goes on adding.
std::vector<SeenDialog> DialogAnswerer::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<std::string> DialogAnswerer::unexpected() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unexpected_;
}

size_t DialogAnswerer::pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
}

void DialogAnswerer::run() {
    struct Waiting {
        HWND dialog;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Waiting> waiting;
    for (;;) {
        {
            // Locked just for the flag, so the mutex is free during the sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        Sleep(20);
        FoundDialogs found;
        EnumWindows(collect_dialog, reinterpret_cast<LPARAM>(&found));
        std::lock_guard<std::mutex> lock(mutex_);
        // The system may reuse the handle of a closed window; forgetting it lets a new dialog with
        // that handle be answered.
        std::erase_if(handled_, [](HWND h) { return !IsWindow(h); });
        for (HWND d : found.list) {
            // An answered dialog stays up until its own thread handles the posted message, and
            // must not use up a second answer meanwhile.
            if (std::find(handled_.begin(), handled_.end(), d) != handled_.end()) continue;
            char caption[256];
            GetWindowTextA(d, caption, sizeof caption);
            auto it = std::find_if(answers_.begin(), answers_.end(),
                                   [&](const Answer& a) { return a.caption == caption; });
            if (it == answers_.end()) {
                auto w = std::find_if(waiting.begin(), waiting.end(),
                                      [&](const Waiting& x) { return x.dialog == d; });
                // An unmatched dialog gets two seconds, time for a late expect() or for a test
                // that drives the dialog itself.
                if (w == waiting.end()) {
                    waiting.push_back({d, std::chrono::steady_clock::now()});
                } else if (std::chrono::steady_clock::now() - w->since > std::chrono::seconds(2)) {
                    unexpected_.push_back(std::string(caption) + ": " + dialog_texts(d));
                    handled_.push_back(d);
                    // Both are posted because a dialog may heed only one of them.
                    PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
                    PostMessageA(d, WM_COMMAND, IDOK, 0);
                }
                continue;
            }
            // Copied because the erase ends the life of the element.
            Answer a = *it;
            answers_.erase(it);
            handled_.push_back(d);
            Sleep(100);  // let it paint before it is looked at
            // Recorded before the button is pressed, so the entry exists by the time the dialog
            // closes and the test goes on.
            seen_.push_back({caption, dialog_texts(d)});
            if (a.screenshot) save_screenshot(d, a.screenshot);
            // The text must be in place before the press that makes the program read it; an
            // edit_id of 0 means there is none.
            if (a.edit_id) SetDlgItemTextA(d, a.edit_id, a.edit_text.c_str());
            // Posted, not sent, so this thread stays free to answer a further dialog that the
            // press opens.
            PostMessageA(d, WM_COMMAND, MAKEWPARAM(a.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(d, a.button)));
        }
    }
}

// ---- the program -----------------------------------------------------------------------------

void AppTest::SetUp() {
    // Must run before set_setting or start, which write to ini_.
    dir_ = make_temp_dir("app");
    ini_ = dir_ + "\\VESPUNAR.INI";
    SetEnvironmentVariableA("VESPUNAR_INI", ini_.c_str());
}

void AppTest::TearDown() {
    stop();
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(answers_.unexpected().empty()) << answers_.unexpected().front();
    EXPECT_EQ(answers_.pending(), 0u) << "a dialog that was expected never came";
    SetEnvironmentVariableA("VESPUNAR_INI", nullptr);
}

void AppTest::set_setting(const char* key, const char* value) {
    WritePrivateProfileStringA("Vespunar", key, value, ini_.c_str());
}

std::string AppTest::setting(const char* key) {
    char buf[256];
    // The default text tells a missing key from one with an empty value.
    GetPrivateProfileStringA("Vespunar", key, "<missing>", buf, sizeof buf, ini_.c_str());
    return buf;
}

void AppTest::start(const std::string& command_line, bool first_use) {
    if (!first_use) set_setting("FirstUse", "no");
    HINSTANCE self = GetModuleHandleA(nullptr);
    // The program gets its command line in UTF-8 (WinMain reads it through the wide API); the
    // tests write theirs in the ANSI code page, as a narrow command line is.
    std::wstring wide(command_line.size() + 1, L'\0');
    // The length -1 converts the terminator too, so even an empty command line yields one
    // character.
    wide.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, command_line.c_str(), -1, wide.data(), int(wide.size()))));
    // Four bytes for each UTF-16 unit is more than UTF-8 can need.
    std::string utf8(4 * wide.size() + 1, '\0');
    utf8.resize(std::size_t(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), int(utf8.size()), nullptr, nullptr)));
    // A second start in the same process is a second instance: the classes are registered.
    ASSERT_TRUE(frontend::start_up(self, registered ? self : nullptr, utf8.c_str(), SW_SHOWNORMAL));
    // Reached only on success, as a failed ASSERT_TRUE returns from the function.
    registered = true;
    pump(50);
}

void AppTest::stop() {
    if (frontend::pattern_dialog) DestroyWindow(frontend::pattern_dialog);
    if (frontend::main_window) DestroyWindow(frontend::main_window);
    // Takes out what the destroyed windows left in the queue, so that a following start() does not
    // meet it.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    frontend::status_clear();
    frontend::shut_down();
    // The process outlives the program here, so globals are reset by hand or the next start would
    // inherit them.
    frontend::option_flags = 0;
    frontend::status_view = {};  // a new status window starts from the left edge
}

LRESULT AppTest::command(int id, int code) {
    // Returns only when the handler is done, including any modal dialog it shows, so answers must
    // be queued with expect() before the command.
    LRESULT r = SendMessageA(frontend::main_window, WM_COMMAND, MAKEWPARAM(id, code), 0);
    while (frontend::run_in_progress()) pump_during_run(5);
    return r;
}

}  // namespace harness
