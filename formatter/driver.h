// Telvax's entry: the command line, the input sources and the character source every reader
// uses, the end of the run, and the way a run ends through a message.
//
// Overview of the formatter (one unit per concern, all state in module records):
//   driver          options, input streams, next_char, the main sequence, fatal messages
//   requests        FormatterState, do_request and the argument readers, the 51 requests
//   filling_layout  the line reader, filling and hyphenation, adjusting, tabs, pages, titles
//   macro_store     macro definitions and replay through the file "ZORORIZE.TMP"
//   printcap        the printer capability file "PRINTCAP" and its six control strings
//   char_output     put_char: translation, page selection, delayed blanks, printer modes
// A request flows: next_char -> read_input_line -> do_request -> FormatterState (and calls back
// into filling, paging and the macro store); every output character passes through put_char.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formatter {

constexpr std::int16_t MODE_SCREEN = 0;
constexpr std::int16_t MODE_PRINTCAP = 1;
constexpr std::int16_t MODE_OVERSTRIKE = 2;

constexpr int END_OF_INPUT = -1;

// Set once from the command line (and printer_mode by the PRINTCAP reader); read everywhere.
struct Options {
    std::int16_t from_page = 0;        // pages numbered below this are not written
    std::int16_t to_page = 0;          // pages numbered above this are not written; 0: no limit
    std::uint16_t pause_per_page = 0;  // nonzero: wait for a key before each page
    std::uint16_t tab_output = 0;      // nonzero: runs of blanks are written with tabs
    std::int16_t printer_mode = MODE_PRINTCAP;
    char printer_name[4] = {0, 0, 0, 0};  // at most 3 characters, NUL-terminated
};
extern Options options;

// A buffered byte source: a file, standard input, the macro store or a block of memory.
// Invariant: buf[pos, len) are the unread bytes that start at file offset base + pos.
struct InputStream {
    int fd = -1;                   // -1 for memory sources and closed streams
    bool is_open = false;
    bool owns_fd = false;          // false for standard input
    unsigned char* buf = nullptr;  // the stream's own storage (memory sources: the data)
    std::size_t capacity = 0;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::int64_t base = 0;
    bool memory = false;
    void (*before_refill)() = nullptr;  // called before reading more from fd
    bool (*at_end)() = nullptr;         // true: input goes on elsewhere (input_stream changed)
    char name[100] = {};                // for "cannot read" when a read fails
};

// Returns the next byte of the stream, or END_OF_INPUT; refills from the file when empty.
int stream_refill(InputStream& s);
inline int stream_getc(InputStream& s) {
    if (s.pos < s.len) return s.buf[s.pos++];
    return stream_refill(s);
}
std::int64_t stream_tell(const InputStream& s);
bool stream_seek(InputStream& s, std::int64_t offset);
void stream_close(InputStream& s);
// Opens a named file (through the run's open hook when there is one); false when it cannot be
// read. storage is the stream's buffer.
bool stream_open_file(InputStream& s, const char* name, unsigned char* storage, std::size_t size);

// Closes file_stream and opens the named file in it; false when it cannot be read.
bool open_file_stream(const char* name);

// The stream next_char reads; the macro store and nx replace it for a while.
extern InputStream* input_stream;
// The stream of the input file being processed (standard input when no file is named).
extern InputStream file_stream;
// The last character any reader read (END_OF_INPUT at the end); request handlers test it.
extern int current_char;

// Counts one step against the run's step limit (see RunHooks::step_limit).
extern bool step_limited;
void count_limited_step();
inline void count_step() {
    if (step_limited) count_limited_step();
}

// The formatter's character source: the next accepted character (32-126, tab, newline) or
// END_OF_INPUT; every other byte is dropped. The result is also left in current_char.
int next_char_slow();
extern int pushed_char;               // given back by push_back, -1: none
constexpr std::array<bool, 256> make_accepted_table() {
    std::array<bool, 256> t{};
    for (int c = 32; c <= 126; ++c) t[c] = true;
    t['\t'] = true;
    t['\n'] = true;
    return t;
}
// What next_char lets through: 32-126, tab and newline. Carriage returns, form feeds, Ctrl-Z,
// other control characters and 127-255 never reach the formatter.
inline constexpr std::array<bool, 256> accepted_char = make_accepted_table();
static_assert(accepted_char['a'] && accepted_char['\t'] && !accepted_char['\r'] && !accepted_char[26] &&
              !accepted_char[127]);
// Inline for the common case: an accepted byte waiting in the stream's buffer.
inline int next_char() {
    if (pushed_char < 0) {
        InputStream& s = *input_stream;
        if (s.pos < s.len) {
            const int c = s.buf[s.pos];
            if (accepted_char[c]) {
                ++s.pos;
                count_step();
                current_char = c;
                return c;
            }
        }
    }
    return next_char_slow();
}
// Makes c the next character next_char returns (one character of push-back).
void push_back(int c);

// Writes "Telvax: ..." style text to standard error; the run goes on.
void message(const char* format, ...);
// Writes the message to standard error and ends the run with status 1. Output already
// written stays written.
[[noreturn]] void fatal(const char* format, ...);

// The pause of -s: one key from the console; the output so far is flushed first.
void wait_for_key();

// What a run talks to. Every member may be left null: the real standard streams, file system
// and console are used then. Tests and the fuzz target supply their own.
struct RunHooks {
    void* context = nullptr;
    void (*write_out)(void* context, const char* data, std::size_t size) = nullptr;
    void (*write_err)(void* context, const char* data, std::size_t size) = nullptr;
    // Supplies the content of a file (name null: standard input) instead of the file system.
    // Returns false when it cannot be read. The data must stay valid for the run.
    bool (*open_input)(void* context, const char* name, const unsigned char** data,
                       std::size_t* size) = nullptr;
    int (*read_key)(void* context) = nullptr;
    // Nonzero: the run ends with a message after this many characters read and written
    // together (keeps random documents from running for hours under a fuzzer).
    std::uint64_t step_limit = 0;
};
extern const RunHooks* run_hooks;


// One whole run of Telvax on a command line (argv[0] is the program name). Returns the exit
// status: 0 after a normal run, 1 when a message ended it. May be called again: every run
// starts from the initial state.
int run(int argc, const char* const* argv, const RunHooks* hooks = nullptr);

}  // namespace formatter
