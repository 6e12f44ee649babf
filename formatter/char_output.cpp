#include "formatter/char_output.h"

#include <array>
#include <cstring>

#include "formatter/run.h"
#include "platform/text_stream.h"

namespace formatter {

namespace {

// Character classes of put_char, one table lookup each: letters and digits keep underlining;
// printable are 33-126 and 160-255.
constexpr unsigned char kAlnum = 1;
constexpr unsigned char kPrintable = 2;
constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        bool printable = (c >= 33 && c <= 126) || (c >= 160 && c <= 255);
        t[c] = static_cast<unsigned char>((alnum ? kAlnum : 0) | (printable ? kPrintable : 0));
    }
    return t;
}
constexpr auto kClasses = make_classes();
static_assert(kClasses['z'] == (kAlnum | kPrintable) && kClasses['_'] == kPrintable && kClasses[' '] == 0);

inline bool is_letter_or_digit(int c) { return kClasses[static_cast<unsigned char>(c)] & kAlnum; }
inline bool is_printable(int c) { return kClasses[static_cast<unsigned char>(c)] & kPrintable; }

// The device side of OutputState copied into a local record while characters are written:
// the byte buffer is written through a char pointer, and every such store would otherwise make
// the compiler load the fields again for the next character. The record is only ever passed to
// functions that are inlined (its address must not escape, or the copy gains nothing); the
// rare work (control strings, SGR sequences, tabs) stores it back, runs on r.out, and loads it.
struct Device {
    char* buf;
    std::size_t len;
    std::int16_t char_attr;
    std::int16_t printer_attr;
    std::int16_t out_column;
    std::int16_t pending_spaces;
    std::int16_t screen_attr;
};

inline Device load_device(OutputState& os) {
    return Device{os.buf, os.len, os.char_attr, os.printer_attr, os.out_column, os.pending_spaces, os.screen_attr};
}

inline void store_device(OutputState& os, const Device& d) {
    os.len = d.len;
    os.char_attr = d.char_attr;
    os.printer_attr = d.printer_attr;
    os.out_column = d.out_column;
    os.pending_spaces = d.pending_spaces;
    os.screen_attr = d.screen_attr;
}

// One byte to the output channel; a newline becomes the platform's text line end. A full
// buffer is handed over.
[[gnu::always_inline]] inline void device_byte(Run& r, Device& d, int c) {
    if constexpr (platform::kCrLfLineEnds)
        if (c == '\n') d.buf[d.len++] = '\r';
    d.buf[d.len++] = static_cast<char>(c);
    if (d.len >= OUTPUT_BUFFER_SIZE) {
        r.out.len = d.len;
        flush_output(r);
        d.len = 0;
    }
}

[[gnu::always_inline]] inline void device_text(Run& r, Device& d, const char* s) {
    while (*s) device_byte(r, d, static_cast<unsigned char>(*s++));
}

// Screen mode draws attributes with SGR: underline 4, bold 1, italic 3. Only printable
// characters carry them; blanks, tabs and newlines are written in plain attributes.
[[gnu::noinline]] void set_screen_attr(Run& r, std::int16_t attr) {
    Device d = load_device(r.out);
    if (attr == d.screen_attr) return;
    device_text(r, d, "\033[0");
    if (attr & ATTR_UNDERLINE) device_text(r, d, ";4");
    if (attr & ATTR_BOLD) device_text(r, d, ";1");
    if (attr & ATTR_ITALIC) device_text(r, d, ";3");
    device_byte(r, d, 'm');
    d.screen_attr = attr;
    store_device(r.out, d);
}

void emit_control_string(Run& r, Device& d, const ControlString& s) {
    for (int i = 0; i < s.length && i < CONTROL_STRING_BYTES; ++i) device_byte(r, d, s.bytes[i]);
}

