// The run record of Telvax and the character source every reader uses. One Run is made for
// each call of formatter::run and passed to every unit; nothing of a run lives anywhere else.
//
// Overview of the formatter (one unit per concern, each with its record inside Run):
//   driver          options, input streams, next_char, the main sequence, messages
//   requests        FormatterState, do_request and the argument readers, the 51 requests
//   filling_layout  the line reader, filling and hyphenation, adjusting, tabs, pages, titles
//   macro_store     macro definitions and replay through the run's scratch file
//   printcap        the printer capability file "PRINTCAP" and its six control strings
//   char_output     put_char: translation, page selection, delayed blanks, printer modes
// A request flows: next_char -> read_input_line -> do_request -> FormatterState (and calls back
// into filling, paging and the macro store); every output character passes through put_char.
//
// How a message ends a run: fatal() writes it and marks the run failed. From then on every
// stream reads as ended, put_char drops what it is given, and no other message or pause
// happens, so each reader and loop runs out through its own end-of-input path and run()
// returns 1. Output written before the message stays written.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatter/char_output.h"
#include "formatter/driver.h"
#include "formatter/filling_layout.h"
#include "formatter/input_stream.h"
#include "formatter/macro_store.h"
#include "formatter/printcap.h"
#include "formatter/requests.h"

