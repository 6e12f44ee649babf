// Macro store: macro bodies are appended to the run's scratch file (platform/text_stream.h: an
// anonymous temporary file that disappears with the run); the table in memory keeps each
// macro's name and the offset of its body. Replay switches the formatter's input to the file
// at that offset; macros may call macros.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatter/input_stream.h"

namespace formatter {

struct Run;

constexpr int MAX_MACROS = 64;
constexpr int MAX_SAVED_OFFSETS = 10;  // so at most 11 macros replayed at once
constexpr std::size_t MACRO_WRITE_BUFFER = 4096;
constexpr std::size_t MACRO_READ_BUFFER = 8192;

struct MacroEntry {
    char name[3];         // one or two characters; empty: replaced by a later definition
    std::int32_t offset;  // where the body begins in the store
};

// The store is one file written through `writer` (made at the first definition, kept to the
// end of the run; bytes collected in write_buf) and read through `reader`, a second handle on
// it. Both may be in use at once: a definition met during a replay reads the body from the
// store while it appends it to the store's end. Every access is by offset: the file holds
// [0, written), write_buf[0, write_len) follows.
struct MacroState {
    std::int16_t depth = 0;  // macros being replayed now; 0 while input comes from a file
    MacroEntry table[MAX_MACROS] = {};
    std::int16_t count = 0;
    std::int32_t saved_offsets[MAX_SAVED_OFFSETS] = {};
    int active[MAX_SAVED_OFFSETS + 1] = {};  // entry replayed at each depth, for messages
    InputStream* saved_input = nullptr;
    platform::TextHandle writer = platform::kNoText;
    std::int64_t written = 0;
    std::size_t write_len = 0;
    InputStream reader;
    unsigned char write_buf[MACRO_WRITE_BUFFER];
    unsigned char read_buf[MACRO_READ_BUFFER];
};

// The request de (its name has been read). Ends the run with a message when the store cannot
// be written or the table is full.
void define_macro(Run& r);
// Index of the first entry named name (one or two characters), or -1.
int find_macro(const Run& r, const char* name);
// Replays entry: the rest of the calling line is dropped, input switches to the body.
void invoke_macro(Run& r, int entry);
// After the end line of a body: input goes back to the caller.
void end_macro(Run& r);
// Stops every replay at once; input goes back to the file the outermost replay interrupted.
void abandon_replays(Run& r);

// End of a normal run: what is collected is written (a failure is still a message).
void macro_store_finish(Run& r);
// Closes the store's handles; the file goes with them. Every run ends here, however it ended.
void macro_store_close(Run& r);

}  // namespace formatter
