// The buffered byte sources every reader of Telvax uses: an input file, standard input, the
// macro store, the PRINTCAP file, or a block of memory a hook supplied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text_stream.h"

namespace formatter {

struct Run;

constexpr int END_OF_INPUT = -1;

// Invariant: buf[pos, len) are the unread bytes that start at file offset base + pos.
struct InputStream {
    platform::TextHandle handle = platform::kNoText;  // kNoText for memory sources and closed streams
    bool is_open = false;
    bool owns_handle = false;      // false for standard input
    bool by_offset = false;        // read at base + len (the macro store), not at the handle's position
    unsigned char* buf = nullptr;  // the stream's own storage (memory sources: the data)
    std::size_t capacity = 0;
    std::size_t pos = 0;
    std::size_t len = 0;
    std::int64_t base = 0;
    bool memory = false;
    void (*before_refill)(Run&) = nullptr;  // called before reading more from the handle
    bool (*at_end)(Run&) = nullptr;         // true: input goes on elsewhere (input_stream changed)
    char name[100] = {};                    // for "cannot read" when a read fails
};

// Returns the next byte of the stream, or END_OF_INPUT; refills from the file when empty.
// A failed read ends the run with a message.
int stream_refill(Run& r, InputStream& s);
inline int stream_getc(Run& r, InputStream& s) {
    if (s.pos < s.len) return s.buf[s.pos++];
    return stream_refill(r, s);
}
std::int64_t stream_tell(const InputStream& s);
// Only for streams read by offset and memory streams. False for an offset outside the source.
bool stream_seek(InputStream& s, std::int64_t offset);
void stream_close(InputStream& s);
// Opens a named file (through the run's open hook when there is one); false when it cannot be
// read. storage is the stream's buffer.
bool stream_open_file(Run& r, InputStream& s, const char* name, unsigned char* storage, std::size_t size);

}  // namespace formatter