namespace formatter {

constexpr std::int16_t MODE_SCREEN = 0;
constexpr std::int16_t MODE_PRINTCAP = 1;
constexpr std::int16_t MODE_OVERSTRIKE = 2;

// Set once from the command line (and printer_mode by the PRINTCAP reader); read everywhere.
struct Options {
    std::int16_t from_page = 0;        // pages numbered below this are not written
    std::int16_t to_page = 0;          // pages numbered above this are not written; 0: no limit
    std::uint16_t pause_per_page = 0;  // nonzero: wait for a key before each page
    std::uint16_t tab_output = 0;      // nonzero: runs of blanks are written with tabs
    std::int16_t printer_mode = MODE_PRINTCAP;
    char printer_name[4] = {0, 0, 0, 0};  // at most 3 characters, NUL-terminated
};

constexpr std::size_t FILE_BUFFER_SIZE = std::size_t(1) << 16;

// The character source's side of the run.
struct InputState {
    InputStream* stream = nullptr;  // what next_char reads; the macro store and nx replace it
    InputStream file;               // the input file being processed (or standard input)
    int current_char = END_OF_INPUT;  // the last character any reader read; handlers test it
    int pushed_char = -1;             // given back by push_back, -1: none
    bool step_limited = false;        // RunHooks::step_limit is in force
    std::uint64_t steps_left = 0;
    unsigned char file_buf[FILE_BUFFER_SIZE];
};

struct Run {
    const RunHooks* hooks = nullptr;  // never null during a run
    bool failed = false;              // a message has ended the run (sticky)
    Options options;
    InputState in;
    FormatterState fs;
    FillState fill;
    OutputState out;
    MacroState macros;
    PrintcapState printcap;
};

// Counts one step against the run's step limit (see RunHooks::step_limit).
void count_limited_step(Run& r);
inline void count_step(Run& r) {
    if (r.in.step_limited) count_limited_step(r);
}

// What next_char lets through: 32-126, tab and newline. Carriage returns, form feeds, Ctrl-Z,
// other control characters and 127-255 never reach the formatter.
constexpr std::array<bool, 256> make_accepted_table() {
    std::array<bool, 256> t{};
    for (int c = 32; c <= 126; ++c) t[c] = true;
    t['\t'] = true;
    t['\n'] = true;
    return t;
}
inline constexpr std::array<bool, 256> accepted_char = make_accepted_table();
static_assert(accepted_char['a'] && accepted_char['\t'] && !accepted_char['\r'] && !accepted_char[26] &&
              !accepted_char[127]);

// The bytes of a word as the line reader collects it: accepted, and neither blank nor newline.
constexpr std::array<bool, 256> make_word_byte_table() {
    std::array<bool, 256> t = make_accepted_table();
    t[' '] = false;
    t['\t'] = false;
    t['\n'] = false;
    return t;
}
inline constexpr std::array<bool, 256> word_byte = make_word_byte_table();
static_assert(word_byte['a'] && word_byte['.'] && !word_byte[' '] && !word_byte['\t'] && !word_byte['\r']);

// Eight bytes at a time, for the loops over words and plain runs (loaded little-endian, so
// byte 0 is the lowest). outside_33_126 sets the high bit of the bytes outside 33-126 (no word
// byte, no plain printable character); only its lowest flagged byte is exact, since borrows
// and carries run upward past it. nonzero_bytes is exact for every byte.
inline constexpr bool kEightAtATime = std::endian::native == std::endian::little;
constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;
inline std::uint64_t load8(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The bytes outside low-126, flagged as outside_33_126 flags them.
template <unsigned Low>
constexpr std::uint64_t outside_to_126(std::uint64_t x) {
    const std::uint64_t below = (x - kByteOnes * Low) & ~x & kByteHighs;
    const std::uint64_t above = ((x + kByteOnes) | x) & kByteHighs;
    return below | above;
}
constexpr std::uint64_t outside_33_126(std::uint64_t x) { return outside_to_126<33>(x); }
// The same for the bytes outside 32-126 (a blank no longer stops).
constexpr std::uint64_t outside_32_126(std::uint64_t x) { return outside_to_126<32>(x); }
constexpr std::uint64_t nonzero_bytes(std::uint64_t x) {
    return (((x & ~kByteHighs) + ~kByteHighs) | x) & kByteHighs;
}
// The high bit of each blank byte (exact for every byte).
constexpr std::uint64_t blank_bytes(std::uint64_t x) { return ~nonzero_bytes(x ^ (kByteOnes * ' ')) & kByteHighs; }
// True when some byte of x is zero (no false answers).
constexpr bool has_zero_byte(std::uint64_t x) { return ((x - kByteOnes) & ~x & kByteHighs) != 0; }
// The first byte outside 33-126, counted from byte 0 (8: none).
constexpr int first_outside_33_126(std::uint64_t x) { return std::countr_zero(outside_33_126(x)) / 8; }
static_assert(first_outside_33_126(0x7E7E7E7E7E7E7E21ull) == 8 && first_outside_33_126(0x2121212121212120ull) == 0 &&
              first_outside_33_126(0x21217F2121202121ull) == 2 && first_outside_33_126(0x217F212121212121ull) == 6 &&
              first_outside_33_126(0xFF21212121212121ull) == 7 && first_outside_33_126(0x2100FFFF7E7E7E7Eull) == 4);
static_assert(outside_32_126(0x7E7E7E7E7E7E7E20ull) == 0 && std::countr_zero(outside_32_126(0x2020201F20202020ull)) == 39 &&
              blank_bytes(0x2021202020217F20ull) == 0x8000808080000080ull);
static_assert(nonzero_bytes(0x0001000000008000ull) == 0x0080000000008000ull && !has_zero_byte(kByteOnes) &&
              has_zero_byte(0x0101010100010101ull));

// The formatter's character source: the next accepted character or END_OF_INPUT (always, once
// the run has failed); every other byte is dropped. The result is also left in current_char.
int next_char_slow(Run& r);
// Inline for the common case: an accepted byte waiting in the stream's buffer. A failed run
// has closed its streams, so it never takes this path.
inline int next_char(Run& r) {
    InputState& in = r.in;
    if (in.pushed_char < 0) {
        InputStream& s = *in.stream;
        if (s.pos < s.len) {
            const int c = s.buf[s.pos];
            if (accepted_char[c]) {
                ++s.pos;
                count_step(r);
                in.current_char = c;
                return c;
            }
        }
    }
    return next_char_slow(r);
}
// Makes c the next character next_char returns (one character of push-back).
inline void push_back(Run& r, int c) { r.in.pushed_char = c; }

// Closes the input file stream and opens the named file in it; false when it cannot be read.
bool open_file_stream(Run& r, const char* name);

// Writes "Telvax: ..." style text to standard error; the run goes on. Nothing once the run
// has failed.
void message(Run& r, const char* format, ...);
// Writes the message to standard error (output collected so far is handed over first) and ends
// the run: see the overview. Only the first such message of a run is written.
void fatal(Run& r, const char* format, ...);

// The pause of -s: one key from the console; the output so far is flushed first. No pause once
// the run has failed.
void wait_for_key(Run& r);

}  // namespace formatter
