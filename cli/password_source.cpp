// The console host's passwords; see password_source.h.
#include "cli/password_source.h"

#include <cstdio>
#include <cstring>

#include "crypto/secret_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

// Puts the line in `line` (n bytes, no line end) into `out`; false when it does not fit.
bool keep_line(char* line, std::size_t n, char out[kPasswordSize]) {
    // The CR goes before the length test, so 255 bytes and a CR, 256 in all, still fit.
    if (n > 0 && line[n - 1] == '\r') --n;
    // At 256 bytes there would be no room for the NUL. `out` is not touched when the line is
    // refused.
    if (n >= kPasswordSize) return false;
    std::memcpy(out, line, n);
    out[n] = '\0';
    return true;
}

}  // namespace

// An empty file or empty first line succeeds with an empty password, which main then counts as
// given.
const char* read_password_file(const char* path, char out[kPasswordSize]) {
    // Binary mode leaves the bytes as they are on every platform; keep_line removes the CR of a CR
    // LF ending.
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return "cannot read the password file";
    // One byte more than a password and its CR: enough to tell a line that is too long.
    char line[kPasswordSize + 2];
    std::size_t n = 0;
    // An int, so that EOF stays distinct from a byte of value 0xFF.
    int c;
    while (n < sizeof line && (c = std::fgetc(f)) != EOF && c != '\n') line[n++] = char(c);
    // Has to be asked before fclose, after which the stream may no longer be used.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    bool kept = !failed && n < sizeof line && keep_line(line, n, out);
    crypto::wipe_secret(line, sizeof line);
    if (failed) return "cannot read the password file";
    if (!kept) return "the password in the file is longer than 255 bytes";
    return nullptr;
}

#ifdef _WIN32

PasswordReply prompt_password(const char* shown_name, bool again, char out[kPasswordSize]) {
    // These names reach the console itself, even when standard input or output is redirected.
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE con = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    // GetConsoleMode also fills `mode`, the settings that are put back after the line is read.
    if (in == INVALID_HANDLE_VALUE || con == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (con != INVALID_HANDLE_VALUE) CloseHandle(con);
        return PasswordReply::none;
    }
    char prompt[400];
    std::snprintf(prompt, sizeof prompt, "%sPassword for %s (empty line: skip): ",
                  again ? "Incorrect password. " : "", shown_name);
    DWORD done = 0;
    WriteFile(con, prompt, DWORD(std::strlen(prompt)), &done, nullptr);
    // Line input stays on so that the user can edit the line before Enter; only echo is turned
    // off.
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    char line[kPasswordSize + 2];
    std::size_t n = 0;
    bool ended = false, seen_end = false;
    for (;;) {
        char c;
        DWORD got = 0;
        // 0x1A is Ctrl-Z, the console's end of input.
        if (!ReadFile(in, &c, 1, &got, nullptr) || got == 0 || c == 0x1A) {
            ended = true;
            break;
        }
        if (c == '\n') {
            seen_end = true;
            break;
        }
        // Surplus bytes are read and dropped, so they are not left over for the next prompt. n
        // then stays at the buffer size, which marks the line as too long.
        if (n < sizeof line) line[n++] = c;
    }
    SetConsoleMode(in, mode);
    WriteFile(con, "\r\n", 2, &done, nullptr);
    CloseHandle(in);
    CloseHandle(con);
    PasswordReply reply = PasswordReply::cancel;
    if (!ended && seen_end) {
        // Enter alone arrives as CR LF, so n is 1 here and must drop to 0 to count as an empty
        // line.
        if (n > 0 && line[n - 1] == '\r') --n;
        if (n == 0) reply = PasswordReply::skip;
        else if (n < sizeof line && keep_line(line, n, out)) reply = PasswordReply::given;
        else reply = PasswordReply::skip;
    }
    crypto::wipe_secret(line, sizeof line);
    return reply;
}

// Does nothing here, but lets main make the same call on every platform.
void no_core_dumps() {}

#else

namespace {

// The terminal's settings while echo is off, so that an interrupt puts echo back before the
// program ends: a shell left without echo looks broken.
int tty_fd = -1;
// Together with tty_fd, meaningful to the handler only while echo_off is set.
struct termios saved_tty;
volatile sig_atomic_t echo_off = 0;

// With the default action back in place, the raised signal ends the program as if it had never
// been caught, so the parent sees the true cause. The signal is blocked while its handler runs and
// takes effect on return.
extern "C" void restore_and_reraise(int sig) {
    if (echo_off) tcsetattr(tty_fd, TCSAFLUSH, &saved_tty);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

PasswordReply prompt_password(const char* shown_name, bool again, char out[kPasswordSize]) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0) return PasswordReply::none;
    struct termios tty;
    if (tcgetattr(fd, &tty) != 0) {
        close(fd);
        return PasswordReply::none;
    }
    char prompt[400];
    int plen = std::snprintf(prompt, sizeof prompt, "%sPassword for %s (empty line: skip): ",
                             again ? "Incorrect password. " : "", shown_name);
    // snprintf returns the length it wanted, not what it stored: for a long name giving 450, only
    // the 399 characters in the buffer are written.
    if (plen > 0) (void)!write(fd, prompt, std::size_t(plen) < sizeof prompt ? std::size_t(plen) : sizeof prompt - 1);

    // The order matters: descriptor and settings first, then the handlers, then echo_off, and only
    // then the change to the terminal. An interrupt at any point finds what it needs.
    tty_fd = fd;
    saved_tty = tty;
    struct sigaction sa {}, old_int {}, old_term {}, old_hup {};
    sa.sa_handler = restore_and_reraise;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
    sigaction(SIGHUP, &sa, &old_hup);
    struct termios quiet = tty;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ICANON;
    echo_off = 1;
    // TCSAFLUSH discards what was typed before the prompt, so it cannot become part of the
    // password.
    tcsetattr(fd, TCSAFLUSH, &quiet);

    char line[kPasswordSize + 2];
    std::size_t n = 0;
    bool ended = false;
    for (;;) {
        char c;
        ssize_t got = read(fd, &c, 1);
        // In line mode Ctrl-D on an empty line makes read return 0; an error gives -1. Both end
        // the run through `cancel`.
        if (got <= 0) {
            ended = true;
            break;
        }
        if (c == '\n') break;
        if (n < sizeof line) line[n++] = c;
    }
    // Undone in reverse: echo returns while the handlers still stand, so an interrupt in between
    // cannot leave the terminal silent.
    tcsetattr(fd, TCSAFLUSH, &tty);
    echo_off = 0;
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    (void)!write(fd, "\n", 1);
    close(fd);
    tty_fd = -1;

    PasswordReply reply = PasswordReply::cancel;
    if (!ended) {
        if (n == 0) reply = PasswordReply::skip;
        else if (n < sizeof line && keep_line(line, n, out)) reply = PasswordReply::given;
        else reply = PasswordReply::skip;  // longer than any password we keep
    }
    crypto::wipe_secret(line, sizeof line);
    return reply;
}

void no_core_dumps() {
    // Zero for both the soft and the hard limit, so an unprivileged process cannot raise it again.
    struct rlimit none {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

#endif

}  // namespace cli
