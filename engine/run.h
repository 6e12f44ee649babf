// One engine run: one operation (listing, comment, extract, display or test) on one archive.
//
//   engine::RunRequest request{.archive = path, .test = true};
//   int result = engine::run(request, host);
//
// A run sets up (fixes the options, finds the archive, takes its buffers), processes (opens the
// archive, finds its directory and lists, shows the comment, or extracts) and tears down (gives
// everything back), all inside engine::run. Its state lives in a record of its own, so that
// several runs, each with its own host, may go on in one process at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/host.h"

namespace engine {

// ---- result codes of a run (the highest severity met) -------------------------------------
inline constexpr int kResultOk = 0;
inline constexpr int kResultWarning = 1;        // reported, but the work was done
inline constexpr int kResultError = 2;          // error in the archive; work went on
inline constexpr int kResultBadArchive = 3;     // a signature missing, a seek before the start
inline constexpr int kResultListbox = 4;        // the member list refused a line
inline constexpr int kResultNoMemory = 5;       // a decoder, or set-up, ran out of memory
inline constexpr int kResultNoArchive = 9;      // the archive could not be opened
inline constexpr int kResultMultiDisk = 11;     // one disk of a multi-disk set
inline constexpr int kResultWriteFailed = 50;   // output not creatable, or stopped after a write error
inline constexpr int kResultArchiveEnded = 51;  // the archive ended inside a record or field

// Raises `result` to `other` when other is more severe (the codes grow with severity).
inline int worse_result(int result, int other) { return other > result ? other : result; }

// The longest archive path a run takes, in UTF-8 bytes; a longer one is refused, never cut (cut
// short, it would name another file).
inline constexpr std::size_t kArchivePathMax = 4095;

// The options of a run. The modes are decided in the order comment, list, test, display; a
// request with none of them extracts.
struct RunRequest {
    const char* archive = "";     // the archive's path in UTF-8, at most kArchivePathMax bytes (".zip" is tried)
    bool display = false;         // decoded members go to the status text
    bool test = false;            // decode and check CRCs; write nothing (wins over display)
    std::int16_t list_format = 0; // 0 no listing, 1 short, 2 (any value above 1) long
    bool keep_case = true;        // names compared byte for byte (every caller keeps it)
    bool comment_only = false;    // only the archive comment is shown
    bool recreate_dirs = false;   // keep stored directory paths
    bool overwrite_all = false;   // replace existing output files without asking
    bool translate_crlf = false;  // write every LF as CR LF
    bool dos_names = false;       // output names in the DOS form of old, not the target system's
    // Test and extract runs: how many members may be decoded at once, on as many threads. 1 (or
    // 0) decodes one member after the other on the calling thread. Whatever the number, the
    // host sees the same calls with the same texts in the same order, and the same files result.
    unsigned jobs = 1;
    // The names or patterns the members are selected by; none selects every member.
    std::span<const char* const> names = {};
    // Called after a successful set-up, before the archive is opened (the front end makes the
    // extraction folder current here). Returning false skips the work: the run then tears
    // down at once and returns kResultOk.
    std::function<bool()> before_process = {};
};

// Runs the request with `host`. Returns the run's result code; kResultNoMemory after
// host.no_memory_for_run() when set-up could not take the run's buffers.
[[nodiscard]] int run(const RunRequest& request, Host& host);

}  // namespace engine