// The printer is brought into char_attr; in PRINTCAP mode through its control strings.
[[gnu::noinline]] void change_printer_attr(Run& r) {
    Device d = load_device(r.out);
    const std::int16_t char_attr = d.char_attr;
    std::int16_t changed = static_cast<std::int16_t>(char_attr ^ d.printer_attr);
    if (r.options.printer_mode == MODE_PRINTCAP) {
        const ControlStrings& cs = r.printcap.strings;
        if (changed & ATTR_UNDERLINE) emit_control_string(r, d, char_attr & ATTR_UNDERLINE ? cs.us : cs.ue);
        if (changed & ATTR_BOLD) emit_control_string(r, d, char_attr & ATTR_BOLD ? cs.bs : cs.be);
        if (changed & ATTR_ITALIC) emit_control_string(r, d, char_attr & ATTR_ITALIC ? cs.is : cs.ie);
    }
    d.printer_attr = char_attr;
    store_device(r.out, d);
}

// The waiting blanks (more than one) as a tab for each tab stop they reach first; the blanks
// past the last stop stay waiting.
inline void write_pending_tabs(Run& r, Device& d) {
    while ((d.out_column + d.pending_spaces) / 8 > d.out_column / 8) {
        device_byte(r, d, '\t');
        d.pending_spaces = static_cast<std::int16_t>(d.pending_spaces - (8 - d.out_column % 8));
        d.out_column = static_cast<std::int16_t>((d.out_column / 8 + 1) * 8);
    }
}

[[gnu::noinline]] void write_pending_spaces(Run& r) {
    if (r.options.printer_mode == MODE_SCREEN) set_screen_attr(r, 0);
    Device d = load_device(r.out);
    if (r.options.tab_output && d.pending_spaces > 1) write_pending_tabs(r, d);
    for (; d.pending_spaces > 0; --d.pending_spaces) {
        device_byte(r, d, ' ');
        d.out_column = static_cast<std::int16_t>(d.out_column + 1);
    }
    d.pending_spaces = 0;
    store_device(r.out, d);
}

inline bool page_is_written(const Run& r) {
    const std::int16_t page = r.fs.page_number;
    return !(page < r.options.from_page || (r.options.to_page != 0 && page > r.options.to_page));
}

// Runs f (one of the rare operations above, which work on r.out) between storing and loading
// the local device record.
template <typename F>
[[gnu::always_inline]] inline void on_record(Run& r, Device& d, F f) {
    store_device(r.out, d);
    f();
    d = load_device(r.out);
}

// put_char after the step count, translation and page selection: c (0-255) with the
// attributes d.char_attr, in printer mode Mode; tabs: runs of blanks may become tabs.
template <std::int16_t Mode>
[[gnu::always_inline]] inline void put_on_device(Run& r, Device& d, int c, bool tabs) {
    if (c != ' ' && c != '\n' && d.pending_spaces > 0) {
        if (!tabs && (Mode != MODE_SCREEN || d.screen_attr == 0)) {
            for (; d.pending_spaces > 0; --d.pending_spaces) {
                device_byte(r, d, ' ');
                d.out_column = static_cast<std::int16_t>(d.out_column + 1);
            }
        } else {
            on_record(r, d, [&r] { write_pending_spaces(r); });
        }
    }
    if (!is_letter_or_digit(c)) d.char_attr = static_cast<std::int16_t>(d.char_attr & ~ATTR_UNDERLINE);
    if (d.char_attr != d.printer_attr) {
        if constexpr (Mode == MODE_PRINTCAP)
            on_record(r, d, [&r] { change_printer_attr(r); });
        else
            d.printer_attr = d.char_attr;
    }
    if (c == ' ') {
        // Counted in 16 bits like the column; a page offset of 32767 blanks is the most.
        if (d.pending_spaces < 32767) ++d.pending_spaces;
        return;
    }
    if (is_printable(c)) {
        if constexpr (Mode == MODE_OVERSTRIKE) {
            const std::int16_t attr = d.char_attr;
            if (attr & ATTR_UNDERLINE) device_text(r, d, "_\b");
            if (attr & ATTR_BOLD) {
                device_byte(r, d, c);
                device_byte(r, d, '\b');
                device_byte(r, d, c);
                device_byte(r, d, '\b');
            }
            if (attr & ATTR_ITALIC) device_text(r, d, "_\b");
        } else if constexpr (Mode == MODE_SCREEN) {
            if (const std::int16_t attr = d.char_attr; attr != d.screen_attr)
                on_record(r, d, [&r, attr] { set_screen_attr(r, attr); });
        }
        device_byte(r, d, c);
        d.out_column = static_cast<std::int16_t>(d.out_column + 1);
        return;
    }
    if (c == '\n') {
        if constexpr (Mode == MODE_SCREEN)
            if (d.screen_attr != 0) on_record(r, d, [&r] { set_screen_attr(r, 0); });
        device_byte(r, d, '\n');
        d.out_column = 0;
        d.pending_spaces = 0;
    }
}

