#include "formatter/driver.h"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formatter/char_output.h"
#include "formatter/filling_layout.h"
#include "formatter/macro_store.h"
#include "formatter/printcap.h"
#include "formatter/requests.h"
#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace formatter {

Options options;
InputStream file_stream;
InputStream* input_stream = &file_stream;
int current_char = END_OF_INPUT;
const RunHooks* run_hooks = nullptr;

namespace {

constexpr std::size_t kFileBufferSize = 1 << 16;

struct DriverState {
    bool jump_armed = false;
    std::uint64_t steps_left = 0;
};
DriverState ds;
std::jmp_buf fatal_jump;
unsigned char file_buf[kFileBufferSize];
const RunHooks kNoHooks{};

void write_err(const char* text, std::size_t size) {
    if (run_hooks->write_err) {
        run_hooks->write_err(run_hooks->context, text, size);
        return;
    }
    std::fwrite(text, 1, size, stderr);
    std::fflush(stderr);
}

void vmessage(const char* format, std::va_list args) {
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    std::size_t size = static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
    write_err(text, size);
}

// The +N and -N numbers: blanks, tabs and + signs ahead of the digits are skipped, a - makes
// the number negative, reading stops at the first non-digit, no digits give 0.
std::int16_t page_option_number(const char* p) {
    bool negative = false;
    for (; *p == ' ' || *p == '\t' || *p == '+' || *p == '-'; ++p)
        if (*p == '-') negative = true;
    std::uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<std::uint16_t>(value * 10 + (*p - '0'));
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

// Returns false after the usage message.
bool parse_options(int argc, const char* const* argv, int& first_file) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '+') {
            options.from_page = page_option_number(word + 1);
        } else if (word[0] == '-') {
            const char letter = word[1];
            if (letter >= '0' && letter <= '9') {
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
                std::memset(options.printer_name, 0, sizeof options.printer_name);
                std::strncpy(options.printer_name, word + 2, 3);
                break;
            default:
                message("usage: Telvax [+00] [-00] [-s][-h][-d][-t][-pPRINTER] file ...\n");
                return false;
            }
        } else {
            break;
        }
    }
    first_file = i;
    return true;
}

bool open_standard_input() {
    stream_close(file_stream);
    file_stream = InputStream{};
    std::snprintf(file_stream.name, sizeof file_stream.name, "%s", "standard input");
    if (run_hooks->open_input) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        if (!run_hooks->open_input(run_hooks->context, nullptr, &data, &size)) return false;
        file_stream.memory = true;
        file_stream.buf = const_cast<unsigned char*>(data);
        file_stream.len = size;
        file_stream.is_open = true;
        return true;
    }
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    file_stream.fd = 0;
    file_stream.owns_fd = false;
    file_stream.buf = file_buf;
    file_stream.capacity = sizeof file_buf;
    file_stream.is_open = true;
    return true;
}

// One input source: lines until its end; unfilled and centred lines are written at once.
// An empty line is not written here as well: the line reader has asked for its one line of
// spacing, and a second blank line would double every empty line of unfilled text.
void process_input() {
    while (read_input_line()) {
        if (line_was_request || line_was_ignored || line_was_empty) continue;
        if (fs.center_this_line || !fs.fill) {
            if (line_length_now() > 0)
                output_line(0, 1);
            else
                blank_line();
        }
    }
}

void reset_run() {
    options = Options{};
    stream_close(file_stream);
    file_stream = InputStream{};
    input_stream = &file_stream;
    current_char = END_OF_INPUT;
    ds = DriverState{};
    pushed_char = -1;
    requests_reset();
    filling_reset();
    macro_store_reset();
    printcap_reset();
    char_output_reset();
}

int run_body(int argc, const char* const* argv) {
    int first_file = argc;
    if (!parse_options(argc, argv, first_file)) return 1;
    if (options.printer_mode == MODE_PRINTCAP) load_printcap();
    if (options.printer_mode == MODE_SCREEN && !run_hooks->write_out) platform::enable_terminal_attributes();
    if (first_file >= argc) {
        if (!open_standard_input()) fatal("Telvax: cannot read %s\n", "standard input");
        input_stream = &file_stream;
        process_input();
        stream_close(file_stream);
    } else {
        for (int i = first_file; i < argc; ++i) {
            if (!open_file_stream(argv[i])) fatal("Telvax: cannot read %s\n", argv[i]);
            input_stream = &file_stream;
            process_input();
            stream_close(file_stream);
        }
    }
    finish_document();
    macro_store_finish();
    char_output_finish();
    if (output_failed()) {
        message("Telvax: cannot write the output\n");
        return 1;
    }
    return 0;
}

}  // namespace

