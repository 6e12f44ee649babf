// File services over POSIX or Win32; see files.h.
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace platform {

namespace {

// Countdowns of the planned faults: 0 means none planned; 1 means the next call fails.
struct FaultPlan {
    int write_countdown = 0;
    long short_write = 0;
    int open_countdown = 0;
    int allocation_countdown = 0;
};
FaultPlan plan;

bool fault_due(int& countdown) {
    if (countdown <= 0) return false;
    return --countdown == 0;
}

// A DOS date and time split into calendar fields; false when a field is out of range (the
// check DosDateTimeToFileTime makes, done here too so both systems agree).
struct DosStamp {
    int year, month, day, hour, minute, second;
};
bool split_dos_stamp(std::uint16_t dos_date, std::uint16_t dos_time, DosStamp& s) {
    s.year = 1980 + (dos_date >> 9);
    s.month = (dos_date >> 5) & 0x0F;
    s.day = dos_date & 0x1F;
    s.hour = dos_time >> 11;
    s.minute = (dos_time >> 5) & 0x3F;
    s.second = (dos_time & 0x1F) * 2;
    return s.month >= 1 && s.month <= 12 && s.day >= 1 && s.hour <= 23 && s.minute <= 59 &&
           s.second <= 59;
}

}  // namespace

namespace fault {
void fail_nth_write(int n, long written) {
    plan.write_countdown = n;
    plan.short_write = written;
}
void fail_nth_open(int n) { plan.open_countdown = n; }
void fail_nth_allocation(int n) { plan.allocation_countdown = n; }
void clear() { plan = {}; }
}  // namespace fault

bool oem_path_to_native(const char* path, char* out, std::size_t out_size) {
    std::size_t n = std::strlen(path);
    if (n >= out_size) return false;
#ifdef _WIN32
    OemToCharBuffA(path, out, DWORD(n));
    out[n] = '\0';
#else
    std::memcpy(out, path, n + 1);
#endif
    return true;
}

void* take_memory(std::size_t n) {
    if (fault_due(plan.allocation_countdown)) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}

void release_memory(void* p) { std::free(p); }

#ifdef _WIN32

namespace {
HANDLE as_handle(File f) { return reinterpret_cast<HANDLE>(f); }
File as_file(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<File>(h); }
}  // namespace

bool file_status(const char* path, FileStatus& out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    out.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

File open_read(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    return as_file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

File create_file(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    return as_file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

long read_file(File f, void* dest, std::size_t n) {
    DWORD got = 0;
    if (!ReadFile(as_handle(f), dest, DWORD(n), &got, nullptr)) return -1;
    return long(got);
}

std::int64_t seek_file(File f, std::int64_t offset) {
    LARGE_INTEGER to, now;
    to.QuadPart = offset;
    if (offset < 0 || !SetFilePointerEx(as_handle(f), to, &now, FILE_BEGIN)) return -1;
    return now.QuadPart;
}

long write_file(File f, const void* src, std::size_t n) {
    if (fault_due(plan.write_countdown)) {
        if (plan.short_write < 0) return -1;
        std::size_t part = std::size_t(plan.short_write) < n ? std::size_t(plan.short_write) : n;
        DWORD put = 0;
        if (part > 0 && !WriteFile(as_handle(f), src, DWORD(part), &put, nullptr)) return -1;
        return long(put);
    }
    DWORD put = 0;
    if (!WriteFile(as_handle(f), src, DWORD(n), &put, nullptr)) return -1;
    return long(put);
}

bool close_file(File f) { return CloseHandle(as_handle(f)) != 0; }

bool make_directory(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

bool set_file_dos_time(File f, std::uint16_t dos_date, std::uint16_t dos_time) {
    DosStamp s;
    if (!split_dos_stamp(dos_date, dos_time, s)) return false;
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(dos_date, dos_time, &local)) return false;
    if (!LocalFileTimeToFileTime(&local, &utc)) return false;
    return SetFileTime(as_handle(f), nullptr, nullptr, &utc) != 0;
}

bool set_file_utc_time(File f, std::int64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
    if (nanoseconds > 999999999u || seconds < -kSecondsFrom1601To1970 ||
        seconds > (INT64_MAX / 10000000) - kSecondsFrom1601To1970)
        return false;
    std::uint64_t ticks = std::uint64_t(seconds + kSecondsFrom1601To1970) * 10000000u + nanoseconds / 100;
    FILETIME utc;
    utc.dwLowDateTime = DWORD(ticks);
    utc.dwHighDateTime = DWORD(ticks >> 32);
    return SetFileTime(as_handle(f), nullptr, &utc, &utc) != 0;
}

bool is_same_file(File f, const char* path) {
    HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(as_handle(f), &a) && GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool set_file_attributes(const char* path, std::uint16_t attributes) {
    // Only read-only, hidden, system and archive can be set on a file; the directory and
    // volume bits of an archive's word would make the call fail.
    DWORD word = attributes & 0x27;
    return SetFileAttributesA(path, word == 0 ? FILE_ATTRIBUTE_NORMAL : word) != 0;
}

#else  // POSIX

bool file_status(const char* path, FileStatus& out) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    out.is_directory = S_ISDIR(st.st_mode);
    out.size = S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
    return true;
}

File open_read(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come; reads
    // block as usual afterwards (a pipe without a writer then reads as empty).
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return kNoFile;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return File(fd);
}

File create_file(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? kNoFile : File(fd);
}

long read_file(File f, void* dest, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        ssize_t got = ::read(int(f), static_cast<char*>(dest) + total, n - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            return total > 0 ? long(total) : -1;
        }
        if (got == 0) break;
        total += std::size_t(got);
    }
    return long(total);
}

std::int64_t seek_file(File f, std::int64_t offset) {
    if (offset < 0) return -1;
    off_t at = ::lseek(int(f), off_t(offset), SEEK_SET);
    return at < 0 ? -1 : std::int64_t(at);
}

namespace {
long write_all(int fd, const void* src, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        ssize_t put = ::write(fd, static_cast<const char*>(src) + total, n - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            return total > 0 ? long(total) : -1;
        }
        if (put == 0) break;
        total += std::size_t(put);
    }
    return long(total);
}
}  // namespace

long write_file(File f, const void* src, std::size_t n) {
    if (fault_due(plan.write_countdown)) {
        if (plan.short_write < 0) return -1;
        std::size_t part = std::size_t(plan.short_write) < n ? std::size_t(plan.short_write) : n;
        return part > 0 ? write_all(int(f), src, part) : 0;
    }
    return write_all(int(f), src, n);
}

bool close_file(File f) { return ::close(int(f)) == 0; }

bool make_directory(const char* path) { return ::mkdir(path, 0777) == 0; }

bool set_file_dos_time(File f, std::uint16_t dos_date, std::uint16_t dos_time) {
    DosStamp s;
    if (!split_dos_stamp(dos_date, dos_time, s)) return false;
    std::tm tm{};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    tm.tm_isdst = -1;  // the stamp is local time; let the zone rules decide on summer time
    std::time_t when = std::mktime(&tm);
    if (when == std::time_t(-1)) return false;
    struct timespec times[2];
    times[0].tv_sec = when;  // access time too: a fresh file's access time means nothing
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(int(f), times) == 0;
}

bool set_file_utc_time(File f, std::int64_t seconds, std::uint32_t nanoseconds) {
    if (nanoseconds > 999999999u) return false;
    struct timespec times[2];
    times[0].tv_sec = std::time_t(seconds);
    if (std::int64_t(times[0].tv_sec) != seconds) return false;  // a 32-bit time_t
    times[0].tv_nsec = long(nanoseconds);
    times[1] = times[0];
    return ::futimens(int(f), times) == 0;
}

bool is_same_file(File f, const char* path) {
    struct stat open_one, named;
    if (::fstat(int(f), &open_one) != 0 || ::stat(path, &named) != 0) return false;
    return open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

bool set_file_attributes(const char* path, std::uint16_t attributes) {
    if ((attributes & 0x01) == 0) return true;
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    return ::chmod(path, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
}

#endif

}  // namespace platform
