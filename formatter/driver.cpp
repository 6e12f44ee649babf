// The main sequence of a run, the input streams, the character source and the messages.
#include "formatter/driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "formatter/run.h"
#include "platform/console.h"
#include "platform/text_stream.h"

namespace formatter {

namespace {

// Takes a run from its command line to its exit status: options are parsed, the sources are read
// line by line in order, then the document is finished and the output flushed. The state of a run
// sits in one Run record passed down by reference, and input characters come from whichever stream
// r.in.stream points at. Where the caller supplied a hook it is used instead of the platform call.
// Errors do not unwind by themselves: fatal prints, closes the input streams and sets r.failed, so
// reading loops see the end of input and callers return.
const RunHooks kNoHooks{};

// Takes the hooks rather than a Run, so that run can still report a failed allocation when no
// record exists.
void write_err(const RunHooks& hooks, const char* text, std::size_t size) {
    if (hooks.write_err)
        hooks.write_err(hooks.context, text, size);
    else
        platform::write_standard_error(text, size);
}

void vmessage(Run& r, const char* format, std::va_list args) {
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    // vsnprintf returns the length the whole text would have had. A message of 5000 characters
    // gives n = 5000, but only the 4095 in the buffer are written.
    std::size_t size = static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
    write_err(*r.hooks, text, size);
}

// The +N and -N numbers: blanks, tabs and + signs ahead of the digits are skipped, a - makes
// the number negative, reading stops at the first non-digit, no digits give 0.
std::int16_t page_option_number(const char* p) {
    bool negative = false;
    for (; *p == ' ' || *p == '\t' || *p == '+' || *p == '-'; ++p)
        if (*p == '-') negative = true;
    // Unsigned 16-bit arithmetic lets long numbers wrap instead of overflowing: 70000 becomes
    // 4464, and 40000 comes back from the final cast as -25536.
    std::uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<std::uint16_t>(value * 10 + (*p - '0'));
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

constexpr const char kHelp[] =
    "usage: Telvax [+00] [-00] [-s][-h][-d][-t][-pPRINTER] file ...\n"
    "Formats the files (standard input when none is named) to standard output.\n"
    "  +N      write no page numbered below N\n"
    "  -N      write no page numbered above N\n"
    "  -s      wait for a key before each page\n"
    "  -h      write runs of blanks with tabs\n"
    "  -d      screen: underline, bold and italic as terminal attributes\n"
    "  -t      backspace overstrikes instead of PRINTCAP control strings\n"
    "  -pNAME  the printer entry NAME of the file PRINTCAP in the current directory\n"
    "Macro bodies are kept in an unnamed temporary file in the directory TMPDIR names (else\n"
    "/tmp; on Windows the user's temporary folder). It has no name and is gone when the run\n"
    "ends, however it ends; no file in the current directory is created, changed or removed.\n";

// Returns false after the usage message (or the help: status then is 0).
bool parse_options(Run& r, int argc, const char* const* argv, int& first_file, int& status) {
    Options& options = r.options;
    // Failure is assumed first: the usage path returns false without setting a status, and only
    // the help changes it to 0.
    status = 1;
    // The help is recognised only as the sole argument. With other words beside it, --help falls
    // through to the switch as the letter '-' and gives the usage message.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        put_text_unformatted(r, kHelp);
        // The caller returns right after this and skips char_output_finish, so the help text has
        // to be flushed here.
        flush_output(r);
        status = 0;
        return false;
    }
    int i = 1;
    for (; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '+') {
            options.from_page = page_option_number(word + 1);
        } else if (word[0] == '-') {
            // Only the first letter counts, so -sh acts as -s alone. A bare - has the terminator
            // as its letter and ends in the usage message.
            const char letter = word[1];
            if (letter >= '0' && letter <= '9') {
                // The leading - belongs to the option and is not passed on: -12 sets the limit to
                // 12, not to minus 12.
                options.to_page = page_option_number(word + 1);
                continue;
            }
            switch (letter) {
            case 's':
                ++options.pause_per_page;
                break;
            case 'h':
                ++options.tab_output;
                break;
            case 'd':
                options.printer_mode = MODE_SCREEN;
                break;
            case 't':
                options.printer_mode = MODE_OVERSTRIKE;
                break;
            case 'p':
                // Wipes the name of an earlier -p. At most three characters are then copied, so
                // -pABCD stores ABC, and strncpy adds no terminator of its own in that case.
                std::memset(options.printer_name, 0, sizeof options.printer_name);
                std::strncpy(options.printer_name, word + 2, 3);
                break;
            default:
                message(r, "usage: Telvax [+00] [-00] [-s][-h][-d][-t][-pPRINTER] file ...\n");
                return false;
            }
        } else {
            break;
        }
    }
    // The first word that begins with neither sign ends the options, so in "a -s" the -s is a file
    // name. Without file names this equals argc.
    first_file = i;
    return true;
}

void open_memory(InputStream& s, const unsigned char* data, std::size_t size) {
    s.memory = true;
    // The cast only fits the shared field type: stream_refill returns before touching a memory
    // stream's buffer, so the supplied bytes are not overwritten there. They are not copied
    // either.
    s.buf = const_cast<unsigned char*>(data);
    s.len = size;
    s.is_open = true;
}

bool open_standard_input(Run& r) {
    InputStream& s = r.in.file;
    // Closing must come before the reset below, which would otherwise lose a handle the stream
    // still owns.
    stream_close(s);
    s = InputStream{};
    std::snprintf(s.name, sizeof s.name, "%s", "standard input");
    if (r.hooks->open_input) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (!r.hooks->open_input(r.hooks->context, nullptr, &data, &size)) return false;
        open_memory(s, data, size);
        return true;
    }
    s.handle = platform::standard_input();
    // Keeps stream_close from closing the process's own standard input.
    s.owns_handle = false;
    s.buf = r.in.file_buf;
    s.capacity = sizeof r.in.file_buf;
    s.is_open = true;
    return true;
}

