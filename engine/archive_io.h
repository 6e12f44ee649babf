// Input buffering and output writing: every read of the archive and every write of decoded data.
//
// Input: one 2048-byte block of the archive, aligned on a multiple of 2048, in input_buffer
// (served from large reads of the file kept in memory; see archive_io.cpp).
// Output: decoded bytes wait in output_buffer until write_output_buffer hands them on (to the
// output file, to the status text in display runs, to nobody in test runs), with the member's
// running CRC-32 updated over every block.
//
// Member decoding (member_decoding.cpp) hands the decoders the part below marked "decoder
// interface", through the decoders' byte source and sink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/run_record.h"

namespace engine {

// ---- decoder interface ---------------------------------------------------------------------

// Puts the member's next compressed byte into holder (high byte 0) and returns 8; returns 0 at
// the end of the member's data or of the file, leaving holder unchanged.
int read_compressed_byte(Run& run, std::uint16_t& holder);

// Up to n of the member's next compressed bytes into dest, exactly as n calls of
// read_compressed_byte would deliver them (compressed_left falls by n); returns how many were
// delivered, fewer only at the end of the member's data or of the file.
std::size_t read_compressed_bytes(Run& run, std::uint8_t* dest, std::size_t n);

// CRC over the waiting bytes, hands them on, empties the buffer. Returns 0, or 50 when a write
// failed now or earlier in the member. While gathering (below), blocks for the output file are
// kept and written in large pieces; a failure then shows at the write that meets it.
int write_output_buffer(Run& run);

// Appends n decoded bytes to output_buffer, writing it out (write_output_buffer, whose result
// shows in write_state) each time it fills; the last, partly filled buffer stays waiting.
void append_output(Run& run, const std::uint8_t* bytes, std::size_t n);

// From now until flush_output, write_output_buffer gathers the member's blocks for its output
// file (extract runs only; otherwise, or without memory for it, every block is written at once).
void begin_gathering(Run& run);
// Writes what was gathered and ends gathering. Returns 0, or 50 after the write-error question
// when the write fell short (write_state then holds the answer, and the running CRC stands as if
// the blocks had been written one by one up to the one that failed). Called before anything is
// reported about the member, so that the question comes where it would with block writes.
[[nodiscard]] int flush_output(Run& run);

// ---- engine interface ----------------------------------------------------------------------

// Start of buffered data at file offset 0, nothing buffered (set-up of a run).
void reset_input(Run& run);

// Opens archive_name read-only. Returns 0, or 1 after "error:  can't open zipfile [ %s ]\n".
[[nodiscard]] int open_archive(Run& run);
// Closes the archive if it is open.
void close_archive(Run& run);

// Copies the next n archive bytes to dest; returns n, or fewer when the file ends first.
[[nodiscard]] std::size_t read_archive_bytes(Run& run, void* dest, std::size_t n);

// Places the read position at a file offset (callers add archive_shift). Returns 0; 3 after
// its message when the offset is negative; 51 (no message) when no byte can be read there.
[[nodiscard]] int seek_archive(Run& run, std::int64_t file_offset);

// Reads the 2048-byte block at `block_start` into the buffer (the file then lies just after it).
// Returns the bytes read (0 at the end of the file or on failure, nothing changed then).
std::size_t load_block(Run& run, std::int64_t block_start);

// File offset of the next unread byte.
inline std::int64_t input_position(const Run& run) {
    return run.input.buffer_start + run.input.read_pos;
}

// The input position as the extraction driver saves it around a batch.
struct SavedInput {
    std::int64_t buffer_start;
    std::uint16_t read_pos;
    std::uint16_t bytes_left;
    bool block_loaded;
};
SavedInput save_input(const Run& run);
// Reads the saved block again and puts the position back. Returns 0, or 51 when the block
// cannot be read any more.
[[nodiscard]] int restore_input(Run& run, const SavedInput& saved);

// The per-member reset before decoding: empty output buffer filled with 0xAA, running CRC
// preset. (write_state is the extraction driver's to reset.)
void reset_member_state(Run& run);

// Creates member_name for writing. Returns 0, or 1 after "\n%s:  cannot create\n".
[[nodiscard]] int open_output_file(Run& run);
// Stamps the output file with local_header's date and time, closes it, then gives it
// fat_attributes. After a write failure (write_state not 0) the file is thrown away instead: a
// new one removed, a file it was to replace kept, with a message saying which. Returns 0, or 50
// when the file was thrown away or could not take its name. Does nothing (0) when no output
// file is open (display and test runs).
int close_output_file(Run& run);
// Throws away the output file, if one is open, without a message (a run ended mid-member).
void discard_output_file(Run& run);

// Gives back the memory of the large reads and writes (teardown).
void release_io_memory(Run& run);

}  // namespace engine
