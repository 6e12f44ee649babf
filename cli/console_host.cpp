// The console host; see console_host.h.
#include "cli/console_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/listing_format.h"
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

namespace {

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

// One line from standard input without its line end; false at the end of input.
bool read_line(std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += char(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

}  // namespace

// Status text; the totals of a listing, once written, come first.
void ConsoleHost::write_out(const std::string& text) {
    write_totals();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void ConsoleHost::write_heading() {
    std::printf("%s\n", engine::listing_heading(long_format_));
    heading_written_ = true;
}

// The separator and the totals line go right under the member lines, as the window paints
// them under the list, also when the listing has a warning to write after its totals.
void ConsoleHost::write_totals() {
    if (!listing_ || totals_written_ || totals_[0] == '\0') return;
    if (!heading_written_) write_heading();
    std::printf("%s\n%s\n", engine::listing_separator(long_format_), totals_);
    totals_written_ = true;
}

void ConsoleHost::begin_listing(bool long_format) {
    listing_ = true;
    long_format_ = long_format;
    heading_written_ = false;
    totals_written_ = false;
    totals_[0] = '\0';
}

void ConsoleHost::end_listing() {
    write_totals();
    listing_ = false;
    std::fflush(stdout);
}

void prepare_output() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    if (isatty(fileno(stdout))) SetConsoleOutputCP(CP_UTF8);
#endif
}


int ConsoleHost::status_vprintf(const char* format, std::va_list args) {
    write_out(for_terminal(platform::vformat(format, args)));
    return 0;
}

int ConsoleHost::status_print_text(const char* text) {
    write_out(for_terminal(text));
    return 0;
}

int ConsoleHost::status_append(const char* text, std::uint16_t length, std::int16_t) {
    write_totals();
    std::fwrite(text, 1, length, stdout);
    return 0;
}

int ConsoleHost::add_listing_line(const char* line, std::size_t, const char*) {
    if (listing_ && !heading_written_) write_heading();
    std::printf("%s\n", line);
    return lines_++;
}

void ConsoleHost::show_listing_error(const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text);
}

bool ConsoleHost::ask_continue_after_write_error() {
    std::fflush(stdout);
    std::fprintf(stderr, "A write error has occurred. Perhaps the disk is full. Continue ?");
    if (!stdin_is_terminal()) {
        std::fprintf(stderr, " no\n");
        return false;
    }
    std::fprintf(stderr, " [y/n]: ");
    std::string answer;
    if (!read_line(answer)) return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

void ConsoleHost::message_beep(unsigned) {
    if (isatty(fileno(stderr))) std::fputc('\a', stderr);
}

engine::ReplaceAnswer ConsoleHost::ask_replace(char* member_name, bool name_utf8) {
    using engine::ReplaceAnswer;
    if (!stdin_is_terminal()) return {engine::kReplaceNo, name_utf8};
    for (;;) {
        std::printf("Replace %s ? [n]o, [y]es, [a]ll, n[o]ne, [r]ename: ",
                    for_terminal(member_name).c_str());
        std::fflush(stdout);
        std::string answer;
        if (!read_line(answer)) return {engine::kReplaceNo, name_utf8};
        char c = answer.empty() ? 'n' : char(answer[0] | 0x20);
        switch (c) {
            case 'n': return {engine::kReplaceNo, name_utf8};
            case 'y': return {engine::kReplaceYes, name_utf8};
            case 'a': return {engine::kReplaceAll, name_utf8};
            case 'o': return {engine::kReplaceNone, name_utf8};
            case 'r': {
                std::printf("New name: ");
                std::fflush(stdout);
                std::string name;
                if (!read_line(name) || name.empty()) continue;
                bool utf8 = name_utf8;
#ifndef _WIN32
                // The engine reads member_name in the member's own character set: a name typed
                // in UTF-8 goes back as code page 437 for a DOS name, or stays UTF-8, and says
                // so, when 437 has no form for it.
                if (!utf8) {
                    char oem[engine::kReplaceNameSize];
                    if (platform::utf8_to_cp437(name.c_str(), oem, sizeof oem))
                        name = oem;
                    else
                        utf8 = true;
                }
#endif
                std::snprintf(member_name, engine::kReplaceNameSize, "%s", name.c_str());
                return {engine::kReplaceRename, utf8};
            }
            default: break;
        }
    }
}

bool ConsoleHost::read_vms_answer(char* answer) {
    std::fflush(stdout);
    std::string line;
    if (!read_line(line)) return false;
    std::snprintf(answer, engine::kVmsAnswerSize, "%s", line.c_str());
    return true;
}

void ConsoleHost::name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    if (utf8)
        platform::utf8_sanitize(stored, out, out_size, true);
    else
        platform::cp437_to_utf8(stored, out, out_size, true);
}

void ConsoleHost::no_memory_for_run() {
    std::fflush(stdout);
    std::fprintf(stderr, "vespunar-cli: not enough memory for this operation\n");
}

}  // namespace console
