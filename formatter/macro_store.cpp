#include "formatter/macro_store.h"

#include <cstdio>
#include <cstring>

#include "formatter/run.h"
#include "platform/files.h"
#include "platform/text_stream.h"

namespace formatter {

namespace {

void flush_writer(Run& r) {
    MacroState& ms = r.macros;
    if (ms.writer == platform::kNoText || ms.write_len == 0) return;
    if (!platform::write_text_at(ms.writer, ms.written, ms.write_buf, ms.write_len)) {
        ms.write_len = 0;
        fatal(r, "Telvax: cannot write temp file\n");
        return;
    }
    ms.written += static_cast<std::int64_t>(ms.write_len);
    ms.write_len = 0;
}

inline void write_byte(Run& r, int c) {
    MacroState& ms = r.macros;
    if (ms.write_len >= MACRO_WRITE_BUFFER) flush_writer(r);
    if (ms.write_len < MACRO_WRITE_BUFFER) ms.write_buf[ms.write_len++] = static_cast<unsigned char>(c);
}

// The reader must see every body written so far.
void before_reader_refill(Run& r) { flush_writer(r); }

// The end of the store while a body is replayed: only a body that never reached its end line
// (the control character was changed) runs into it. Every replay ends and input goes back to
// the file, so the document goes on.
bool reader_at_end(Run& r) {
    if (r.macros.depth == 0) return false;
    abandon_replays(r);
    return true;
}

// Made at the first definition. Nothing of it has a name: no file of the user's can be in its
// way or be touched, and no store outlives the run.
bool open_macro_writer(Run& r) {
    MacroState& ms = r.macros;
    if (ms.writer != platform::kNoText) return true;
    platform::TextHandle h = platform::open_scratch_file();
    if (h == platform::kNoText) {
        fatal(r, "Telvax: cannot open temp file\n");
        return false;
    }
    ms.writer = h;
    ms.written = 0;
    ms.write_len = 0;
    return true;
}

bool open_macro_reader(Run& r) {
    MacroState& ms = r.macros;
    if (ms.reader.is_open) return true;
    flush_writer(r);
    if (r.failed) return false;
    platform::TextHandle h = platform::reopen_scratch_file(ms.writer);
    if (h == platform::kNoText) {
        fatal(r, "Telvax: cannot read-open temp file\n");
        return false;
    }
    InputStream& s = ms.reader;
    s = InputStream{};
    s.handle = h;
    s.is_open = true;
    s.owns_handle = true;
    s.by_offset = true;
    s.buf = ms.read_buf;
    s.capacity = sizeof ms.read_buf;
    s.before_refill = before_reader_refill;
    s.at_end = reader_at_end;
    std::snprintf(s.name, sizeof s.name, "%s", "the macro store");
    return true;
}

void seek_reader(Run& r, std::int32_t offset, int entry) {
    MacroState& ms = r.macros;
    flush_writer(r);
    if (r.failed) return;
    if (platform::fault::take(platform::fault::Point::store_seek) || !stream_seek(ms.reader, offset))
        fatal(r, "Telvax: error seeking macro %s\n", entry >= 0 ? ms.table[entry].name : "");
}

// Copies one body line to the store; true when the body is complete. A body always ends with
// an end line in the store: one that the input did not end is closed with "..", so its replay
// cannot run on into whatever follows it in the file.
bool copy_macro_line(Run& r) {
    if (r.in.current_char == END_OF_INPUT) {
        write_byte(r, '.');
        write_byte(r, '.');
        write_byte(r, '\n');
        return true;
    }
    int n = 0;
    bool first_is_period = false;
    bool end_line = false;
    for (;;) {
        int c = next_char(r);
        if (c == END_OF_INPUT) {
            if (n > 0) write_byte(r, '\n');
            if (!end_line) {
                write_byte(r, '.');
                write_byte(r, '.');
                write_byte(r, '\n');
            }
            return true;
        }
        write_byte(r, c);
        if (c == '\n') return end_line;
        if (n == 0) first_is_period = c == '.';
        if (n == 1) end_line = first_is_period && c == '.';
        ++n;
    }
}

}  // namespace

void define_macro(Run& r) {
    MacroState& ms = r.macros;
    if (at_line_end(r)) return;
    const bool in_replay = ms.depth > 0;
    const std::int16_t depth_at_start = ms.depth;
    if (!open_macro_writer(r)) return;
    char name[3] = {static_cast<char>(next_char(r)), 0, 0};
    int c2 = next_char(r);
    if (c2 != '\n' && c2 != END_OF_INPUT && c2 != ' ' && c2 != '\t') name[1] = static_cast<char>(c2);
    int old = find_macro(r, name);
    if (old >= 0) ms.table[old].name[0] = '\0';
    if (ms.count >= MAX_MACROS) {
        fatal(r, "Telvax: too many macro definitions (at most %d)\n", MAX_MACROS);
        return;
    }
    std::int64_t position = -1;
    if (!platform::fault::take(platform::fault::Point::store_position))
        position = ms.written + static_cast<std::int64_t>(ms.write_len);
    if (position < 0 || position > INT32_MAX) {
        fatal(r, "Telvax: positioning error in zororize\n");
        return;
    }
    MacroEntry& e = ms.table[ms.count++];
    std::memcpy(e.name, name, sizeof name);
    e.offset = static_cast<std::int32_t>(position);
    skip_rest_of_line(r);
    while (!copy_macro_line(r)) {
    }
    // Met during a replay, the definition took its body from the body being replayed, up to
    // and including that body's end line: the replayed body has ended with it.
    if (in_replay && ms.depth == depth_at_start) end_macro(r);
}

int find_macro(const Run& r, const char* name) {
    const MacroState& ms = r.macros;
    for (int i = 0; i < ms.count; ++i)
        if (ms.table[i].name[0] != '\0' && std::strcmp(ms.table[i].name, name) == 0) return i;
    return -1;
}

void invoke_macro(Run& r, int entry) {
    MacroState& ms = r.macros;
    skip_rest_of_line(r);
    if (ms.depth > 0) {
        if (ms.depth > MAX_SAVED_OFFSETS) {
            fatal(r, "Telvax: macro %s called more than %d deep\n", ms.table[entry].name, MAX_SAVED_OFFSETS + 1);
            return;
        }
        ms.saved_offsets[ms.depth - 1] = static_cast<std::int32_t>(stream_tell(ms.reader));
    } else {
        if (!open_macro_reader(r)) return;
        ms.saved_input = r.in.stream;
        r.in.stream = &ms.reader;
    }
    ms.active[ms.depth] = entry;
    ++ms.depth;
    seek_reader(r, ms.table[entry].offset, entry);
    // The calling line has ended, even when it was the last of its file: the body comes next.
    r.in.current_char = r.failed ? END_OF_INPUT : '\n';
}

void end_macro(Run& r) {
    MacroState& ms = r.macros;
    --ms.depth;
    if (ms.depth > 0)
        seek_reader(r, ms.saved_offsets[ms.depth - 1], ms.active[ms.depth - 1]);
    else
        r.in.stream = ms.saved_input;
    r.in.current_char = r.failed ? END_OF_INPUT : '\n';
}

void abandon_replays(Run& r) {
    MacroState& ms = r.macros;
    if (ms.depth == 0) return;
    ms.depth = 0;
    r.in.stream = ms.saved_input;
}

void macro_store_finish(Run& r) { flush_writer(r); }

void macro_store_close(Run& r) {
    MacroState& ms = r.macros;
    stream_close(ms.reader);
    platform::close_text(ms.writer);
    ms.writer = platform::kNoText;
    ms.write_len = 0;
}

}  // namespace formatter
