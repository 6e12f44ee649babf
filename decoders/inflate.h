// Inflate: decodes one Deflate stream (RFC 1951), ZIP method 8, from engine::read_compressed_byte
// into the 32,768-byte window at the start of decoders::work_area, which is handed to the
// engine's output buffer whenever it fills and once at the end (copy_window_to_output).
//
// inflate_data (declared in decoders.h) results:
//   0  success
//   1  invalid data: a stored length whose complement disagrees, more than 286 literal/length or
//      30 distance codes, a code-length repeat past the end, an incomplete code (the literal and
//      distance trees say so with " incomplete literal tree\n" / " incomplete distance tree\n"),
//      an invalid code or one read from a code without any lengths, or data that end before
//      the last block does
//   2  block type 3, or over-subscribed code lengths
//   3  a table could not be allocated
// On any failure the bytes decoded since the last hand-over stay in the window.
#pragma once

namespace decoders {

// The same decoding done the plain way, kept as a test oracle for inflate_data: the bit buffer
// takes one byte at a time and only as far as the next step needs, and matches are copied only
// by the chunk rule (block moves, or byte by byte where the source overlaps from below). Same
// results, messages and hand-overs as inflate_data.
[[nodiscard]] int inflate_data_literal();

}  // namespace decoders
