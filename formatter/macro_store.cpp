#include "formatter/macro_store.h"

#include <cstdio>
#include <cstring>

#include "formatter/driver.h"
#include "formatter/requests.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <fcntl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace formatter {

const char* const MACRO_STORE_NAME = "ZORORIZE.TMP";
std::int16_t macro_depth = 0;

namespace {

constexpr std::size_t kWriteBufferSize = 4096;
constexpr std::size_t kReadBufferSize = 8192;

struct MacroEntry {
    char name[3];         // one or two characters; empty: replaced by a later definition
    std::int32_t offset;  // where the body begins in the store
};

// The store is one file written through macro_writer (kept open from the first definition to
// the end of the run, bytes collected in write_buf) and read through macro_reader. Both may
// be open at once: a definition met during a replay reads the body from the store while it
// appends it to the store's end.
struct MacroState {
    MacroEntry table[MAX_MACROS] = {};
    std::int16_t count = 0;
    std::int32_t saved_offsets[MAX_SAVED_OFFSETS] = {};
    int active[MAX_SAVED_OFFSETS + 1] = {};  // entry replayed at each depth, for messages
    InputStream* saved_input = nullptr;
    int writer_fd = -1;
    std::int64_t written = 0;  // bytes already in the file
    std::size_t write_len = 0;
    MacroFault fault = MacroFault::none;
};
MacroState ms;
unsigned char write_buf[kWriteBufferSize];
unsigned char read_buf[kReadBufferSize];
InputStream macro_reader;

bool take_fault(MacroFault f) {
    if (ms.fault != f) return false;
    ms.fault = MacroFault::none;
    return true;
}

void flush_writer() {
    if (ms.writer_fd < 0 || ms.write_len == 0) return;
    std::size_t done = 0;
    while (done < ms.write_len) {
#ifdef _WIN32
        int n = _write(ms.writer_fd, write_buf + done, static_cast<unsigned>(ms.write_len - done));
#else
        ssize_t n = write(ms.writer_fd, write_buf + done, ms.write_len - done);
#endif
        if (n <= 0) fatal("Telvax: cannot write temp file\n");
        done += static_cast<std::size_t>(n);
    }
    ms.written += static_cast<std::int64_t>(ms.write_len);
    ms.write_len = 0;
}

void close_writer() {
    if (ms.writer_fd < 0) return;
#ifdef _WIN32
    _close(ms.writer_fd);
#else
    close(ms.writer_fd);
#endif
    ms.writer_fd = -1;
}

inline void write_byte(int c) {
    if (ms.write_len >= kWriteBufferSize) flush_writer();
    if (ms.write_len < kWriteBufferSize) write_buf[ms.write_len++] = static_cast<unsigned char>(c);
}

// The reader must see every body written so far.
void before_reader_refill() { flush_writer(); }

// The end of the store while a body is replayed: only a body that never reached its end line
// (the control character was changed) runs into it. Every replay ends and input goes back to
// the file, so the document goes on.
bool reader_at_end() {
    if (macro_depth == 0) return false;
    abandon_replays();
    return true;
}

// Created fresh for each run: a file left behind is removed, and the new one is made only if
// nothing (a symbolic link planted in its place among them) is there, readable by its owner only.
void open_macro_writer() {
    if (ms.writer_fd >= 0) return;
    if (take_fault(MacroFault::open_writer)) fatal("Telvax: cannot open temp file\n");
    std::remove(MACRO_STORE_NAME);
#ifdef _WIN32
    int fd = _open(MACRO_STORE_NAME, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int fd = open(MACRO_STORE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
    if (fd < 0) fatal("Telvax: cannot open temp file\n");
    ms.writer_fd = fd;
    ms.written = 0;
    ms.write_len = 0;
}

void open_macro_reader() {
    if (macro_reader.is_open) return;
    flush_writer();
    if (take_fault(MacroFault::open_reader)) fatal("Telvax: cannot read-open temp file\n");
#ifdef _WIN32
    int fd = _open(MACRO_STORE_NAME, _O_RDONLY | _O_BINARY);
#else
    int fd = open(MACRO_STORE_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ms.writer_fd >= 0) {
        // Only the file written: not one put in its place since.
        struct stat a {}, b {};
        if (fstat(fd, &a) != 0 || fstat(ms.writer_fd, &b) != 0 || a.st_dev != b.st_dev ||
            a.st_ino != b.st_ino) {
            close(fd);
            fd = -1;
        }
    }
#endif
    if (fd < 0) fatal("Telvax: cannot read-open temp file\n");
    macro_reader = InputStream{};
    macro_reader.fd = fd;
    macro_reader.is_open = true;
    macro_reader.owns_fd = true;
    macro_reader.buf = read_buf;
    macro_reader.capacity = kReadBufferSize;
    macro_reader.before_refill = before_reader_refill;
    macro_reader.at_end = reader_at_end;
    std::snprintf(macro_reader.name, sizeof macro_reader.name, "%s", MACRO_STORE_NAME);
}

void seek_reader(std::int32_t offset, int entry) {
    flush_writer();
    if (take_fault(MacroFault::seek_body) || !stream_seek(macro_reader, offset))
        fatal("Telvax: error seeking macro %s\n", entry >= 0 ? ms.table[entry].name : "");
}

// Copies one body line to the store; true when the body is complete. A body always ends with
// an end line in the store: one that the input did not end is closed with "..", so its replay
// cannot run on into whatever follows it in the file.
bool copy_macro_line() {
    if (current_char == END_OF_INPUT) {
        write_byte('.');
        write_byte('.');
        write_byte('\n');
        return true;
    }
    int n = 0;
    bool first_is_period = false;
    bool end_line = false;
    for (;;) {
        int c = next_char();
        if (c == END_OF_INPUT) {
            if (n > 0) write_byte('\n');
            if (!end_line) {
                write_byte('.');
                write_byte('.');
                write_byte('\n');
            }
            return true;
        }
        write_byte(c);
        if (c == '\n') return end_line;
        if (n == 0) first_is_period = c == '.';
        if (n == 1) end_line = first_is_period && c == '.';
        ++n;
    }
}

}  // namespace

void define_macro() {
    if (at_line_end()) return;
    const bool in_replay = macro_depth > 0;
    const std::int16_t depth_at_start = macro_depth;
    open_macro_writer();
    char name[3] = {static_cast<char>(next_char()), 0, 0};
    int c2 = next_char();
    if (c2 != '\n' && c2 != END_OF_INPUT && c2 != ' ' && c2 != '\t') name[1] = static_cast<char>(c2);
    int old = find_macro(name);
    if (old >= 0) ms.table[old].name[0] = '\0';
    if (ms.count >= MAX_MACROS) fatal("Telvax: too many macro definitions (at most %d)\n", MAX_MACROS);
    std::int64_t position = -1;
    if (!take_fault(MacroFault::writer_position)) {
#ifdef _WIN32
        std::int64_t at = _lseeki64(ms.writer_fd, 0, SEEK_CUR);
#else
        std::int64_t at = lseek(ms.writer_fd, 0, SEEK_CUR);
#endif
        if (at >= 0) position = at + static_cast<std::int64_t>(ms.write_len);
    }
    if (position < 0 || position > INT32_MAX) fatal("Telvax: positioning error in zororize\n");
    MacroEntry& e = ms.table[ms.count++];
    std::memcpy(e.name, name, sizeof name);
    e.offset = static_cast<std::int32_t>(position);
    skip_rest_of_line();
    while (!copy_macro_line()) {
    }
    // Met during a replay, the definition took its body from the body being replayed, up to
    // and including that body's end line: the replayed body has ended with it.
    if (in_replay && macro_depth == depth_at_start) end_macro();
}

int find_macro(const char* name) {
    for (int i = 0; i < ms.count; ++i)
        if (ms.table[i].name[0] != '\0' && std::strcmp(ms.table[i].name, name) == 0) return i;
    return -1;
}

void invoke_macro(int entry) {
    skip_rest_of_line();
    if (macro_depth > 0) {
        if (macro_depth > MAX_SAVED_OFFSETS)
            fatal("Telvax: macro %s called more than %d deep\n", ms.table[entry].name,
                  MAX_SAVED_OFFSETS + 1);
        ms.saved_offsets[macro_depth - 1] = static_cast<std::int32_t>(stream_tell(macro_reader));
    } else {
        open_macro_reader();
        ms.saved_input = input_stream;
        input_stream = &macro_reader;
    }
    ms.active[macro_depth] = entry;
    ++macro_depth;
    seek_reader(ms.table[entry].offset, entry);
    // The calling line has ended, even when it was the last of its file: the body comes next.
    current_char = '\n';
}

void end_macro() {
    --macro_depth;
    if (macro_depth > 0)
        seek_reader(ms.saved_offsets[macro_depth - 1], ms.active[macro_depth - 1]);
    else
        input_stream = ms.saved_input;
    current_char = '\n';
}

void abandon_replays() {
    if (macro_depth == 0) return;
    macro_depth = 0;
    input_stream = ms.saved_input;
}

void macro_store_finish() {
    flush_writer();
    stream_close(macro_reader);
    close_writer();
    std::remove(MACRO_STORE_NAME);
}

void macro_store_keep() {
    if (ms.writer_fd < 0 || ms.write_len == 0) return;
#ifdef _WIN32
    int n = _write(ms.writer_fd, write_buf, static_cast<unsigned>(ms.write_len));
#else
    ssize_t n = write(ms.writer_fd, write_buf, ms.write_len);
#endif
    (void)n;  // the run is ending through a message already
    ms.write_len = 0;
}

void macro_store_reset() {
    // A run that ended through a message may have left its streams open.
    stream_close(macro_reader);
    close_writer();
    MacroFault keep = ms.fault;
    ms = MacroState{};
    ms.writer_fd = -1;
    ms.fault = keep;
    macro_reader = InputStream{};
    macro_depth = 0;
}

void inject_macro_fault(MacroFault fault) { ms.fault = fault; }

}  // namespace formatter