// One input source: lines until its end; unfilled and centred lines are written at once.
// An empty line is not written here as well: the line reader has asked for its one line of
// spacing, and a second blank line would double every empty line of unfilled text.
void process_input(Run& r) {
    const FillState& fl = r.fill;
    while (read_input_line(r)) {
        if (fl.line_was_request || fl.line_was_ignored || fl.line_was_empty) continue;
        // Filled text is left in the line buffer to be joined by later words, even by those of the
        // next file, since nothing here breaks the line between sources.
        if (r.fs.center_this_line || !r.fs.fill) {
            // A word made only of hyphenation marks leaves nothing in the line, yet its input line
            // still takes up one output line. The arguments 0, 1 mean no adjustment and a break,
            // so no pending word is carried over.
            if (line_length_now(r) > 0)
                output_line(r, 0, 1);
            else
                blank_line(r);
        }
    }
}

// Returns the exit status; a message that ended the run is seen in r.failed as well.
int run_body(Run& r, int argc, const char* const* argv) {
    int first_file = argc;
    int status = 1;
    if (!parse_options(r, argc, argv, first_file, status)) return status;
    if (r.options.printer_mode == MODE_PRINTCAP) load_printcap(r);
    if (r.failed) return 1;
    // With a write_out hook the output does not go to the terminal, so its mode is left alone.
    if (r.options.printer_mode == MODE_SCREEN && !r.hooks->write_out) platform::enable_terminal_attributes();
    if (first_file >= argc) {
        if (!open_standard_input(r)) {
            fatal(r, "Telvax: cannot read %s\n", "standard input");
            return 1;
        }
        r.in.stream = &r.in.file;
        process_input(r);
        stream_close(r.in.file);
    } else {
        for (int i = first_file; i < argc && !r.failed; ++i) {
            if (!open_file_stream(r, argv[i])) {
                fatal(r, "Telvax: cannot read %s\n", argv[i]);
                return 1;
            }
            r.in.stream = &r.in.file;
            process_input(r);
            stream_close(r.in.file);
        }
    }
    if (r.failed) return 1;
    // Writes the last partial line and completes the page, so it has to run before the output is
    // closed off by char_output_finish.
    finish_document(r);
    macro_store_finish(r);
    if (r.failed) return 1;
    char_output_finish(r);
    // Asked after the last output, so that a failure in the final writes counts too. This path
    // leaves r.failed unset and reports through the return value.
    if (output_failed(r)) {
        message(r, "Telvax: cannot write the output\n");
        return 1;
    }
    return 0;
}

}  // namespace

