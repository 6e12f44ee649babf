#include "formatter/char_output.h"

#include <array>
#include <cstring>

#include "formatter/driver.h"
#include "formatter/printcap.h"
#include "formatter/requests.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace formatter {

std::int16_t char_attr = 0;

namespace {

constexpr std::size_t kOutputBufferSize = 1 << 16;

struct OutputState {
    // The device side of put_char.
    std::int16_t printer_attr = 0;    // attributes the device was last brought into
    std::int16_t out_column = 0;      // column of the next character on the output line
    std::int16_t pending_spaces = 0;  // blanks accepted but not yet written
    std::int16_t screen_attr = 0;     // SGR attributes the terminal shows now (screen mode)
    // The channel: out_buf[0, out_len) is collected output not yet handed over.
    std::size_t out_len = 0;
    bool failed = false;
    void (*sink)(void*, const char*, std::size_t) = nullptr;
    void* sink_context = nullptr;
};
OutputState os;
char out_buf[kOutputBufferSize + 2];

void write_all_stdout(const char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        int wrote = _write(1, data, static_cast<unsigned>(size > 65536 ? 65536 : size));
#else
        ssize_t wrote = write(1, data, size);
#endif
        if (wrote <= 0) {
            os.failed = true;
            return;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

// One byte to the output channel; a newline becomes the platform's text line end.
inline void out_byte(int c) {
#ifdef _WIN32
    if (c == '\n') out_buf[os.out_len++] = '\r';
#endif
    out_buf[os.out_len++] = static_cast<char>(c);
    if (os.out_len >= kOutputBufferSize) flush_output();
}

void out_text(const char* s) {
    while (*s) out_byte(static_cast<unsigned char>(*s++));
}

void emit_control_string(const ControlString& s) {
    for (int i = 0; i < s.length && i < CONTROL_STRING_BYTES; ++i) out_byte(s.bytes[i]);
}

// Screen mode draws attributes with SGR: underline 4, bold 1, italic 3. Only printable
// characters carry them; blanks, tabs and newlines are written in plain attributes.
void set_screen_attr(std::int16_t attr) {
    if (attr == os.screen_attr) return;
    out_text("\033[0");
    if (attr & ATTR_UNDERLINE) out_text(";4");
    if (attr & ATTR_BOLD) out_text(";1");
    if (attr & ATTR_ITALIC) out_text(";3");
    out_byte('m');
    os.screen_attr = attr;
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

void change_printer_attr() {
    std::int16_t changed = static_cast<std::int16_t>(char_attr ^ os.printer_attr);
    if (options.printer_mode == MODE_PRINTCAP) {
        const ControlStrings& cs = control_strings;
        if (changed & ATTR_UNDERLINE) emit_control_string(char_attr & ATTR_UNDERLINE ? cs.us : cs.ue);
        if (changed & ATTR_BOLD) emit_control_string(char_attr & ATTR_BOLD ? cs.bs : cs.be);
        if (changed & ATTR_ITALIC) emit_control_string(char_attr & ATTR_ITALIC ? cs.is : cs.ie);
    }
    os.printer_attr = char_attr;
}

void write_pending_spaces() {
    if (options.printer_mode == MODE_SCREEN) set_screen_attr(0);
    if (options.tab_output && os.pending_spaces > 1) {
        while ((os.out_column + os.pending_spaces) / 8 > os.out_column / 8) {
            out_byte('\t');
            os.pending_spaces = static_cast<std::int16_t>(os.pending_spaces - (8 - os.out_column % 8));
            os.out_column = static_cast<std::int16_t>((os.out_column / 8 + 1) * 8);
        }
    }
    for (; os.pending_spaces > 0; --os.pending_spaces) {
        out_byte(' ');
        os.out_column = static_cast<std::int16_t>(os.out_column + 1);
    }
    os.pending_spaces = 0;
}

// The whole of put_char; put_line runs it in a loop without a call per character.
inline void put_one(int c) {
    count_step();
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
    if (c != ' ' && c != '\n' && os.pending_spaces > 0) write_pending_spaces();
    if (!is_letter_or_digit(c)) char_attr = static_cast<std::int16_t>(char_attr & ~ATTR_UNDERLINE);
    if (char_attr != os.printer_attr) change_printer_attr();
    if (c == ' ') {
        // Counted in 16 bits like the column; a page offset of 32767 blanks is the most.
        if (os.pending_spaces < 32767) ++os.pending_spaces;
        return;
    }
    if (is_printable(c)) {
        switch (options.printer_mode) {
        case MODE_OVERSTRIKE:
            if (char_attr & ATTR_UNDERLINE) out_text("_\b");
            if (char_attr & ATTR_BOLD) {
                out_byte(c);
                out_byte('\b');
                out_byte(c);
                out_byte('\b');
            }
            if (char_attr & ATTR_ITALIC) out_text("_\b");
            out_byte(c);
            break;
        case MODE_SCREEN:
            set_screen_attr(char_attr);
            out_byte(c);
            break;
        default:
            out_byte(c);
            break;
        }
        os.out_column = static_cast<std::int16_t>(os.out_column + 1);
    }
    if (c == '\n') {
        if (options.printer_mode == MODE_SCREEN) set_screen_attr(0);
        out_byte('\n');
        os.out_column = 0;
        os.pending_spaces = 0;
    }
}

}  // namespace

void put_char(int c) { put_one(c); }

void put_line(const char* chars, unsigned char* attrs, int count) {
    for (int i = 0; i < count; ++i) {
        char_attr = attrs[i];
        attrs[i] = 0;
        put_one(static_cast<unsigned char>(chars[i]));
    }
}

void set_output_sink(void (*sink)(void*, const char*, std::size_t), void* context) {
    os.sink = sink;
    os.sink_context = context;
}

void flush_output() {
    if (os.out_len == 0) return;
    if (os.sink)
        os.sink(os.sink_context, out_buf, os.out_len);
    else
        write_all_stdout(out_buf, os.out_len);
    os.out_len = 0;
}

bool output_failed() { return os.failed; }

void char_output_reset() {
    auto sink = os.sink;
    auto context = os.sink_context;
    os = OutputState{};
    os.sink = sink;
    os.sink_context = context;
    char_attr = 0;
}

void char_output_finish() {
    if (options.printer_mode == MODE_SCREEN) set_screen_attr(0);
    // A printer keeps its state past the end of the document: the next one must not start in
    // bold or italic.
    if (options.printer_mode == MODE_PRINTCAP && os.printer_attr != 0) {
        char_attr = 0;
        change_printer_attr();
    }
    flush_output();
}

}  // namespace formatter
