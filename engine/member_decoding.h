// Member decoding: turns the member whose local header has just been read (and whose output name
// is settled) into bytes, by its method, and checks their CRC-32 against the recorded one.
#pragma once

#include <cstdint>

#include "engine/run_record.h"

namespace engine {

// Whether a decoder here takes members of compression method `method`.
[[nodiscard]] bool method_is_decoded(std::uint16_t method);

// Member results.
inline constexpr int kMemberOk = 0;
inline constexpr int kMemberWarning = 1;      // bad CRC, unknown method, a write error let pass
inline constexpr int kMemberBadData = 2;      // invalid compressed data
inline constexpr int kMemberNoMemory = 5;     // a decoder ran out of memory
inline constexpr int kMemberWriteFailed = 50; // not creatable, or stopped after a write error

// Decodes the current member (local_header, member_name) by the run's mode: extract runs write
// member_name, display runs append the bytes to the status text, test runs only check them.
// Writes the progress line and the outcome. Returns a member result.
[[nodiscard]] int decode_member(Run& run);

// The decoding step of decode_member: the member's data (local_header, compressed_left, the
// input at its first byte) through the decoder of `method` with the work area `work`, or the
// stored copy, into the run's output blocks under the size check (size_check and the member
// state set up beforehand). The first `skip` decoded bytes are not handed on: they were already
// (a decoding ahead stopped there). Threads that decode members ahead (member_pipeline) take
// this very step on runs of their own.
[[nodiscard]] decoders::Result decode_member_data(Run& run, std::uint16_t method, decoders::WorkArea& work,
                                                  std::uint64_t skip = 0);

}  // namespace engine