int stream_refill(Run& r, InputStream& s) {
    // A memory stream holds its whole content from the start, so running out of bytes is its end.
    if (!s.is_open || s.memory) return END_OF_INPUT;
    if (s.before_refill) {
        s.before_refill(r);
        // The callback may have called fatal, after which the handle must not be read.
        if (r.failed) return END_OF_INPUT;
    }
    // base is the offset of buf[0], so it moves on by the old length before that is cleared: base
    // 100 with 50 bytes read makes the next block start at 150.
    s.base += static_cast<std::int64_t>(s.len);
    s.pos = 0;
    s.len = 0;
    long n = s.by_offset ? platform::read_text_at(s.handle, s.base, s.buf, s.capacity)
                         : platform::read_text(s.handle, s.buf, s.capacity);
    if (n < 0) {
        fatal(r, "Telvax: cannot read %s\n", s.name);
        return END_OF_INPUT;
    }
    if (n == 0) return END_OF_INPUT;
    s.len = static_cast<std::size_t>(n);
    // The first new byte is consumed here, leaving pos at 1. Bytes are unsigned, so a negative
    // result can only mean the end.
    return s.buf[s.pos++];
}

std::int64_t stream_tell(const InputStream& s) { return s.base + static_cast<std::int64_t>(s.pos); }

bool stream_seek(InputStream& s, std::int64_t offset) {
    if (!s.is_open || offset < 0) return false;
    if (s.memory) {
        // An offset equal to the length is allowed; the next read then reports the end.
        if (static_cast<std::uint64_t>(offset) > s.len) return false;
        s.pos = static_cast<std::size_t>(offset);
        return true;
    }
    if (!s.by_offset) return false;
    // With len cleared as well, the next refill adds nothing to base and reads exactly at this
    // offset.
    s.base = offset;
    s.pos = 0;
    s.len = 0;
    return true;
}

// May be called repeatedly: the first call clears the flags, so the handle is closed once. Zeroing
// pos and len also makes readers of the buffer find nothing left.
void stream_close(InputStream& s) {
    if (s.is_open && s.owns_handle) platform::close_text(s.handle);
    s.handle = platform::kNoText;
    s.is_open = false;
    s.owns_handle = false;
    s.pos = s.len = 0;
}

// The storage stays the caller's and must outlive the stream's use. The reset discards earlier
// callbacks and by_offset, so a caller that needs them sets them after opening.
bool stream_open_file(Run& r, InputStream& s, const char* name, unsigned char* storage, std::size_t size) {
    stream_close(s);
    s = InputStream{};
    std::snprintf(s.name, sizeof s.name, "%s", name);
    if (r.hooks->open_input) {
        const unsigned char* data = nullptr;
        std::size_t length = 0;
        if (!r.hooks->open_input(r.hooks->context, name, &data, &length)) return false;
        open_memory(s, data, length);
        return true;
    }
    platform::TextHandle h = platform::open_text_input(name);
    if (h == platform::kNoText) return false;
    s.handle = h;
    s.owns_handle = true;
    s.buf = storage;
    s.capacity = size;
    s.is_open = true;
    return true;
}

bool open_file_stream(Run& r, const char* name) {
    return stream_open_file(r, r.in.file, name, r.in.file_buf, sizeof r.in.file_buf);
}

