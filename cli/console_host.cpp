// The console host; see console_host.h.
#include "cli/console_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/host.h"
#include "engine/listing.h"
#include "engine/name_mapping.h"
#include "platform/codepage.h"
#include "platform/text_format.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace console {

void write_totals();

namespace {

struct ListingFrame {
    bool active = false;
    bool long_format = false;
    bool heading_written = false;
    bool totals_written = false;
};
ListingFrame frame;
char totals[80];

bool stdin_is_terminal() {
#ifdef _WIN32
    // _isatty is true for every character device, NUL among them; only a console has a mode.
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
    return isatty(fileno(stdin)) != 0;
#endif
}

// True when the text holds at least one multi-byte UTF-8 sequence and nothing that is not UTF-8:
// such text is a UTF-8 name (general-purpose bit 11) and must not be converted again.
bool looks_like_utf8(const std::string& s) {
    bool multibyte = false;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3
                                       : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        if (len > 1) multibyte = true;
        i += len;
    }
    return multibyte;
}

// A message for the terminal: code page 437 bytes become UTF-8, control bytes other than line
// ends and tabs become their glyphs.
std::string for_terminal(const std::string& text) {
    std::string out;
    bool utf8 = looks_like_utf8(text);
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\n' || b == '\r' || b == '\t' || (b >= 0x20 && b < 0x7F) || (utf8 && b >= 0x80)) {
            out += c;
            continue;
        }
        char one[2] = {c, '\0'};
        char buf[8];
        platform::cp437_to_utf8(one, buf, sizeof buf, true);
        out += buf;
    }
    return out;
}

// Status text; the totals of a listing, once written, come first.
void write_out(const std::string& s) {
    write_totals();
    std::fwrite(s.data(), 1, s.size(), stdout);
}


// One line from standard input without its line end; false at the end of input.
bool read_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += char(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

}  // namespace

// The separator and the totals line go right under the member lines, as the window paints
// them under the list, also when the listing has a warning to write after its totals.
void write_totals() {
    if (!frame.active || frame.totals_written || totals[0] == '\0') return;
    if (!frame.heading_written)
        std::printf("%s\n", frame.long_format ? engine::kLongHeading : engine::kShortHeading);
    std::printf("%s\n%s\n",
                frame.long_format
                    ? " ------          ------  ---                              -------"
                    : " ------                    -------",
                totals);
    frame.heading_written = true;
    frame.totals_written = true;
}

void begin_listing(bool long_format) {
    frame = {};
    frame.active = true;
    frame.long_format = long_format;
    totals[0] = '\0';
}

void end_listing() {
    write_totals();
    frame = {};
    std::fflush(stdout);
}

void prepare_output() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    if (isatty(fileno(stdout))) SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace console

namespace host {

using console::for_terminal;
using platform::vformat;
using console::write_out;

std::int16_t status_repaint = 1;

int status_printf(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    write_out(for_terminal(vformat(fmt, args)));
    va_end(args);
    return 0;
}

int status_fprintf(std::FILE*, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    write_out(for_terminal(vformat(fmt, args)));
    va_end(args);
    return 0;
}

int status_print_text(const char* text) {
    write_out(for_terminal(text));
    return 0;
}

int status_append(const char* text, std::uint16_t length, std::int16_t) {
    console::write_totals();
    std::fwrite(text, 1, length, stdout);
    return 0;
}

int status_append_text(const char* text, std::int16_t repaint) {
    return status_append(text, std::uint16_t(std::strlen(text)), repaint);
}

int add_listing_line(const char* line, std::size_t, const char*) {
    static int count = 0;
    if (console::frame.active && !console::frame.heading_written) {
        std::printf("%s\n",
                    console::frame.long_format ? engine::kLongHeading : engine::kShortHeading);
        console::frame.heading_written = true;
    }
    std::printf("%s\n", line);
    return count++;
}

char* totals_line() { return console::totals; }

void show_listing_error(const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text);
}

bool ask_continue_after_write_error() {
    std::fflush(stdout);
    std::fprintf(stderr, "A write error has occurred. Perhaps the disk is full. Continue ?");
    if (!console::stdin_is_terminal()) {
        std::fprintf(stderr, " no\n");
        return false;
    }
    std::fprintf(stderr, " [y/n]: ");
    std::string answer;
    if (!console::read_line(answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void message_beep(unsigned) {
    if (isatty(fileno(stderr))) std::fputc('\a', stderr);
}

int ask_replace(char* member_name) {
    if (!console::stdin_is_terminal()) return 100;
    for (;;) {
        std::printf("Replace %s ? [n]o, [y]es, [a]ll, n[o]ne, [r]ename: ",
                    for_terminal(member_name).c_str());
        std::fflush(stdout);
        std::string answer;
        if (!console::read_line(answer)) return 100;
        char c = answer.empty() ? 'n' : char(answer[0] | 0x20);
        switch (c) {
            case 'n': return 100;
            case 'y': return 102;
            case 'a': return 103;
            case 'o': return 104;
            case 'r': {
                std::printf("New name: ");
                std::fflush(stdout);
                std::string name;
                if (!console::read_line(name) || name.empty()) continue;
#ifndef _WIN32
                // The engine reads member_name in the member's own character set: a name typed
                // in UTF-8 goes back as code page 437 for a DOS name, or stays UTF-8, and says
                // so, when 437 has no form for it.
                if (!engine::member_name_utf8) {
                    char oem[260];
                    if (platform::utf8_to_cp437(name.c_str(), oem, sizeof oem))
                        name = oem;
                    else
                        engine::member_name_utf8 = true;
                }
#endif
                std::snprintf(member_name, 260, "%s", name.c_str());
                return 105;
            }
            default: break;
        }
    }
}

void play_during_sound() {}

bool read_vms_answer(char answer[9]) {
    std::fflush(stdout);
    std::string line;
    if (!console::read_line(line)) return false;
    std::snprintf(answer, 9, "%s", line.c_str());
    return true;
}

void name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    if (utf8)
        platform::utf8_sanitize(stored, out, out_size, true);
    else
        platform::cp437_to_utf8(stored, out, out_size, true);
}

}  // namespace host