// put_on_device for each character of a line. Plain characters (no attribute, the device in
// plain attributes) take a shorter way
// with the same result: a blank is counted, and a run of printable ones and the single blanks
// between them is copied after the blanks (or tabs) before it; so is a run of attributed ones in
// overstrike mode, each after its overstrikes. The buffer is handed over exactly where
// put_on_device would hand it over.
// Every other character takes put_on_device itself.
template <std::int16_t Mode>
void put_line_in_mode(Run& r, const char* chars, unsigned char* attrs, int count) {
    const unsigned char* map = r.fs.translate_map.data();
    const bool identity = r.fs.translate_table[0] == '\0';  // an empty tr list
    const bool tabs = r.options.tab_output != 0;
    Device d = load_device(r.out);
    int i = 0;
    while (i < count) {
        const unsigned char c = map[static_cast<unsigned char>(chars[i])];
        if constexpr (Mode == MODE_OVERSTRIKE) {
            // An underlined, bold or italic run: each character after its overstrikes, as
            // put_on_device writes it, with room in the buffer for the longest (9 bytes).
            if (attrs[i] != 0 && d.pending_spaces == 0 && is_printable(c)) {
                const int room = static_cast<int>((OUTPUT_BUFFER_SIZE - d.len) / 9);
                const int last = count - i < room ? count : i + room;
                char* out = d.buf + d.len;
                const int first = i;
                std::int16_t attr = d.char_attr;
                for (; i < last; ++i) {
                    const unsigned char a = attrs[i];
                    const unsigned char k = map[static_cast<unsigned char>(chars[i])];
                    if (k == ' ') {
                        // A blank between overstruck words, with or without attributes, is
                        // written as the next character would write it (never overstruck);
                        // the blanks that end the run are taken back below.
                        if (tabs && i + 1 < count && map[static_cast<unsigned char>(chars[i + 1])] == ' ') break;
                        attrs[i] = 0;
                        attr = static_cast<std::int16_t>(a & ~ATTR_UNDERLINE);
                        *out++ = ' ';
                        continue;
                    }
                    if (a == 0 || !is_printable(k)) break;
                    attrs[i] = 0;
                    attr = static_cast<std::int16_t>(is_letter_or_digit(k) ? a : a & ~ATTR_UNDERLINE);
                    if (attr & ATTR_UNDERLINE) {
                        *out++ = '_';
                        *out++ = '\b';
                    }
                    if (attr & ATTR_BOLD) {
                        *out++ = static_cast<char>(k);
                        *out++ = '\b';
                        *out++ = static_cast<char>(k);
                        *out++ = '\b';
                    }
                    if (attr & ATTR_ITALIC) {
                        *out++ = '_';
                        *out++ = '\b';
                    }
                    *out++ = static_cast<char>(k);
                }
                if (i > first) {
                    int blanks = 0;
                    while (out - blanks > d.buf + d.len && out[-1 - blanks] == ' ') ++blanks;
                    d.pending_spaces = static_cast<std::int16_t>(blanks);
                    d.len = static_cast<std::size_t>(out - blanks - d.buf);
                    d.out_column = static_cast<std::int16_t>(d.out_column + (i - first - blanks));
                    d.char_attr = attr;
                    d.printer_attr = attr;
                    if (d.len >= OUTPUT_BUFFER_SIZE) {
                        r.out.len = d.len;
                        flush_output(r);
                        d.len = 0;
                    }
                    continue;
                }
            }
        }
        // Only PRINTCAP mode writes anything for the printer's attributes (elsewhere a plain
        // character just puts them back to plain).
        if (attrs[i] != 0 || (Mode == MODE_PRINTCAP && d.printer_attr != 0) || d.screen_attr != 0 ||
            (c != ' ' && !is_printable(c))) {
            d.char_attr = attrs[i];
            attrs[i] = 0;
            put_on_device<Mode>(r, d, c, tabs);
            ++i;
            continue;
        }
        d.char_attr = 0;
        d.printer_attr = 0;
        if (c == ' ') {
            if (d.pending_spaces < 32767) ++d.pending_spaces;
            ++i;
            continue;
        }
        // The blanks before the run: where more than one is waiting and they may become tabs,
        // the tabs first, as write_pending_spaces writes them.
        if (tabs && d.pending_spaces > 1) write_pending_tabs(r, d);
        // The rest: a few as one block (the buffer reaches its end no sooner than it would
        // blank by blank), more one at a time.
        if (d.pending_spaces <= 8 && d.len + 8 <= OUTPUT_BUFFER_SIZE) {
            std::memcpy(d.buf + d.len, "        ", 8);
            d.len += static_cast<std::size_t>(d.pending_spaces);
            d.out_column = static_cast<std::int16_t>(d.out_column + d.pending_spaces);
            d.pending_spaces = 0;
        }
        for (; d.pending_spaces > 0; --d.pending_spaces) {
            device_byte(r, d, ' ');
            d.out_column = static_cast<std::int16_t>(d.out_column + 1);
        }
        // The run: printable characters and blanks without attributes, up to the buffer's end at
        // most. A blank inside the run is written at once, as it would be when the next
        // character came; the blanks that end the run are taken back and left waiting, and
        // where blanks may become tabs the run stops before two blanks in a row.
        const int room = static_cast<int>(OUTPUT_BUFFER_SIZE - d.len);
        const int last = count - i < room ? count : i + room;
        char* out = d.buf + d.len;
        const int first = i;
        if constexpr (kEightAtATime) {
            if (identity) {
                // With tabs the byte after the eight is looked at too, so one more must exist.
                const int need = tabs ? 9 : 8;
                while (last - i >= need) {
                    const std::uint64_t x = load8(chars + i);
                    std::memcpy(out, &x, sizeof x);
                    std::uint64_t stop = outside_32_126(x) | nonzero_bytes(load8(attrs + i));
                    if (tabs) stop |= blank_bytes(x) & blank_bytes(load8(chars + i + 1));
                    if (stop) {
                        const int k = std::countr_zero(stop) / 8;
                        out += k;
                        i += k;
                        // Only a character of 160-255 without attribute goes on with the run.
                        if (attrs[i] != 0 || static_cast<unsigned char>(chars[i]) < 160) goto run_ended;
                        break;
                    }
                    out += 8;
                    i += 8;
                }
            }
        }
        for (; i < last; ++i) {
            const unsigned char k = map[static_cast<unsigned char>(chars[i])];
            if (attrs[i] != 0) break;
            if (k == ' ') {
                if (tabs && i + 1 < count && map[static_cast<unsigned char>(chars[i + 1])] == ' ') break;
            } else if (!is_printable(k)) {
                break;
            }
            *out++ = static_cast<char>(k);
        }
    run_ended : {
        int blanks = 0;
        while (blanks < i - first && out[-1 - blanks] == ' ') ++blanks;
        const int written = i - first - blanks;
        d.pending_spaces = static_cast<std::int16_t>(blanks);
        d.len += static_cast<std::size_t>(written);
        d.out_column = static_cast<std::int16_t>(d.out_column + written);
    }
        if (d.len >= OUTPUT_BUFFER_SIZE) {
            r.out.len = d.len;
            flush_output(r);
            d.len = 0;
        }
    }
    store_device(r.out, d);
}

