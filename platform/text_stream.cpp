// The formatter's streams over POSIX or the Windows C run-time; see text_stream.h.
#include "platform/text_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

// Large pieces are handed to the system in slices it takes in one call.
constexpr std::size_t kMaxSlice = std::size_t(1) << 30;

// Loops because the system may take fewer bytes than it is offered. If every slice is taken whole,
// 2.5 GiB goes out as 1, 1 and 0.5 GiB. With n = 0 it succeeds without a system call. When it
// returns false, part of the data may already have gone out.
bool write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const std::size_t slice = n < kMaxSlice ? n : kMaxSlice;
#ifdef _WIN32
        int wrote = _write(fd, data, static_cast<unsigned>(slice));
#else
        ssize_t wrote = write(fd, data, slice);
        if (wrote < 0 && errno == EINTR) continue;
#endif
        // n is above zero here, so a count of 0 means no progress; taking it as a failure keeps
        // the loop from spinning forever.
        if (wrote <= 0) return false;
        data += wrote;
        n -= static_cast<std::size_t>(wrote);
    }
    return true;
}

#ifndef _WIN32
const char* temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, as it would otherwise put the scratch file in the root
    // directory. The pointer belongs to the environment or is a literal, so it is not freed.
    return dir && *dir ? dir : "/tmp";
}
#endif

}  // namespace

#ifdef _WIN32

TextHandle open_text_input(const char* name) {
    int fd = _open(name, _O_RDONLY | _O_BINARY);
    struct _stat64 info {};
    if (fd >= 0 && (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFDIR))) {
        _close(fd);
        fd = kNoText;
    }
    return fd < 0 ? kNoText : fd;
}

TextHandle standard_input() {
    _setmode(0, _O_BINARY);
    return 0;
}

long read_text(TextHandle h, void* dest, std::size_t n) {
    return _read(h, dest, static_cast<unsigned>(n < kMaxSlice ? n : kMaxSlice));
}

long read_text_at(TextHandle h, std::int64_t offset, void* dest, std::size_t n) {
    // Duplicated descriptors share one file position, so each access seeks first and does not rely
    // on where the last one ended.
    if (_lseeki64(h, offset, SEEK_SET) < 0) return -1;
    return read_text(h, dest, n);
}

bool write_text_at(TextHandle h, std::int64_t offset, const void* src, std::size_t n) {
    if (_lseeki64(h, offset, SEEK_SET) < 0) return false;
    return write_all(h, static_cast<const char*>(src), n);
}

void close_text(TextHandle h) {
    if (h >= 0) _close(h);
}

TextHandle open_scratch_file() {
    if (fault::take(fault::Point::scratch_create)) return kNoText;
    wchar_t dir[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    // A result above MAX_PATH is the length the call would have needed; dir then holds no usable
    // path.
    if (length == 0 || length > MAX_PATH) return kNoText;
    // A name of our own, made once with CREATE_NEW: a file already there is never opened.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t path[MAX_PATH + 40];
        // The multiplier is odd, so successive counter values give different products modulo 2^32,
        // and two calls in the same tick get different names. The process id in the name separates
        // processes.
        const unsigned tag = static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(InterlockedIncrement(&counter) * 2654435761u);
        _snwprintf(path, sizeof path / sizeof path[0], L"%lsTLV%08lX%08X.TMP", dir, GetCurrentProcessId(), tag);
        // _snwprintf writes no terminator when the text fills the buffer.
        path[sizeof path / sizeof path[0] - 1] = L'\0';
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // Only a name already in use is worth another try with a new tag; other errors end the
            // search.
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return kNoText;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        // On success the descriptor owns the handle and _close releases both. On failure the
        // handle is still ours, and closing it also deletes the file.
        if (fd < 0) CloseHandle(file);
        return fd < 0 ? kNoText : fd;
    }
    return kNoText;
}

TextHandle reopen_scratch_file(TextHandle h) {
    if (fault::take(fault::Point::scratch_reopen)) return kNoText;
    int fd = _dup(h);
    return fd < 0 ? kNoText : fd;
}

void set_standard_output_binary() { _setmode(1, _O_BINARY); }

bool write_standard_output(const char* data, std::size_t n) { return write_all(1, data, n); }

void write_standard_error(const char* data, std::size_t n) {
    std::fflush(stderr);
    (void)write_all(2, data, n);
}

#else

TextHandle open_text_input(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // On POSIX a directory opens read-only without error and fails only when read, so it is turned
    // away here. Asking the descriptor rather than the name checks the very file that was opened.
    if (fd >= 0 && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
        close(fd);
        fd = kNoText;
    }
    return fd < 0 ? kNoText : fd;
}

TextHandle standard_input() { return 0; }

long read_text(TextHandle h, void* dest, std::size_t n) {
    for (;;) {
        ssize_t got = read(h, dest, n < kMaxSlice ? n : kMaxSlice);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

long read_text_at(TextHandle h, std::int64_t offset, void* dest, std::size_t n) {
    for (;;) {
        // pread leaves the file position alone, so duplicated handles, which share it, do not move
        // each other.
        ssize_t got = pread(h, dest, n < kMaxSlice ? n : kMaxSlice, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

// Like write_all, but the offset must advance with the pointer: if 4 of 10 bytes at offset 100 are
// taken, the other 6 go to 104.
bool write_text_at(TextHandle h, std::int64_t offset, const void* src, std::size_t n) {
    const char* p = static_cast<const char*>(src);
    while (n > 0) {
        ssize_t wrote = pwrite(h, p, n < kMaxSlice ? n : kMaxSlice, static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        p += wrote;
        offset += wrote;
        n -= static_cast<std::size_t>(wrote);
    }
    return true;
}

void close_text(TextHandle h) {
    if (h >= 0) close(h);
}

TextHandle open_scratch_file() {
    if (fault::take(fault::Point::scratch_create)) return kNoText;
    const char* dir = temporary_directory();
    int fd = -1;
#ifdef O_TMPFILE
    // O_EXCL: the file can never be given a name later either.
    fd = open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // File systems without O_TMPFILE: a fresh name, removed before anything is written, so
    // the file lives only as long as the handle.
    char path[4096];
    // snprintf returns the full length it needed without the NUL, so a result equal to the buffer
    // size already means a cut path, one without the X's that mkstemp needs.
    if (std::snprintf(path, sizeof path, "%s/telvax-XXXXXX", dir) >= static_cast<int>(sizeof path)) return kNoText;
    fd = mkstemp(path);
    if (fd < 0) return kNoText;
    // A file that keeps its name would outlive the run, so the handle is given up.
    if (unlink(path) != 0) {
        close(fd);
        return kNoText;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

TextHandle reopen_scratch_file(TextHandle h) {
    if (fault::take(fault::Point::scratch_reopen)) return kNoText;
    // A plain dup would clear close-on-exec, and child programs would inherit the scratch file.
    int fd = fcntl(h, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kNoText : fd;
}

void set_standard_output_binary() {}

bool write_standard_output(const char* data, std::size_t n) { return write_all(1, data, n); }

void write_standard_error(const char* data, std::size_t n) {
    std::fflush(stderr);
    (void)write_all(2, data, n);
}

#endif

}  // namespace platform
