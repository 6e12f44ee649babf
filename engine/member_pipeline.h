// Members decoded ahead: while the run's own thread goes through a batch of members one after
// the other, as it always does, helper threads decode the members after it into memory, and the
// run thread replays their results where it would have run the decoder. Everything the host or
// the file system sees still happens on the run thread, in order, by the same code: the helpers'
// own messages are dropped, they ask nothing and write no file.
//
//   start_member_pipeline(run, jobs)           extract_members, in test and extract runs
//   pipeline_begin_batch(run, batch, n, next)  after each batch is collected
//   pipeline_at_member(run, slot)              before each member of the batch
//     decode_member -> replay_decoded_ahead, or prepare_work_area and the decoder
//   pipeline_end_batch(run)                    after the batch
//   stop_member_pipeline(run)                  on every way out of extract_members
//
// Which members run ahead: the plain (not encrypted) ones large enough to be worth the hand-over
// (16 KiB of compressed data) whose local header no other entry of the run names (one record
// behind thousands of entries is decoded once, by the run thread).
// A helper has a run record of its own (archive handle, blocks, read-ahead, work area), reads
// the member's local header as the run thread will, and decodes the member by
// decode_member_data under the same size check. What it keeps: in test runs the running CRC of
// the full blocks, their count and the last partial block; in extract runs the decoded bytes, in
// a bounded queue that the run thread drains as it writes them, so that a large member streams
// through one helper while the run thread writes it.
//
// In which order: extract runs hand the members out in file order, at most 2 x jobs past the
// run thread's, so that what waits to be written stays bounded. Test runs keep next to nothing
// of a member, and hand them out costliest first, the next batch's too once the batch's own are
// all taken; their run thread decodes members ahead as well, with a run of its own, while it
// waits (jobs - 1 helpers then).
//
// A result is replayed only when the helper's local header agreed with the run thread's and
// nothing it decoded depended on what it did not share with the run thread: the work area (a
// damaged stream that reads before its first byte, WorkArea::read_before_start), a
// read that failed, memory it could not get. The bytes it queued before such a point are
// replayed; the run thread decodes the rest itself, from the member's start, passing over them.
//
// The work area hand-over: the run thread's work area is exact (what decoding every member in
// order would have left in it) until it replays a member. Before it decodes itself a member that
// reads what is there (tried on a work area of its own; an encrypted member is taken to), it
// decodes again, silently and in order, the members replayed since it was last exact.
#pragma once

#include <cstdint>

#include "decoders/decoders.h"
#include "engine/extraction_driver.h"
#include "engine/run_record.h"

namespace engine {

// Sets run.pipeline up for `run` with `jobs` helper threads, started with the first member worth
// decoding ahead. Without memory for it run.pipeline stays null; without threads every member
// is decoded by the run thread.
void start_member_pipeline(Run& run, unsigned jobs);

// Stops the helpers, waits for them to end and gives back everything they held; run.pipeline
// becomes null. Nothing a helper did remains. Does nothing without a pipeline.
void stop_member_pipeline(Run& run);

// The central entries after a batch: the file offset of the next one and how many are left.
struct NextEntries {
    std::int64_t offset = 0;
    std::uint64_t remaining = 0;
};

// The batch just collected (`count` members): its members that may run ahead are handed out,
// and in test runs, once they are all taken, those of the batch after it (read from `next`,
// without a word). The batch is read here only; it may change once pipeline_end_batch has
// returned.
void pipeline_begin_batch(Run& run, const MemberInfo* batch, int count, const NextEntries& next);
// The run thread is about to process the batch's member `slot`: what was decoded ahead for the
// members before it and not replayed is dropped, and the helpers may go further ahead.
void pipeline_at_member(Run& run, int slot);
// The batch is done: every helper finishes with it before this returns.
void pipeline_end_batch(Run& run);

// For decode_member_data's caller on the run thread, with the member's local header read, the
// input at its data and the member state set up: when a helper decoded this member ahead, its
// result is replayed into the run's output path (extract runs: its bytes appended as a decoder
// would hand them over; test runs: the CRC register, the count of decoded bytes and the last
// partial block). True, with the decoder's result in `result` and size_check set, when the
// whole member was replayed. False when the run thread must decode the member itself; the
// first `replayed` decoded bytes (0 unless an extract run had replayed part of it) were handed
// on already.
[[nodiscard]] bool replay_decoded_ahead(Run& run, decoders::Result& result, std::uint64_t& replayed);

// Before the run thread decodes the current member itself by `method` (0 is the stored copy,
// which needs no work area): makes its work area exact when the member may read what is in it.
void prepare_work_area(Run& run, std::uint16_t method);

}  // namespace engine
