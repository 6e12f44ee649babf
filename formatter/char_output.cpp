#include "formatter/char_output.h"

#include <array>
#include <cstring>

#include "formatter/run.h"
#include "platform/text_stream.h"

namespace formatter {

namespace {

// One byte to the output channel; a newline becomes the platform's text line end.
inline void out_byte(Run& r, int c) {
    OutputState& os = r.out;
    if constexpr (platform::kCrLfLineEnds)
        if (c == '\n') os.buf[os.len++] = '\r';
    os.buf[os.len++] = static_cast<char>(c);
    if (os.len >= OUTPUT_BUFFER_SIZE) flush_output(r);
}

void out_text(Run& r, const char* s) {
    while (*s) out_byte(r, static_cast<unsigned char>(*s++));
}

void emit_control_string(Run& r, const ControlString& s) {
    for (int i = 0; i < s.length && i < CONTROL_STRING_BYTES; ++i) out_byte(r, s.bytes[i]);
}

// Screen mode draws attributes with SGR: underline 4, bold 1, italic 3. Only printable
// characters carry them; blanks, tabs and newlines are written in plain attributes.
void set_screen_attr(Run& r, std::int16_t attr) {
    if (attr == r.out.screen_attr) return;
    out_text(r, "\033[0");
    if (attr & ATTR_UNDERLINE) out_text(r, ";4");
    if (attr & ATTR_BOLD) out_text(r, ";1");
    if (attr & ATTR_ITALIC) out_text(r, ";3");
    out_byte(r, 'm');
    r.out.screen_attr = attr;
}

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

void change_printer_attr(Run& r) {
    OutputState& os = r.out;
    const std::int16_t char_attr = os.char_attr;
    std::int16_t changed = static_cast<std::int16_t>(char_attr ^ os.printer_attr);
    if (r.options.printer_mode == MODE_PRINTCAP) {
        const ControlStrings& cs = r.printcap.strings;
        if (changed & ATTR_UNDERLINE) emit_control_string(r, char_attr & ATTR_UNDERLINE ? cs.us : cs.ue);
        if (changed & ATTR_BOLD) emit_control_string(r, char_attr & ATTR_BOLD ? cs.bs : cs.be);
        if (changed & ATTR_ITALIC) emit_control_string(r, char_attr & ATTR_ITALIC ? cs.is : cs.ie);
    }
    os.printer_attr = char_attr;
}

void write_pending_spaces(Run& r) {
    OutputState& os = r.out;
    if (r.options.printer_mode == MODE_SCREEN) set_screen_attr(r, 0);
    if (r.options.tab_output && os.pending_spaces > 1) {
        while ((os.out_column + os.pending_spaces) / 8 > os.out_column / 8) {
            out_byte(r, '\t');
            os.pending_spaces = static_cast<std::int16_t>(os.pending_spaces - (8 - os.out_column % 8));
            os.out_column = static_cast<std::int16_t>((os.out_column / 8 + 1) * 8);
        }
    }
    for (; os.pending_spaces > 0; --os.pending_spaces) {
        out_byte(r, ' ');
        os.out_column = static_cast<std::int16_t>(os.out_column + 1);
    }
    os.pending_spaces = 0;
}

// The whole of put_char; put_line runs it in a loop without a call per character.
inline void put_one(Run& r, int c) {
    if (r.failed) return;
    count_step(r);
    const FormatterState& fs = r.fs;
    const Options& options = r.options;
    OutputState& os = r.out;
    std::int16_t& char_attr = os.char_attr;
    // Translation: the first pair whose first character is c; one replacement only.
    const char* table = fs.translate_table;
    // An odd list pairs its last character with the terminating NUL; the loop stays inside.
    for (int i = 0; i + 1 < TRANSLATE_SIZE && table[i] != '\0'; i += 2) {
        if (static_cast<unsigned char>(table[i]) == c) {
            c = static_cast<unsigned char>(table[i + 1]);
            break;
        }
    }
    if (fs.page_number < options.from_page ||
        (options.to_page != 0 && fs.page_number > options.to_page))
        return;
    if (c != ' ' && c != '\n' && os.pending_spaces > 0) write_pending_spaces(r);
    if (!is_letter_or_digit(c)) char_attr = static_cast<std::int16_t>(char_attr & ~ATTR_UNDERLINE);
    if (char_attr != os.printer_attr) change_printer_attr(r);
    if (c == ' ') {
        // Counted in 16 bits like the column; a page offset of 32767 blanks is the most.
        if (os.pending_spaces < 32767) ++os.pending_spaces;
        return;
    }
    if (is_printable(c)) {
        switch (options.printer_mode) {
        case MODE_OVERSTRIKE:
            if (char_attr & ATTR_UNDERLINE) out_text(r, "_\b");
            if (char_attr & ATTR_BOLD) {
                out_byte(r, c);
                out_byte(r, '\b');
                out_byte(r, c);
                out_byte(r, '\b');
            }
            if (char_attr & ATTR_ITALIC) out_text(r, "_\b");
            out_byte(r, c);
            break;
        case MODE_SCREEN:
            set_screen_attr(r, char_attr);
            out_byte(r, c);
            break;
        default:
            out_byte(r, c);
            break;
        }
        os.out_column = static_cast<std::int16_t>(os.out_column + 1);
    }
    if (c == '\n') {
        if (options.printer_mode == MODE_SCREEN) set_screen_attr(r, 0);
        out_byte(r, '\n');
        os.out_column = 0;
        os.pending_spaces = 0;
    }
}

}  // namespace

void put_char(Run& r, int c) { put_one(r, c); }

void put_line(Run& r, const char* chars, unsigned char* attrs, int count) {
    for (int i = 0; i < count; ++i) {
        r.out.char_attr = attrs[i];
        attrs[i] = 0;
        put_one(r, static_cast<unsigned char>(chars[i]));
    }
}

void put_text_unformatted(Run& r, const char* text) { out_text(r, text); }

void flush_output(Run& r) {
    OutputState& os = r.out;
    if (os.len == 0) return;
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
