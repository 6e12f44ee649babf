// Engine entry: one operation on one archive per run.
//
//   if (engine_setup(...)) result = engine_process();
//   engine_teardown();            // in every case, also after a failed set-up
//
// engine_setup fixes the options and takes the four buffers; engine_process opens the archive,
// finds its directory and lists, shows the comment, or hands over to the extraction driver;
// engine_teardown gives the buffers back. A run must not start while another is in progress.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// ---- result codes of a run (the highest severity met) -------------------------------------
inline constexpr int kResultOk = 0;
inline constexpr int kResultWarning = 1;        // reported, but the work was done
inline constexpr int kResultError = 2;          // error in the archive; work went on
inline constexpr int kResultBadArchive = 3;     // a signature missing, a seek before the start
inline constexpr int kResultListbox = 4;        // the member list refused a line
inline constexpr int kResultNoMemory = 5;       // a decoder ran out of memory
inline constexpr int kResultNoArchive = 9;      // the archive could not be opened
inline constexpr int kResultMultiDisk = 11;     // one disk of a multi-disk set
inline constexpr int kResultWriteFailed = 50;   // output not creatable, or stopped after a write error
inline constexpr int kResultArchiveEnded = 51;  // the archive ended inside a record or field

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
    const char* const* names = nullptr;  // the caller's names or patterns, null-terminated list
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
// reports it), 0 when memory for the buffers could not be had. `archive` is the archive's path
// in UTF-8 on every system (the form the file layer takes), at most 259 bytes; `names` is used
// only when names_given is non-zero.
[[nodiscard]] std::int16_t engine_setup(std::int16_t display, std::int16_t test,
                                        std::int16_t list_format, std::int16_t keep_case,
                                        std::int16_t comment_only, std::int16_t recreate_dirs,
                                        std::int16_t overwrite_all, std::int16_t translate_crlf,
                                        std::int16_t names_given, const char* archive,
                                        const char* const* names);

// Does the run's work. Returns the run's result code.
[[nodiscard]] int engine_process();

// Releases every buffer that exists. Safe after a failed set-up, and when nothing was taken.
void engine_teardown();

// Raises `result` to `other` when other is more severe (the codes grow with severity).
inline int worse_result(int result, int other) { return other > result ? other : result; }

}  // namespace engine
