// The console host; see console_host.h.
#include "cli/console_host.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/password_source.h"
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

// Standard output's state: after its first failed write nothing more is written to it, and the
// failure's reason waits for finish_output.
struct OutputState {
    bool failed = false;
    int error = 0;  // errno of the first failure
};
OutputState output;

void note_output_failure() {
    if (output.failed) return;
    output.failed = true;
    output.error = errno != 0 ? errno : EIO;
}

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

void put_out(const char* bytes, std::size_t n) {
    if (output.failed || n == 0) return;
    errno = 0;
    if (std::fwrite(bytes, 1, n, stdout) != n || std::ferror(stdout)) note_output_failure();
}

void put_out(const std::string& text) { put_out(text.data(), text.size()); }

void flush_out() {
    if (output.failed) return;
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_output_failure();
}

int finish_output(int status) {
    flush_out();
    if (!output.failed) return status;
    if (output.error == EPIPE) {
        // The reader has gone (| head): end as a program that met the closed pipe ends, by its
        // signal, also when the signal was ignored where we were started.
#ifndef _WIN32
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
        std::raise(SIGPIPE);
        return 128 + SIGPIPE;
#else
        return status > kOutputFailed ? status : kOutputFailed;
#endif
    }
    std::fprintf(stderr, "vespunar-cli: error writing standard output: %s\n", std::strerror(output.error));
    return status > kOutputFailed ? status : kOutputFailed;
}

// Status text; the totals of a listing, once written, come first. In show runs standard output
// carries the members' bytes alone, so the status text goes to standard error, after what
// waits on standard output (on a terminal the two then appear in order).
void ConsoleHost::write_out(const std::string& text) {
    write_totals();
    if (status_to_stderr_) {
        flush_out();
        std::fwrite(text.data(), 1, text.size(), stderr);
        return;
    }
    put_out(text);
}

void ConsoleHost::write_heading() {
    put_out(std::string(engine::listing_heading(long_format_)) + "\n");
    heading_written_ = true;
}

// The separator and the totals line go right under the member lines, as the window paints
// them under the list, also when the listing has a warning to write after its totals.
void ConsoleHost::write_totals() {
    if (!listing_ || totals_written_ || totals_[0] == '\0') return;
    if (!heading_written_) write_heading();
    put_out(std::string(engine::listing_separator(long_format_)) + "\n" + totals_ + "\n");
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
    flush_out();
}

void prepare_output() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    // Status text may go to standard error (show): the same LF line ends there.
    _setmode(_fileno(stderr), _O_BINARY);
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
    put_out(text, length);
    return 0;
}

int ConsoleHost::add_listing_line(const char* line, std::size_t, const char*) {
    if (listing_ && !heading_written_) write_heading();
    put_out(std::string(line) + "\n");
    return lines_++;
}

void ConsoleHost::show_listing_error(const char* text) {
    flush_out();
    std::fprintf(stderr, "%s\n", text);
}

bool ConsoleHost::ask_continue_after_write_error() {
    flush_out();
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
        put_out("Replace " + for_terminal(member_name) + " ? [n]o, [y]es, [a]ll, n[o]ne, [r]ename: ");
        flush_out();
        std::string answer;
        if (!read_line(answer)) return {engine::kReplaceNo, name_utf8};
        char c = answer.empty() ? 'n' : char(answer[0] | 0x20);
        switch (c) {
            case 'n': return {engine::kReplaceNo, name_utf8};
            case 'y': return {engine::kReplaceYes, name_utf8};
            case 'a': return {engine::kReplaceAll, name_utf8};
            case 'o': return {engine::kReplaceNone, name_utf8};
            case 'r': {
                put_out("New name: ");
                flush_out();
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
                // What member_name holds of a longer name; a UTF-8 one cut between characters.
                std::size_t keep = name.size() < engine::kReplaceNameSize ? name.size()
                                                                          : engine::kReplaceNameSize - 1;
                if (utf8)
                    while (keep > 0 && keep < name.size() &&
                           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                        --keep;
                std::memcpy(member_name, name.data(), keep);
                member_name[keep] = '\0';
                return {engine::kReplaceRename, utf8};
            }
            default: break;
        }
    }
}

bool ConsoleHost::read_vms_answer(char* answer) {
    flush_out();
    std::string line;
    if (!read_line(line)) return false;
    std::snprintf(answer, engine::kVmsAnswerSize, "%s", line.c_str());
    return true;
}

static_assert(cli::kPasswordSize == engine::kPasswordSize, "the prompt fills the engine's buffer");

engine::PasswordAnswer ConsoleHost::ask_password(const char* member_name, bool name_utf8, bool again,
                                                 char* password) {
    if (given_password_ != nullptr) {
        // A password from the command line is the user's one answer: asking on the terminal
        // after it would hang a script that meant to give it.
        if (again) return engine::PasswordAnswer::skip;
        std::snprintf(password, engine::kPasswordSize, "%s", given_password_);
        return engine::PasswordAnswer::ok;
    }
    std::fflush(stdout);
    char shown[engine::kReplaceNameSize * 4];
    name_to_display(member_name, name_utf8, shown, sizeof shown);
    switch (cli::prompt_password(shown, again, password)) {
    case cli::PasswordReply::given: return engine::PasswordAnswer::ok;
    case cli::PasswordReply::cancel: return engine::PasswordAnswer::cancel;
    case cli::PasswordReply::skip:
    case cli::PasswordReply::none: break;
    }
    return engine::PasswordAnswer::skip;
}

void ConsoleHost::name_to_display(const char* stored, bool utf8, char* out, std::size_t out_size) {
    if (utf8)
        platform::utf8_sanitize(stored, out, out_size, true);
    else
        platform::cp437_to_utf8(stored, out, out_size, true);
}

void ConsoleHost::no_memory_for_run() {
    flush_out();
    std::fprintf(stderr, "vespunar-cli: not enough memory for this operation\n");
}

}  // namespace console
