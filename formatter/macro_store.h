// Macro store: macro bodies are appended to the file "ZORORIZE.TMP" in the current directory;
// the table in memory keeps each macro's name and the offset of its body. Replay switches the
// formatter's input to the file at that offset; macros may call macros.
#pragma once

#include <cstdint>

namespace formatter {

constexpr int MAX_MACROS = 64;
constexpr int MAX_SAVED_OFFSETS = 10;  // so at most 11 macros replayed at once
extern const char* const MACRO_STORE_NAME;

// Macros being replayed now; 0 while input comes from a file.
extern std::int16_t macro_depth;

// The request de (its name has been read). Ends the run with a message when the store cannot
// be written or the table is full.
void define_macro();
// Index of the first entry named name (one or two characters), or -1.
int find_macro(const char* name);
// Replays entry: the rest of the calling line is dropped, input switches to the body.
void invoke_macro(int entry);
// After the end line of a body: input goes back to the caller.
void end_macro();
// Stops every replay at once; input goes back to the file the outermost replay interrupted.
void abandon_replays();

// End of a normal run: the streams are closed and the file is deleted.
void macro_store_finish();
// A run that ends through a message leaves the store behind, with every body written so far.
void macro_store_keep();
void macro_store_reset();

// Makes the next operation of the given kind fail, for the tests of the failure messages.
enum class MacroFault { none, open_writer, open_reader, writer_position, seek_body };
void inject_macro_fault(MacroFault fault);

}  // namespace formatter
