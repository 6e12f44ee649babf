/*
 * Waits for one key at the console, reports whether standard output is a terminal, and supplies a
 * calendar date. The key comes from the console device itself, so redirected standard input
 * neither supplies nor loses it. The functions share no state, and the first two have separate
 * Windows and POSIX bodies.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

int read_console_key() {
    // _getch reads the console itself, whatever standard input is; without a console there is
    // nobody to wait for.
    HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return -1;
    DWORD mode = 0;
    const bool usable = GetConsoleMode(console, &mode) != 0;
    CloseHandle(console);
    if (!usable) return -1;
    int c = _getch();
    if (c == 0 || c == 0xE0) _getch();  // the second half of a function or arrow key
    // For a function or arrow key this is the prefix, 0 or 0xE0, not the code that tells which key
    // it was.
    return c & 0xFF;
}

bool enable_terminal_attributes() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

#else

int read_console_key() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return -1;
    }
    termios raw = saved;
    // Without ICANON a key arrives before Enter is pressed; ISIG stays as it was.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: a key typed ahead of the pause still counts.
    tcsetattr(fd, TCSANOW, &raw);
    unsigned char key = 0;
    ssize_t got;
    do {
        got = read(fd, &key, 1);
    } while (got < 0 && errno == EINTR);
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    // The byte is unsigned, so 0xFF gives 255 and cannot be taken for the -1 of end of file or an
    // error.
    return got == 1 ? key : -1;
}

bool enable_terminal_attributes() { return isatty(1) != 0; }

#endif

ConsoleDate console_date() {
    std::tm parts{};
    bool have = false;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        errno = 0;
        long long seconds = std::strtoll(epoch, &end, 10);
        // The whole text must be a number: "12x" stops at x and an overflow sets errno, and both
        // fall back to the local clock. "86400" gives 2 January 1970, in UTC whatever the time
        // zone.
        if (errno == 0 && end && *end == '\0' && seconds >= 0) {
            std::time_t t = static_cast<std::time_t>(seconds);
#ifdef _WIN32
            have = gmtime_s(&parts, &t) == 0;
#else
            have = gmtime_r(&t, &parts) != nullptr;
#endif
        }
    }
    if (!have) {
        std::time_t now = std::time(nullptr);
#ifdef _WIN32
        have = localtime_s(&parts, &now) == 0;
#else
        have = localtime_r(&now, &parts) != nullptr;
#endif
    }
    if (!have) return ConsoleDate{1980, 1, 1};
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 become 2000 and 1.
    return ConsoleDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

}  // namespace platform
