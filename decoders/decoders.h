// The decompressors: one entry per compression method family. Each decodes the current member
// (engine::local_header) from engine::read_compressed_byte into engine::output_buffer, calling
// engine::write_output_buffer whenever the buffer holds 2048 bytes, and leaves the last, partly
// filled buffer to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decoders {

// Method 1. Faults show as a CRC mismatch; no result.
void unshrink_data();

// Methods 2 to 5 (compression factor = method - 1). No result.
void expand_data();

// Method 6 (flags bit 1: 8K dictionary, bit 2: three trees).
// 0 or 5 success; 3 out of memory; 1, 2, 4 invalid data.
[[nodiscard]] int explode_data();

// Method 8. 0 success; 3 out of memory; any other value invalid data.
[[nodiscard]] int inflate_data();

// The decoders' one shared work area. Only one decoder runs at a time and nothing in it survives
// from one member to the next; each decoder lays out its own tables in it.
inline constexpr std::size_t kWorkAreaSize = 32776;
inline constexpr std::size_t kWindowSize = 32768;
extern std::uint8_t work_area[kWorkAreaSize];

// Hands the first n bytes of the window (work_area[0 .. n)) to engine::output_buffer, writing it
// out whenever it fills.
void copy_window_to_output(std::uint32_t n);

}  // namespace decoders
