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

// ---- options of the run ---------------------------------------------------------------------
// Set by engine_setup; only overwrite_all and overwrite_none change during a run (the user's
// answers to the overwrite question).
struct RunOptions {
    bool display = false;         // decoded members go to the status text
    bool test = false;            // decode and check CRCs; write nothing
    std::int16_t list_format = 0; // 0 no listing, 1 short, 2 (any value above 1) long
    bool keep_case = false;       // names compared byte for byte (every caller sets it)
    bool comment_only = false;    // only the archive comment is shown
    bool recreate_dirs = false;   // keep stored directory paths
    bool overwrite_all = false;   // replace existing output files without asking
    bool overwrite_none = false;  // never replace them; 0 at set-up
    bool translate_crlf = false;  // write every LF as CR LF
    bool process_all = false;     // every member is a candidate (no names given)
    std::span<const char* const> names;  // the caller's names or patterns
};
extern RunOptions run_options;

// ---- buffers of the run (taken by engine_setup, released by engine_teardown) ---------------
inline constexpr std::size_t kArchiveNameSize = 260;  // 259 characters and a NUL
inline constexpr std::size_t kInputBufferSize = 2052; // 2048 data, 3 carry-over, 1 spare
inline constexpr std::size_t kOutputBufferSize = 2049;
inline constexpr std::size_t kMemberNameSize = 260;
inline constexpr std::size_t kCarryOverSize = 3;

extern char* archive_name;
extern std::uint8_t* input_buffer;
// output_buffer: see archive_io.h.
extern char* member_name;
// input_buffer + 2048: the first bytes of the block that follows the buffered one, kept by the
// end-record search so that a signature split across two blocks is still seen whole.
extern std::uint8_t* carry_over;

// Size of the archive file, from set-up; the end-record search works backwards from it.
extern std::uint32_t archive_size;

// The three record signatures; "P" is put in by engine_setup, the rest by engine_process, so
// that a program scanning itself never meets them whole. Only the first 4 bytes are compared.
inline constexpr std::size_t kSignatureAreaSize = 5;
extern char local_signature[kSignatureAreaSize];
extern char central_signature[kSignatureAreaSize];
extern char end_signature[kSignatureAreaSize];

// Returns 1 when the run may proceed (also when the archive was not found: the process call then
// reports it), 0 when memory for the buffers could not be had. run.host serves the run until
// engine_teardown.
[[nodiscard]] std::int16_t engine_setup(Run& run, const RunRequest& request);

// Does the run's work. Returns the run's result code.
[[nodiscard]] int engine_process(Run& run);

// Releases every buffer that exists. Safe after a failed set-up, and when nothing was taken.
void engine_teardown(Run& run);

// The host of the run in progress.
Host& run_host();

}  // namespace engine
