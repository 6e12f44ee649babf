// File services over POSIX or Win32; see files.h.
#include "platform/files.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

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
    long disk_room = -1;  // bytes the disk still takes; -1: no limit planned
    int open_countdown = 0;
    int allocation_countdown = 0;
    bool point_due[static_cast<int>(fault::Point::count_)] = {};
    bool short_current_directory = false;  // the system takes no long current folder
};
FaultPlan plan;
thread_local int exemptions = 0;  // Exemption objects alive on this thread

bool fault_due(int& countdown) {
    if (exemptions > 0 || countdown <= 0) return false;
    return --countdown == 0;
}

// How many bytes of an n-byte write the planned faults let through: n when none is due, fewer
// for a short write, -1 for a write that fails outright.
long planned_write(std::size_t n) {
    if (exemptions > 0) return long(n);
    if (fault_due(plan.write_countdown)) {
        if (plan.short_write < 0) return -1;
        return std::size_t(plan.short_write) < n ? plan.short_write : long(n);
    }
    if (plan.disk_room >= 0) {
        if (n <= std::size_t(plan.disk_room)) {
            plan.disk_room -= long(n);
            return long(n);
        }
        long fits = plan.disk_room;
        plan.disk_room = -1;
        return fits;
    }
    return long(n);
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
void fill_disk_after(long bytes) { plan.disk_room = bytes; }
void fail_nth_open(int n) { plan.open_countdown = n; }
void fail_nth_allocation(int n) { plan.allocation_countdown = n; }
void fail_next(Point p) { plan.point_due[static_cast<int>(p)] = true; }
bool take(Point p) {
    bool& due = plan.point_due[static_cast<int>(p)];
    const bool was = due;
    due = false;
    return was;
}
bool allocation_fault_pending() { return plan.allocation_countdown > 0; }
Exemption::Exemption() { ++exemptions; }
Exemption::~Exemption() { --exemptions; }
void refuse_long_current_directory(bool on) { plan.short_current_directory = on; }
void clear() { plan = {}; }
}  // namespace fault

namespace {
// Runs on several threads may take and release memory at once.
std::atomic<long> blocks_held{0};
}  // namespace

