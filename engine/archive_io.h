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

#include "platform/files.h"

namespace engine {

inline constexpr std::size_t kBlockSize = 2048;  // input and output block size

// ---- decoder interface ---------------------------------------------------------------------

// Compressed bytes of the current member not yet taken by read_compressed_byte; set by the
// extraction driver from the local header. Keeps falling below 0 once the data are used up
// (64 bits: a recorded size of 2^31 or more must not overflow on the way down).
extern std::int64_t compressed_left;

// Puts the member's next compressed byte into holder (high byte 0) and returns 8; returns 0 at
// the end of the member's data or of the file, leaving holder unchanged.
int read_compressed_byte(std::uint16_t& holder);

// Up to n of the member's next compressed bytes into dest, exactly as n calls of
// read_compressed_byte would deliver them (compressed_left falls by n); returns how many were
// delivered, fewer only at the end of the member's data or of the file.
std::size_t read_compressed_bytes(std::uint8_t* dest, std::size_t n);

// output_buffer[0 .. output_count) waits to be written; decoders store at output_pos, raise
// output_count and call write_output_buffer when it reaches kBlockSize. output_pos ==
// output_count between calls. 2049 bytes, taken by set-up.
extern std::uint8_t* output_buffer;
extern std::uint16_t output_pos;
extern std::uint16_t output_count;

// 0 writing normally; 1 a write failed and the user chose to go on; 2 ... chose to stop.
extern std::uint16_t write_state;

// CRC over the waiting bytes, hands them on, empties the buffer. Returns 0, or 50 when a write
// failed now or earlier in the member. While gathering (below), blocks for the output file are
// kept and written in large pieces; a failure then shows at the write that meets it.
int write_output_buffer();

// Appends n decoded bytes to output_buffer, writing it out (write_output_buffer, whose result
// shows in write_state) each time it fills; the last, partly filled buffer stays waiting.
void append_output(const std::uint8_t* bytes, std::size_t n);

// From now until flush_output, write_output_buffer gathers the member's blocks for its output
// file (extract runs only; otherwise, or without memory for it, every block is written at once).
void begin_gathering();
// Writes what was gathered and ends gathering. Returns 0, or 50 after the write-error question
// when the write fell short (write_state then holds the answer, and the running CRC stands as if
// the blocks had been written one by one up to the one that failed). Called before anything is
// reported about the member, so that the question comes where it would with block writes.
[[nodiscard]] int flush_output();

// ---- engine interface ----------------------------------------------------------------------

// Input state of the run. Invariant: when `block_loaded`, input_buffer[0 .. block_length) holds
// the archive bytes from file offset buffer_start on; bytes before read_pos are used, the
// bytes_left from read_pos on are not (read_pos + bytes_left == block_length). The next block
// read starts at file_pos, just after the last block read.
struct InputState {
    platform::File archive = platform::kNoFile;
    std::int64_t buffer_start = 0;   // file offset of input_buffer[0]
    std::uint16_t read_pos = 0;      // next unread byte in input_buffer
    std::uint16_t bytes_left = 0;    // unread bytes from read_pos on
    std::uint16_t block_length = 0;  // bytes in input_buffer
    bool block_loaded = false;       // false until the first block is read
    std::int64_t file_pos = 0;       // where the next block read starts
};
extern InputState input;

// The running CRC-32 register of the current member (uncomplemented; preset 0xFFFFFFFF).
extern std::uint32_t running_crc;

// The output file of the member being extracted (extract runs only), else kNoFile.
extern platform::File output_file;

// The attribute word the extracted file gets when it is closed; set by the extraction driver.
extern std::uint16_t fat_attributes;

// Start of buffered data at file offset 0, nothing buffered (set-up of a run).
void reset_input();

// Opens archive_name read-only. Returns 0, or 1 after "error:  can't open zipfile [ %s ]\n".
[[nodiscard]] int open_archive();
// Closes the archive if it is open.
void close_archive();

// Copies the next n archive bytes to dest; returns n, or fewer when the file ends first.
[[nodiscard]] std::size_t read_archive_bytes(void* dest, std::size_t n);

// Places the read position at a file offset (callers add archive_shift). Returns 0; 3 after
// its message when the offset is negative; 51 (no message) when no byte can be read there.
[[nodiscard]] int seek_archive(std::int64_t file_offset);

// Reads the 2048-byte block at `block_start` into the buffer (the file then lies just after it).
// Returns the bytes read (0 at the end of the file or on failure, nothing changed then).
std::size_t load_block(std::int64_t block_start);

// File offset of the next unread byte.
inline std::int64_t input_position() { return input.buffer_start + input.read_pos; }

// The input position as the extraction driver saves it around a batch.
struct SavedInput {
    std::int64_t buffer_start;
    std::uint16_t read_pos;
    std::uint16_t bytes_left;
    bool block_loaded;
};
SavedInput save_input();
// Reads the saved block again and puts the position back. Returns 0, or 51 when the block
// cannot be read any more.
[[nodiscard]] int restore_input(const SavedInput& saved);

// The per-member reset before decoding: empty output buffer filled with 0xAA, running CRC
// preset. (write_state is the extraction driver's to reset.)
void reset_member_state();

// Creates member_name for writing. Returns 0, or 1 after "\n%s:  cannot create\n".
[[nodiscard]] int open_output_file();
// Stamps the output file with local_header's date and time, closes it, then gives it
// fat_attributes. After a write failure (write_state not 0) the file is thrown away instead: a
// new one removed, a file it was to replace kept, with a message saying which. Returns 0, or 50
// when the file was thrown away or could not take its name. Does nothing (0) when no output
// file is open (display and test runs).
int close_output_file();
// Throws away the output file, if one is open, without a message (a run ended mid-member).
void discard_output_file();

}  // namespace engine
