// A seam for the engine's input and output tests: one member's compressed bytes behind the
// engine's real input and output paths (read_compressed_byte, output_buffer, write_output_buffer
// with its CRC) without an archive or the extraction driver. (The decoders' own tests feed them
// from memory instead: tests/decoders/memory_member.h.)
//
//   test_support::begin_member(compressed, header);   // header.method, flags, sizes as wanted
//   ... read_compressed_byte, append_output ...
//   auto out = test_support::finish_member();          // out.bytes, out.crc
//
// begin_member writes the bytes to a temporary file, sets a run up in display mode on it
// (the buffers taken), opens it and positions at offset 0, sets compressed_left (to the number
// of bytes given, unless `compressed_left` says otherwise), copies `header` into the run's
// local_header, and resets the member state: output_pos and
// output_count 0, write_state 0, running CRC preset, output_buffer filled with 0xAA. It also
// resets the recording host.
//
// finish_member writes out the last, partly filled output block, takes the decoded bytes from
// the display appends (status_append calls with repaint 0), computes the CRC-32 (the running
// register complemented), tears the engine down and removes the file. Messages a decoder wrote
// stay readable in recording::state().status until the next reset.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/run_record.h"

namespace test_support {

struct DecodedMember {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc = 0;
};

// compressed_left < 0 means "the number of bytes in `compressed`".
void begin_member(const std::vector<std::uint8_t>& compressed, const engine::LocalHeader& header,
                  std::int32_t compressed_left = -1);

DecodedMember finish_member();

// The run between begin_member and finish_member.
engine::Run& member_run();

}  // namespace test_support
