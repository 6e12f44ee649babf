// The formatter's files and standard streams: input files and standard input read in binary,
// standard output and standard error written whole, and the run's scratch file (the macro
// store). Every stream is binary: the formatter writes its own line ends, in the platform's
// form (kCrLfLineEnds), and nothing may be added to them or taken from the input.
//
// Fault injection: creating and reopening the scratch file are points of the fault plan in
// files.h (fault::Point::scratch_create, scratch_reopen).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A C run-time descriptor (POSIX; the CRT's on Windows). kNoText is "no handle".
using TextHandle = int;
inline constexpr TextHandle kNoText = -1;

// True where a text line ends in CR LF rather than LF.
#ifdef _WIN32
inline constexpr bool kCrLfLineEnds = true;
#else
inline constexpr bool kCrLfLineEnds = false;
#endif

// Opens an existing file for reading, in binary. kNoText when it cannot be opened or is a
// directory. The name goes to the system unchanged.
[[nodiscard]] TextHandle open_text_input(const char* name);
// Standard input, switched to binary. Not to be closed.
[[nodiscard]] TextHandle standard_input();
// Reads up to n bytes at the handle's position: the count, 0 at the end, -1 on an error.
// Interrupted reads are retried.
[[nodiscard]] long read_text(TextHandle h, void* dest, std::size_t n);
// Reads up to n bytes from offset; results as read_text. Only for the scratch file: every
// access to it is by offset, so several handles on it never disturb each other.
[[nodiscard]] long read_text_at(TextHandle h, std::int64_t offset, void* dest, std::size_t n);
// Writes all n bytes at offset. False when the system wrote less.
[[nodiscard]] bool write_text_at(TextHandle h, std::int64_t offset, const void* src, std::size_t n);
void close_text(TextHandle h);

// A scratch file for one run, open for reading and writing: in the system's temporary directory
// (TMPDIR, else /tmp; on Windows the user's temporary folder) and without a name anyone could
// open or replace (O_TMPFILE, else a mkstemp file unlinked at once; on Windows a file that
// nobody may share, deleted on close). It disappears when its last handle is closed or the
// process ends in any way. kNoText when it cannot be made.
[[nodiscard]] TextHandle open_scratch_file();
// A second handle on the scratch file, closed on its own. kNoText on failure.
[[nodiscard]] TextHandle reopen_scratch_file(TextHandle h);

// Standard output in binary, so that line ends pass unchanged (Windows); nothing elsewhere.
void set_standard_output_binary();
// Writes all of data to standard output; false when a write failed.
[[nodiscard]] bool write_standard_output(const char* data, std::size_t n);
// Writes all of data to standard error at once, unbuffered.
void write_standard_error(const char* data, std::size_t n);

}  // namespace platform
