// Engine entry: the three steps of engine::run (engine/run.h).
//
//   Run run(host);
//   if (engine_setup(run, request)) result = engine_process(run);
//   engine_teardown(run);         // in every case, also after a failed set-up
//
// engine_setup fixes the options and takes the four buffers; engine_process opens the archive,
// finds its directory and lists, shows the comment, or hands over to the extraction driver;
// engine_teardown gives the buffers back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/host.h"
#include "engine/run.h"
#include "engine/run_record.h"

namespace engine {

// Returns 1 when the run may proceed (also when the archive was not found: the process call then
// reports it), 0 when memory for the buffers could not be had. run.host serves the run until
// engine_teardown.
[[nodiscard]] std::int16_t engine_setup(Run& run, const RunRequest& request);

// Sets up `helper` as a run of its own that a thread decoding members ahead of another run uses
// (member_pipeline.h): the archive `archive_name` (the other run's, as it resolved it) open with
// buffers of its own, as a test run, or with `keep_bytes` as a display run, whose decoded blocks
// go to its host. Returns 1, or 0 when memory or the archive could not be had; engine_teardown
// gives everything back in either case.
[[nodiscard]] std::int16_t engine_setup_helper(Run& helper, const char* archive_name, bool keep_bytes);

// Does the run's work. Returns the run's result code.
[[nodiscard]] int engine_process(Run& run);

// Releases every buffer that exists. Safe after a failed set-up, and when nothing was taken.
void engine_teardown(Run& run);

}  // namespace engine