int next_char_slow(Run& r) {
    InputState& in = r.in;
    int c;
    if (r.failed) {
        in.current_char = END_OF_INPUT;
        return END_OF_INPUT;
    }
    // A pushed character is delivered once, bypassing both the filter and the step count.
    if (in.pushed_char >= 0) {
        c = in.pushed_char;
        in.pushed_char = -1;
        in.current_char = c;
        return c;
    }
    for (;;) {
        // Looked up again on each pass, because at_end may have switched in.stream to another
        // source.
        InputStream& s = *in.stream;
        if (s.pos < s.len) {
            c = s.buf[s.pos++];
        } else {
            c = stream_refill(r, s);
            if (c < 0) {
                // A true result from at_end means that input goes on, so the end is not passed to
                // the caller.
                if (!r.failed && s.at_end && s.at_end(r)) continue;
                break;
            }
        }
        // Bytes the table rejects are dropped and the loop reads on. The end has already left the
        // loop, so the index is not negative.
        if (accepted_char[static_cast<unsigned>(c)]) break;
    }
    count_step(r);
    in.current_char = c;
    return c;
}

void count_limited_step(Run& r) {
    // Tested before the decrement, so the unsigned counter cannot wrap: a limit of 3 lets three
    // steps pass and stops at the fourth.
    if (r.in.steps_left == 0) {
        fatal(r, "Telvax: the document takes too long, stopped\n");
        return;
    }
    --r.in.steps_left;
}

void message(Run& r, const char* format, ...) {
    // Once a run has failed, later messages are suppressed and the first error stands alone.
    if (r.failed) return;
    std::va_list args;
    va_start(args, format);
    vmessage(r, format, args);
    va_end(args);
}

void fatal(Run& r, const char* format, ...) {
    if (r.failed) return;
    // Text formatted so far comes out ahead of the message. Control then returns to the caller,
    // which must stop by itself.
    flush_output(r);
    std::va_list args;
    va_start(args, format);
    vmessage(r, format, args);
    va_end(args);
    r.failed = true;
    // Every stream reads as ended from here on; the store's handles stay until the run's end.
    r.in.pushed_char = -1;
    r.in.current_char = END_OF_INPUT;
    stream_close(r.in.file);
    stream_close(r.macros.reader);
    stream_close(r.printcap.stream);
}

void wait_for_key(Run& r) {
    if (r.failed) return;
    // The page before the pause must be visible while the user is asked for a key.
    flush_output(r);
    if (r.hooks->read_key)
        r.hooks->read_key(r.hooks->context);
    else
        platform::read_console_key();
}

int run(int argc, const char* const* argv, const RunHooks* hooks) {
    const RunHooks& h = hooks ? *hooks : kNoHooks;
    // Value-initialised: every buffer starts zeroed, as a fresh program's would.
    std::unique_ptr<Run> record(new (std::nothrow) Run());
    if (!record) {
        static const char kNoMemory[] = "Telvax: not enough memory\n";
        write_err(h, kNoMemory, sizeof kNoMemory - 1);
        return 1;
    }
    Run& r = *record;
    // Only the address is kept, so the caller's hooks must last until this call returns.
    r.hooks = &h;
    // Line ends are made by the output routine itself; the C library must not add to them.
    if (!h.write_out) platform::set_standard_output_binary();
    r.in.stream = &r.in.file;
    // A separate flag is needed because steps_left reaching 0 means the limit is used up, while a
    // step_limit of 0 means there is none.
    r.in.step_limited = h.step_limit != 0;
    r.in.steps_left = h.step_limit;
    int status = run_body(r, argc, argv);
    stream_close(r.in.file);
    stream_close(r.printcap.stream);
    // fatal closes the macro reader but not the store, so this is done however run_body ended.
    macro_store_close(r);
    return r.failed ? 1 : status;
}

}  // namespace formatter