[[gnu::always_inline]] inline void put_in_mode(Run& r, Device& d, int c) {
    const bool tabs = r.options.tab_output != 0;
    switch (r.options.printer_mode) {
    case MODE_OVERSTRIKE: put_on_device<MODE_OVERSTRIKE>(r, d, c, tabs); break;
    case MODE_SCREEN: put_on_device<MODE_SCREEN>(r, d, c, tabs); break;
    default: put_on_device<MODE_PRINTCAP>(r, d, c, tabs); break;
    }
}

}  // namespace

// Nothing is written once a message has ended the run; the step that ends it is this character.
void put_char(Run& r, int c) {
    if (r.failed) return;
    count_step(r);
    if (r.failed) return;
    // Translation: the first pair of the tr list whose first character is c; one replacement only.
    c = r.fs.translate_map[static_cast<unsigned char>(c)];
    if (!page_is_written(r)) return;
    Device d = load_device(r.out);
    put_in_mode(r, d, c);
    store_device(r.out, d);
}

void put_blanks(Run& r, int count) {
    // The first blank may change the printer's attributes; the others only add to the blanks
    // waiting, up to the same limit. A blank that tr turns into something else, and every
    // step-limited run, go one at a time.
    if (count <= 0 || r.failed) return;
    if (r.in.step_limited || r.fs.translate_map[' '] != ' ') {
        for (int i = 0; i < count && !r.failed; ++i) put_char(r, ' ');
        return;
    }
    put_char(r, ' ');
    if (!page_is_written(r)) return;
    const int pending = r.out.pending_spaces + (count - 1);
    r.out.pending_spaces = static_cast<std::int16_t>(pending < 32767 ? pending : 32767);
}

