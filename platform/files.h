// The file services the engine needs, standing in for the DOS calls of the original target:
// open, read, seek, status, create, write, close, make directory, and the two stamps (DOS
// function 5701h: an open file's date and time; 4301h: a file's attributes).
//
// POSIX and Win32 implementations live in files.cpp. Paths are UTF-8 on every system: passed
// unchanged on POSIX, converted to UTF-16 for the wide-character API on Windows, so that no name
// is lost to the ANSI code page and two different names never meet in one file.
//
// Output files and directories (create_file, make_directory, set_file_attributes) never follow
// a symbolic link (on Windows a reparse point) in any component of their path: an archive must
// not be able to write outside the extraction folder through a link that is already there. A
// relative path is walked from the current directory, an absolute one from its root.
//
// Fault injection: tests can make the Nth write from now fail or write short, the Nth open or
// create fail, and the Nth memory request fail, to walk the error paths (a full disk, a missing
// file, no memory) without a real full disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// An open file. kNoFile is "no handle"; every successful open gives another value.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

struct FileStatus {
    bool is_directory = false;
    std::uint64_t size = 0;  // bytes, for regular files
};

// Status of a path. Returns false when the path does not exist or cannot be queried.
[[nodiscard]] bool file_status(const char* path, FileStatus& out);

// Opens an existing file read-only, in binary. kNoFile on failure.
[[nodiscard]] File open_read(const char* path);

// Creates a file for reading and writing. A new file gets its name at once (and never replaces
// anything that appears meanwhile); an existing regular file that may be written is replaced
// only when the new one is closed: until then the new bytes go to a temporary file beside it.
// kNoFile on failure, also when a component of the path is a link, or the existing file is a
// link, a directory or some other kind of file.
[[nodiscard]] File create_file(const char* path);

// Closes a file made by create_file and throws away what was written: a new file is removed, a
// file it was to replace is left as it was. True when nothing of the new file remains.
bool discard_file(File f);

// Whether create_file for this file is replacing an existing one (false for other handles).
[[nodiscard]] bool is_replacing(File f);

// Reads up to n bytes at the file's position. Returns the count (0 at end of file) or -1.
[[nodiscard]] long read_file(File f, void* dest, std::size_t n);

// Moves the file's position to `offset` from the start. Returns the new position or -1.
[[nodiscard]] std::int64_t seek_file(File f, std::int64_t offset);

// Writes n bytes. Returns the count written (fewer than n when the disk is full) or -1.
[[nodiscard]] long write_file(File f, const void* src, std::size_t n);

// Closes the handle; a file made by create_file that replaces another takes its name now.
// Returns false when the system reported an error (a replaced file then stays as it was).
bool close_file(File f);

// True when `path` names the very file that `f` has open (the same file under another name or
// through a link included); false when it does not or cannot be told.
[[nodiscard]] bool is_same_file(File f, const char* path);

// Makes one directory. Returns false on failure (also when it exists, or when a component of
// the path is a link).
[[nodiscard]] bool make_directory(const char* path);

// Sets an open file's modification time from a DOS date and time taken as local time. Returns
// false when the values are no valid date or the system refused.
bool set_file_dos_time(File f, std::uint16_t dos_date, std::uint16_t dos_time);

// Sets an open file's modification time (and its access time, which means nothing for a file
// just written) to a UTC time: `seconds` since 1970-01-01 00:00:00 UTC and the nanoseconds
// below them (0 .. 999,999,999; the system keeps what it can, 100 ns on Windows). Returns false
// when the system refused or cannot hold the time (before 1601 on Windows).
bool set_file_utc_time(File f, std::int64_t seconds, std::uint32_t nanoseconds);

// Applies a DOS attribute word (0x01 read-only, 0x02 hidden, 0x04 system, 0x20 archive) to a
// closed file (not through a link). On POSIX only read-only has a meaning: it clears every
// write permission.
bool set_file_attributes(const char* path, std::uint16_t attributes);

// Makes `path` the current directory. False when the system refused. On Windows a folder the
// system refuses for its length alone (MAX_PATH units or more, where long paths are not
// enabled) becomes this layer's own current folder: the relative paths it is given are then
// resolved against that folder, and current_directory names it, until the next change.
[[nodiscard]] bool set_current_directory(const char* path);

// The current directory in UTF-8 into out (NUL-terminated). False when it does not fit.
[[nodiscard]] bool current_directory(char* out, std::size_t out_size);

// Memory for the engine's buffers and the decoders' tables, through the fault-injection counter.
[[nodiscard]] void* take_memory(std::size_t n);
void release_memory(void* p);
// Blocks taken and not yet released, so that a test can see that nothing leaked.
[[nodiscard]] long memory_blocks_held();

// ---- fault injection (tests only) ----------------------------------------------------------
namespace fault {

// The nth write from now (1 = the next one) writes only `written` bytes (0 or more; a value of
// -1 makes it fail outright). Later writes work again.
void fail_nth_write(int n, long written = 0);
// The disk takes `bytes` more: the write that would go past them writes what fits and falls
// short, as a full disk does; later writes work again. Unlike fail_nth_write it does not depend
// on how the bytes are divided into writes.
void fill_disk_after(long bytes);
// The nth open_read or create_file from now fails.
void fail_nth_open(int n);
// The nth take_memory from now returns null.
void fail_nth_allocation(int n);
// Single operations of other units that tests can make fail once: the formatter's scratch
// file (created, opened a second time) and its macro store (a write position, a seek).
enum class Point { scratch_create, scratch_reopen, store_position, store_seek, count_ };
void fail_next(Point p);
// True, once, when a failure is planned at p; the unit that owns the operation asks.
[[nodiscard]] bool take(Point p);
// True while a planned allocation fault has not happened yet.
[[nodiscard]] bool allocation_fault_pending();
// While one lives, the operations of its thread are no points of the plan: they neither count
// nor fail. Threads that decode members ahead of a run hold one, so that the operation of the
// run a plan meets does not depend on how many of them there are (and they never touch the plan,
// which belongs to the thread that made it).
class Exemption {
public:
    Exemption();
    ~Exemption();
    Exemption(const Exemption&) = delete;
    Exemption& operator=(const Exemption&) = delete;
};
// While on, set_current_directory meets a system that takes no current folder of MAX_PATH
// units or more, as Windows is where long paths are not enabled (Windows only).
void refuse_long_current_directory(bool on);
// Removes every planned fault.
void clear();

}  // namespace fault

}  // namespace platform
