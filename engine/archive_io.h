// Input buffering and output writing: every read of the archive and every write of decoded data.
//
// Input: one 2048-byte block of the archive, aligned on a multiple of 2048, in input_buffer.
// Output: decoded bytes wait in output_buffer until write_output_buffer hands them on (to the
// output file, to the status text in display runs, to nobody in test runs), with the member's
// running CRC-32 updated over every block.
//
// The decoders use only the part below marked "decoder interface".
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr std::size_t kBlockSize = 2048;  // input and output block size

// ---- decoder interface ---------------------------------------------------------------------

// Compressed bytes of the current member not yet taken by read_compressed_byte; set by the
// extraction driver from the local header. Keeps falling below 0 once the data are used up.
extern std::int32_t compressed_left;

// Puts the member's next compressed byte into holder (high byte 0) and returns 8; returns 0 at
// the end of the member's data or of the file, leaving holder unchanged.
int read_compressed_byte(std::uint16_t& holder);

// The shared bit reservoir of Unshrink and Unreduce: `shared_bits` holds `shared_bit_count`
// valid bits, the oldest in bit 0. Cleared before each member.
extern std::uint32_t shared_bits;
extern std::int16_t shared_bit_count;
extern bool input_ended;  // the last top-up could add no byte

// Tops the reservoir up to 25 bits or more while compressed bytes last.
void top_up_bit_buffer();

// output_buffer[0 .. output_count) waits to be written; decoders store at output_pos, raise
// output_count and call write_output_buffer when it reaches kBlockSize. output_pos ==
// output_count between calls. 2049 bytes, taken by engine_setup.
extern std::uint8_t* output_buffer;
extern std::uint16_t output_pos;
extern std::uint16_t output_count;

// 0 writing normally; 1 a write failed and the user chose to go on; 2 ... chose to stop.
extern std::uint16_t write_state;

// CRC over the waiting bytes, hands them on, empties the buffer. Returns 0, or 50 when a write
// failed now or earlier in the member.
int write_output_buffer();

}  // namespace engine