void put_line(Run& r, const char* chars, unsigned char* attrs, int count) {
    // With a step limit each character is a step that may end the run: one at a time.
    if (r.in.step_limited || r.failed) {
        for (int i = 0; i < count; ++i) {
            r.out.char_attr = attrs[i];
            attrs[i] = 0;
            put_char(r, static_cast<unsigned char>(chars[i]));
        }
        return;
    }
    // A page that is not written drops every character; each one's attribute is set and
    // cleared all the same.
    if (!page_is_written(r)) {
        if (count > 0) r.out.char_attr = attrs[count - 1];
        std::memset(attrs, 0, static_cast<std::size_t>(count > 0 ? count : 0));
        return;
    }
    switch (r.options.printer_mode) {
    case MODE_OVERSTRIKE: put_line_in_mode<MODE_OVERSTRIKE>(r, chars, attrs, count); break;
    case MODE_SCREEN: put_line_in_mode<MODE_SCREEN>(r, chars, attrs, count); break;
    default: put_line_in_mode<MODE_PRINTCAP>(r, chars, attrs, count); break;
    }
}

void put_text_unformatted(Run& r, const char* text) {
    Device d = load_device(r.out);
    device_text(r, d, text);
    store_device(r.out, d);
}

void flush_output(Run& r) {
    OutputState& os = r.out;
    if (os.len == 0 || r.failed) return;
    if (r.hooks->write_out)
        r.hooks->write_out(r.hooks->context, os.buf, os.len);
    else if (!platform::write_standard_output(os.buf, os.len))
        os.failed = true;
    os.len = 0;
}

bool output_failed(const Run& r) { return r.out.failed; }

void char_output_finish(Run& r) {
    if (r.options.printer_mode == MODE_SCREEN) set_screen_attr(r, 0);
    // A printer keeps its state past the end of the document: the next one must not start in
    // bold or italic.
    if (r.options.printer_mode == MODE_PRINTCAP && r.out.printer_attr != 0) {
        r.out.char_attr = 0;
        change_printer_attr(r);
    }
    flush_output(r);
}

}  // namespace formatter