void* take_memory(std::size_t n) {
    if (fault_due(plan.allocation_countdown)) return nullptr;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p != nullptr) blocks_held.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void release_memory(void* p) {
    if (p == nullptr) return;
    blocks_held.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

long memory_blocks_held() { return blocks_held.load(std::memory_order_relaxed); }

#ifdef _WIN32

namespace {

HANDLE as_handle(File f) { return reinterpret_cast<HANDLE>(f); }
File as_file(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<File>(h); }

// The code page of the paths handed to this layer.
constexpr UINT kPathCodePage = CP_UTF8;

// A path in the UTF-16 form the wide API takes; empty when it cannot be converted. A byte that
// is no valid UTF-8 becomes U+FFFD, which no file system takes for a separator or a drive.
std::wstring wide(const char* path) {
    int n = MultiByteToWideChar(kPathCodePage, 0, path, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(std::size_t(n), L'\0');
    if (MultiByteToWideChar(kPathCodePage, 0, path, -1, w.data(), n) != n) return {};
    w.resize(std::size_t(n - 1));
    return w;
}

bool is_separator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

bool starts_with(const std::wstring& p, const wchar_t* prefix) { return p.rfind(prefix, 0) == 0; }

// The wide API takes a path of MAX_PATH units or more (a folder: 248) only in the extended form,
// "\\?\C:\..." or "\\?\UNC\server\share\...", which the system passes on unchanged: absolute,
// backslashes only, no "." or ".." components. Such a path is made absolute and put in that form
// here; a shorter one goes to the system as it is, to be read the way it always was.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// A current folder the system refuses for its length (SetCurrentDirectory takes fewer than
// MAX_PATH units where long paths are not enabled) is kept here instead, and the relative paths
// this layer is given are resolved against it: members extracted beside an archive deep in a
// project folder land beside it. Empty while the system's own current folder holds.
std::mutex long_directory_lock;
std::wstring long_directory;  // absolute, without the extended prefix

std::wstring current_long_directory() {
    std::lock_guard<std::mutex> hold(long_directory_lock);
    return long_directory;
}

void set_long_directory(std::wstring folder) {
    std::lock_guard<std::mutex> hold(long_directory_lock);
    long_directory = std::move(folder);
}

std::size_t root_length(const std::wstring& p);

// The absolute form of a path, against the kept long folder when there is one.
std::wstring full_path_of(const std::wstring& w) {
    std::wstring in = w;
    const std::wstring base = current_long_directory();
    if (!base.empty() && root_length(w) == 0)
        in = base + (is_separator(base.back()) ? L"" : L"\\") + w;
    DWORD n = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(in.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    return full;
}

std::wstring system_path(const char* path) {
    std::wstring w = wide(path);
    if (w.empty() || starts_with(w, L"\\\\?\\")) return w;
    if (!current_long_directory().empty() && root_length(w) == 0) {
        std::wstring full = full_path_of(w);
        if (full.empty()) return w;
        if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
        return L"\\\\?\\" + full;
    }
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return w;
    full.resize(n);
    if (full.size() < kShortPathLimit) return w;
    // A device path ("\\.\...") takes no extended form; the name mapping never gives one.
    if (starts_with(full, L"\\\\.\\") || starts_with(full, L"\\\\?\\")) return full;
    if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Length of the part of a path that names where it starts: "C:\", "C:", "\\server\share\", "\",
// the extended forms "\\?\C:\" and "\\?\UNC\server\share\", or nothing for a path relative to
// the current directory.
std::size_t root_length(const std::wstring& p) {
    if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        const int parts = starts_with(p, L"\\\\?\\UNC\\") ? 4 : 2;
        std::size_t i = 2;
        for (int part = 0; part < parts && i < p.size(); ++part) {
            while (i < p.size() && !is_separator(p[i])) ++i;
            if (i < p.size()) ++i;
        }
        return i;
    }
    if (p.size() >= 2 && p[1] == L':') return p.size() >= 3 && is_separator(p[2]) ? 3 : 2;
    return !p.empty() && is_separator(p[0]) ? 1 : 0;
}

// The folders on the way to a path's last component, each held open while the file is made.
// They are opened as themselves (never through a reparse point) and without FILE_SHARE_DELETE, so
// none of them can be renamed away or swapped for a link until they are let go: what was checked
// stays what is used, the nearest Win32 comes to walking with no-follow handles.
struct HeldFolders {
    std::vector<HANDLE> handles;
    HeldFolders() = default;
    HeldFolders(HeldFolders&& other) noexcept : handles(std::move(other.handles)) { other.handles.clear(); }
    HeldFolders& operator=(HeldFolders&& other) noexcept {
        release();
        handles = std::move(other.handles);
        other.handles.clear();
        return *this;
    }
    ~HeldFolders() { release(); }
    void release() {
        for (HANDLE h : handles) CloseHandle(h);
        handles.clear();
    }
};

bool is_plain(HANDLE h, bool want_directory) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == want_directory;
}

// Holds every folder of `path` but the last component and splits it off: `full` is the whole
// path, `folder` the part up to and with the last separator. False when a folder is missing,
// is no folder, or is a reparse point, or when the last component is empty, "." or "..".
bool hold_folders(const char* path, HeldFolders& held, std::wstring& full, std::wstring& folder) {
    std::wstring p = system_path(path);
    if (p.empty()) return false;
    while (p.size() > root_length(p) && is_separator(p.back())) p.pop_back();
    std::size_t at = root_length(p);
    std::wstring built = p.substr(0, at);
    for (;;) {
        std::size_t end = at;
        while (end < p.size() && !is_separator(p[end])) ++end;
        std::wstring component = p.substr(at, end - at);
        std::size_t next = end;
        while (next < p.size() && is_separator(p[next])) ++next;
        if (next >= p.size()) {
            if (component.empty() || component == L"." || component == L"..") return false;
            folder = built;
            full = built + component;
            return true;
        }
        built += component;
        HANDLE h = CreateFileW(built.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        held.handles.push_back(h);
        if (!is_plain(h, true)) return false;
        built += L'\\';
        at = next;
    }
}

// What close_file and discard_file must still do for a file made by create_file.
struct PendingOutput {
    HANDLE handle;
    std::wstring name;       // the file's own name
    std::wstring temporary;  // empty: the file was new and has its own name already
    HeldFolders held;
};
std::mutex pending_lock;
std::vector<PendingOutput> pending;

bool take_pending(HANDLE h, PendingOutput& out) {
    std::lock_guard<std::mutex> hold(pending_lock);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].handle != h) continue;
        out = std::move(pending[i]);
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

HANDLE create_new(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

bool file_status(const char* path, FileStatus& out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::wstring w = system_path(path);
    if (w.empty() || !GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return false;
    out.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

File open_read(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    std::wstring w = system_path(path);
    if (w.empty()) return kNoFile;
    return as_file(CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

File create_file(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    PendingOutput out{INVALID_HANDLE_VALUE, {}, {}, {}};
    std::wstring folder;
    if (!hold_folders(path, out.held, out.name, folder)) return kNoFile;
    // CREATE_NEW refuses an existing name of any kind, a reparse point included.
    out.handle = create_new(out.name);
    if (out.handle == INVALID_HANDLE_VALUE) {
        DWORD why = GetLastError();
        if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) return kNoFile;
        // Only a plain file that could be opened for writing is replaced (a read-only one could
        // not be truncated either).
        HANDLE probe = CreateFileW(out.name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return kNoFile;
        bool plain = is_plain(probe, false) && GetFileType(probe) == FILE_TYPE_DISK;
        CloseHandle(probe);
        if (!plain) return kNoFile;
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 100 && out.handle == INVALID_HANDLE_VALUE; ++attempt) {
            wchar_t text[64];
            swprintf(text, 64, L".vespunar-%lu-%u.tmp", GetCurrentProcessId(), serial.fetch_add(1) + GetTickCount());
            out.temporary = folder + text;
            out.handle = create_new(out.temporary);
            if (out.handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
        }
        if (out.handle == INVALID_HANDLE_VALUE) return kNoFile;
    }
    HANDLE h = out.handle;
    std::lock_guard<std::mutex> hold(pending_lock);
    pending.push_back(std::move(out));
    return as_file(h);
}

bool is_replacing(File f) {
    std::lock_guard<std::mutex> hold(pending_lock);
    for (const PendingOutput& p : pending)
        if (p.handle == as_handle(f)) return !p.temporary.empty();
    return false;
}

bool discard_file(File f) {
    PendingOutput out;
    if (!take_pending(as_handle(f), out)) {
        CloseHandle(as_handle(f));  // not made by create_file: nothing of ours to remove
        return false;
    }
    CloseHandle(out.handle);
    return DeleteFileW((out.temporary.empty() ? out.name : out.temporary).c_str()) != 0;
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
    long allowed = planned_write(n);
    if (allowed < 0) return -1;
    if (std::size_t(allowed) < n) {
        DWORD put = 0;
        if (allowed > 0 && !WriteFile(as_handle(f), src, DWORD(allowed), &put, nullptr)) return -1;
        return long(put);
    }
    DWORD put = 0;
    if (!WriteFile(as_handle(f), src, DWORD(n), &put, nullptr)) return -1;
    return long(put);
}

bool close_file(File f) {
    PendingOutput out;
    if (!take_pending(as_handle(f), out)) return CloseHandle(as_handle(f)) != 0;
    bool ok = CloseHandle(out.handle) != 0;
    if (!out.temporary.empty()) {
        // Replacing the name never follows a reparse point put there meanwhile: the link itself
        // is what gets replaced. A failure leaves the old file whole.
        ok = ok && MoveFileExW(out.temporary.c_str(), out.name.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!ok) DeleteFileW(out.temporary.c_str());
    }
    return ok;
}

bool make_directory(const char* path) {
    HeldFolders held;
    std::wstring full, folder;
    return hold_folders(path, held, full, folder) && CreateDirectoryW(full.c_str(), nullptr) != 0;
}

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
    std::wstring w = system_path(path);
    if (w.empty()) return false;
    HANDLE other = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(as_handle(f), &a) && GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool set_current_directory(const char* path) {
    std::wstring w = wide(path);
    // A bare drive ("C:") would name whatever folder happens to be current on that drive.
    if (w.size() == 2 && w[1] == L':') w += L'\\';
    if (w.empty()) return false;
    const std::wstring full = full_path_of(w);
    if (full.empty()) return false;
    const bool long_folder = full.size() >= MAX_PATH - 1;
    if (!(long_folder && plan.short_current_directory) && SetCurrentDirectoryW(full.c_str())) {
        set_long_directory({});
        return true;
    }
    // Refused: kept here when it is its length the system refuses, and the folder is there.
    if (!long_folder) return false;
    std::wstring extended = starts_with(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
    const DWORD attributes = GetFileAttributesW(extended.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    set_long_directory(full);
    return true;
}

bool current_directory(char* out, std::size_t out_size) {
    std::wstring w = current_long_directory();
    DWORD n = DWORD(w.size());
    if (w.empty()) {
        n = GetCurrentDirectoryW(0, nullptr);
        if (n == 0) return false;
        w.assign(n, L'\0');
        n = GetCurrentDirectoryW(n, w.data());
        if (n == 0 || n >= w.size()) return false;
    }
    int m = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(n), out, int(out_size) - 1, nullptr, nullptr);
    if (m <= 0 || std::size_t(m) >= out_size) return false;
    out[m] = '\0';
    return true;
}

bool set_file_attributes(const char* path, std::uint16_t attributes) {
    HeldFolders held;
    std::wstring full, folder;
    if (!hold_folders(path, held, full, folder)) return false;
    DWORD now = GetFileAttributesW(full.c_str());
    if (now == INVALID_FILE_ATTRIBUTES || (now & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) return false;
    // Only read-only, hidden, system and archive can be set on a file; the directory and
    // volume bits of an archive's word would make the call fail.
    DWORD word = attributes & 0x27;
    return SetFileAttributesW(full.c_str(), word == 0 ? FILE_ATTRIBUTE_NORMAL : word) != 0;
}

#else  // POSIX

namespace {
int open_parent(const char* path, std::string& leaf);

// stat() of a path of any length: the system takes PATH_MAX bytes in one call, and a member's
// path may be longer (its folders one by one are not), so a longer one is walked a folder at a
// time. Anything else stat() refuses stays refused.
bool stat_any_length(const char* path, struct stat& st) {
    if (::stat(path, &st) == 0) return true;
    if (errno != ENAMETOOLONG) return false;
    std::string leaf;
    int dir = open_parent(path, leaf);
    if (dir < 0) return false;
    bool ok = ::fstatat(dir, leaf.c_str(), &st, 0) == 0;
    ::close(dir);
    return ok;
}
}  // namespace

bool file_status(const char* path, FileStatus& out) {
    struct stat st;
    if (!stat_any_length(path, st)) return false;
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

namespace {

#ifdef O_PATH
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// Opens the directory that holds the last component of `path`, one component at a time and
// never through a link, so that what is checked is what is used. The last component goes to
// `leaf` (a trailing separator is ignored). Returns the directory's descriptor, or -1.
int open_parent(const char* path, std::string& leaf) {
    const char* p = path;
    int dir = ::open(*p == '/' ? "/" : ".", kWalkFlags);
    while (*p == '/') ++p;
    while (dir >= 0) {
        const char* end = p;
        while (*end != '\0' && *end != '/') ++end;
        std::string component(p, end);
        p = end;
        while (*p == '/') ++p;
        if (*p == '\0') {
            leaf = component;
            if (leaf.empty() || leaf == "." || leaf == "..") break;
            return dir;
        }
        int next = ::openat(dir, component.c_str(), kWalkFlags);
        ::close(dir);
        dir = next;
    }
    if (dir >= 0) ::close(dir);
    return -1;
}

// What close_file and discard_file must still do for a file made by create_file: the folder it
// lies in, its name, and the temporary name it is written under while it replaces a file.
struct PendingOutput {
    int fd;
    int dir;
    std::string leaf;
    std::string temporary;  // empty: the file was new and has its own name already
};
std::mutex pending_lock;
std::vector<PendingOutput> pending;

bool take_pending(int fd, PendingOutput& out) {
    std::lock_guard<std::mutex> hold(pending_lock);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].fd != fd) continue;
        out = std::move(pending[i]);
        pending.erase(pending.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

// A name for the replacement while it is written, in the folder of the file it replaces (a
// rename cannot cross file systems). Made with O_EXCL, so it never reuses anything there.
int create_temporary(int dir, std::string& name) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char text[64];
        std::snprintf(text, sizeof text, ".vespunar-%ld-%u.tmp", long(::getpid()),
                      serial.fetch_add(1) + unsigned(std::time(nullptr)));
        int fd = ::openat(dir, text, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            name = text;
            return fd;
        }
    }
    return -1;
}

}  // namespace

File create_file(const char* path) {
    if (fault_due(plan.open_countdown)) return kNoFile;
    PendingOutput out{-1, -1, {}, {}};
    out.dir = open_parent(path, out.leaf);
    if (out.dir < 0) return kNoFile;
    // O_EXCL refuses an existing name of any kind, a dangling link included.
    out.fd = ::openat(out.dir, out.leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out.fd < 0 && errno == EEXIST) {
        struct stat st;
        int probe = -1;
        // Only a regular file that we could have truncated is replaced; the open checks the
        // permission exactly as truncating would have.
        if (::fstatat(out.dir, out.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            probe = ::openat(out.dir, out.leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            out.fd = create_temporary(out.dir, out.temporary);
            // The replacement keeps the permissions of the file it replaces, as truncating did.
            if (out.fd >= 0) (void)::fchmod(out.fd, st.st_mode & 07777);
        }
    }
    if (out.fd < 0) {
        ::close(out.dir);
        return kNoFile;
    }
    int fd = out.fd;
    std::lock_guard<std::mutex> hold(pending_lock);
    pending.push_back(std::move(out));
    return File(fd);
}

bool is_replacing(File f) {
    std::lock_guard<std::mutex> hold(pending_lock);
    for (const PendingOutput& p : pending)
        if (p.fd == int(f)) return !p.temporary.empty();
    return false;
}

bool discard_file(File f) {
    PendingOutput out;
    if (!take_pending(int(f), out)) {
        (void)::close(int(f));  // not made by create_file: nothing of ours to remove
        return false;
    }
    const std::string& name = out.temporary.empty() ? out.leaf : out.temporary;
    // Remove the name only while it is still this file: something put there meanwhile stays.
    struct stat mine, there;
    bool ours = ::fstat(out.fd, &mine) == 0 &&
                ::fstatat(out.dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
    ::close(out.fd);
    bool removed = ours && ::unlinkat(out.dir, name.c_str(), 0) == 0;
    ::close(out.dir);
    return removed;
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
    long allowed = planned_write(n);
    if (allowed < 0) return -1;
    if (std::size_t(allowed) < n) return allowed > 0 ? write_all(int(f), src, std::size_t(allowed)) : 0;
    return write_all(int(f), src, n);
}

bool close_file(File f) {
    PendingOutput out;
    if (!take_pending(int(f), out)) return ::close(int(f)) == 0;
    bool ok = ::close(out.fd) == 0;
    if (!out.temporary.empty()) {
        // The name is swapped in one step: a link put in its place meanwhile is replaced, never
        // followed, and a failure leaves the old file whole.
        ok = ok && ::renameat(out.dir, out.temporary.c_str(), out.dir, out.leaf.c_str()) == 0;
        if (!ok) (void)::unlinkat(out.dir, out.temporary.c_str(), 0);
    }
    ::close(out.dir);
    return ok;
}

bool make_directory(const char* path) {
    std::string leaf;
    int dir = open_parent(path, leaf);
    if (dir < 0) return false;
    bool made = ::mkdirat(dir, leaf.c_str(), 0777) == 0;
    ::close(dir);
    return made;
}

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
    if (::fstat(int(f), &open_one) != 0 || !stat_any_length(path, named)) return false;
    return open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

bool set_current_directory(const char* path) { return ::chdir(path) == 0; }

bool current_directory(char* out, std::size_t out_size) { return ::getcwd(out, out_size) != nullptr; }

bool set_file_attributes(const char* path, std::uint16_t attributes) {
    if ((attributes & 0x01) == 0) return true;
    std::string leaf;
    int dir = open_parent(path, leaf);
    if (dir < 0) return false;
    int fd = ::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              ::fchmod(fd, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0;
    ::close(fd);
    return ok;
}

#endif

}  // namespace platform
