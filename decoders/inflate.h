// Inflate: decodes one Deflate stream (RFC 1951), ZIP method 8, from the byte source into the
// 32,768-byte window at the start of the work area, which is handed to the sink whenever it
// fills and once at the end. inflate64 decodes Deflate64 (method 9) the same way with its
// 65,536-byte window.
//
// inflate (declared in decoders.h) results:
//   kOk
//   kInvalidData  a stored length whose complement disagrees, more than 286 literal/length or
//                 30 distance codes, a code-length repeat past the end, an incomplete
//                 code-length code, an invalid code or one read from a code without any lengths,
//                 or data that end before the last block does
//   kIncompleteLiteralTree, kIncompleteDistanceTree
//                 invalid data too: a dynamic block's literal/length or distance code is
//                 incomplete (the owner names which)
//   kBadBlock     block type 3, or over-subscribed code lengths
//   kOutOfMemory  a table could not be allocated
// On any failure the bytes decoded since the last hand-over stay in the window.
#pragma once

#include "decoders/decoders.h"

namespace decoders {

// The same decoding done the plain way, kept as a test oracle for inflate: the bit buffer takes
// one byte at a time and only as far as the next step needs, and matches are copied only by the
// chunk rule (block moves, or byte by byte where the source overlaps from below). Same results
// and hand-overs as inflate.
[[nodiscard]] Result inflate_literal(WorkArea& work, const DecoderIo& io);
// The same for Deflate64.
[[nodiscard]] Result inflate64_literal(WorkArea& work, const DecoderIo& io);

}  // namespace decoders