int stream_refill(InputStream& s) {
    if (!s.is_open || s.memory) return END_OF_INPUT;
    if (s.before_refill) s.before_refill();
    s.base += static_cast<std::int64_t>(s.len);
    s.pos = 0;
    s.len = 0;
    for (;;) {
#ifdef _WIN32
        int n = _read(s.fd, s.buf, static_cast<unsigned>(s.capacity));
#else
        ssize_t n = read(s.fd, s.buf, s.capacity);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fatal("Telvax: cannot read %s\n", s.name);
        if (n == 0) return END_OF_INPUT;
        s.len = static_cast<std::size_t>(n);
        return s.buf[s.pos++];
    }
}

std::int64_t stream_tell(const InputStream& s) { return s.base + static_cast<std::int64_t>(s.pos); }

bool stream_seek(InputStream& s, std::int64_t offset) {
    if (!s.is_open || offset < 0) return false;
    if (s.memory) {
        if (static_cast<std::uint64_t>(offset) > s.len) return false;
        s.pos = static_cast<std::size_t>(offset);
        return true;
    }
#ifdef _WIN32
    if (_lseeki64(s.fd, offset, SEEK_SET) < 0) return false;
#else
    if (lseek(s.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
#endif
    s.base = offset;
    s.pos = 0;
    s.len = 0;
    return true;
}

void stream_close(InputStream& s) {
    if (s.is_open && s.owns_fd && s.fd >= 0) {
#ifdef _WIN32
        _close(s.fd);
#else
        close(s.fd);
#endif
    }
    s.fd = -1;
    s.is_open = false;
    s.owns_fd = false;
    s.pos = s.len = 0;
}

bool stream_open_file(InputStream& s, const char* name, unsigned char* storage, std::size_t size) {
    stream_close(s);
    s = InputStream{};
    std::snprintf(s.name, sizeof s.name, "%s", name);
    if (run_hooks->open_input) {
        const unsigned char* data = nullptr;
        std::size_t length = 0;
        if (!run_hooks->open_input(run_hooks->context, name, &data, &length)) return false;
        s.memory = true;
        s.buf = const_cast<unsigned char*>(data);
        s.len = length;
        s.is_open = true;
        return true;
    }
#ifdef _WIN32
    int fd = _open(name, _O_RDONLY | _O_BINARY);
    struct _stat64 info {};
    if (fd >= 0 && (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFDIR))) {
        _close(fd);
        fd = -1;
    }
#else
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
        close(fd);
        fd = -1;
    }
#endif
    if (fd < 0) return false;
    s.fd = fd;
    s.owns_fd = true;
    s.buf = storage;
    s.capacity = size;
    s.is_open = true;
    return true;
}

bool open_file_stream(const char* name) { return stream_open_file(file_stream, name, file_buf, sizeof file_buf); }

int pushed_char = -1;

int next_char_slow() {
    int c;
    if (pushed_char >= 0) {
        c = pushed_char;
        pushed_char = -1;
        current_char = c;
        return c;
    }
    for (;;) {
        InputStream& s = *input_stream;
        if (s.pos < s.len) {
            c = s.buf[s.pos++];
        } else {
            c = stream_refill(s);
            if (c < 0) {
                if (s.at_end && s.at_end()) continue;
                break;
            }
        }
        if (accepted_char[static_cast<unsigned>(c)]) break;
    }
    count_step();
    current_char = c;
    return c;
}

void push_back(int c) { pushed_char = c; }

bool step_limited = false;

void count_limited_step() {
    if (ds.steps_left == 0) fatal("Telvax: the document takes too long, stopped\n");
    --ds.steps_left;
}

void message(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vmessage(format, args);
    va_end(args);
}

void fatal(const char* format, ...) {
    flush_output();
    std::va_list args;
    va_start(args, format);
    vmessage(format, args);
    va_end(args);
    if (ds.jump_armed) std::longjmp(fatal_jump, 1);
    std::fflush(nullptr);
    std::_Exit(1);
}

void wait_for_key() {
    flush_output();
    if (run_hooks->read_key)
        run_hooks->read_key(run_hooks->context);
    else
        platform::read_console_key();
}

int run(int argc, const char* const* argv, const RunHooks* hooks) {
    run_hooks = hooks ? hooks : &kNoHooks;
    set_output_sink(run_hooks->write_out, run_hooks->context);
#ifdef _WIN32
    // Line ends are made by the output routine itself; the C library must not add to them.
    if (!run_hooks->write_out) _setmode(1, _O_BINARY);
#endif
    reset_run();
    step_limited = run_hooks->step_limit != 0;
    ds.steps_left = run_hooks->step_limit;
    if (setjmp(fatal_jump) != 0) {
        ds.jump_armed = false;
        macro_store_keep();
        flush_output();
        return 1;
    }
    ds.jump_armed = true;
    int status = run_body(argc, argv);
    ds.jump_armed = false;
    return status;
}

}  // namespace formatter
