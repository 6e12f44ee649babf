#include "formatter/printcap.h"

#include <algorithm>
#include <cstring>

#include "formatter/driver.h"

namespace formatter {

ControlStrings control_strings;

namespace {

constexpr int kWordSize = 80;  // 79 characters and a NUL
constexpr int kEndOfFile = -1;
constexpr int kCtrlZ = 26;

// The file is read byte by byte; `pushed` holds one byte given back (the character that ended
// a word). Line feeds are counted where they are consumed as white space or while skipping,
// never inside strings.
struct PrintcapState {
    std::int16_t line = 1;
    int pushed = -2;  // -2: nothing pushed back
    bool ended = false;
};
PrintcapState pc;
InputStream printcap_stream;
unsigned char printcap_buf[4096];

int read_byte() {
    if (pc.pushed != -2) {
        int c = pc.pushed;
        pc.pushed = -2;
        return c;
    }
    if (pc.ended) return kEndOfFile;
    int c = stream_getc(printcap_stream);
    if (c == kCtrlZ || c < 0) {
        pc.ended = true;
        return kEndOfFile;
    }
    return c;
}

void unread_byte(int c) { pc.pushed = c; }

[[noreturn]] void printcap_error(const char* text) {
    fatal("Telvax: %s\n        Line %d in PRINTCAP file.\n", text, pc.line);
}

void notice_no_default() {
    message("Telvax: no default in PRINTCAP file\n");
    message("   Using -t style printer control\n");
    options.printer_mode = MODE_OVERSTRIKE;
}

inline bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_alnum(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Skips white space; returns false at the end of the file.
bool skip_white() {
    for (;;) {
        int c = read_byte();
        if (c == kEndOfFile) return false;
        if (c == '\n') ++pc.line;
        if (!is_white(c)) {
            unread_byte(c);
            return true;
        }
    }
}

// A run of letters and digits, lowercased; at most 79 are kept, the rest read and dropped.
void read_word(char* word) {
    if (!skip_white()) printcap_error("premature end of PRINTCAP file");
    int n = 0;
    for (;;) {
        int c = read_byte();
        if (c == kEndOfFile) printcap_error("premature end of PRINTCAP file");
        if (!is_alnum(c)) {
            unread_byte(c);
            break;
        }
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (n < kWordSize - 1) word[n++] = static_cast<char>(c);
    }
    word[n] = '\0';
}

void skip_to(int wanted) {
    for (;;) {
        int c = read_byte();
        if (c == kEndOfFile) printcap_error("unexpected end of PRINTCAP file");
        if (c == '\n') ++pc.line;
        if (c == wanted) return;
    }
}

// At most 10 bytes are kept; the rest of a longer string is read and dropped.
void read_quoted_string(ControlString& s) {
    s.length = 0;
    if (!skip_white()) printcap_error("unexpected end of PRINTCAP file");
    if (read_byte() != '"') printcap_error("double quote expected");
    for (;;) {
        int c = read_byte();
        if (c == kEndOfFile) printcap_error("premature end of PRINTCAP file");
        if (c == '"') return;
        if (c == '\\') {
            int value = 0;
            for (int k = 0; k < 3; ++k) {
                int d = read_byte();
                if (d < '0' || d > '7') printcap_error("error in reading octal number");
                value = value * 8 + (d - '0');
            }
            c = value & 0xFF;
        }
        if (s.length < CONTROL_STRING_BYTES) s.bytes[s.length++] = static_cast<unsigned char>(c);
    }
}

void read_capability(bool store) {
    char key[kWordSize];
    read_word(key);
    skip_to('=');
    ControlString value;
    read_quoted_string(value);
    if (!store) return;
    ControlStrings& cs = control_strings;
    ControlString* target = std::strcmp(key, "us") == 0   ? &cs.us
                            : std::strcmp(key, "ue") == 0 ? &cs.ue
                            : std::strcmp(key, "bs") == 0 ? &cs.bs
                            : std::strcmp(key, "be") == 0 ? &cs.be
                            : std::strcmp(key, "is") == 0 ? &cs.is
                            : std::strcmp(key, "ie") == 0 ? &cs.ie
                                                          : nullptr;
    if (target) *target = value;
}

// Returns false when the file has no default entry at its start.
bool read_default_entry() {
    char word[kWordSize];
    read_word(word);
    if (std::strcmp(word, "default") != 0) {
        notice_no_default();
        return false;
    }
    skip_to('=');
    read_word(word);
    std::memset(options.printer_name, 0, sizeof options.printer_name);
    std::memcpy(options.printer_name, word, std::min<std::size_t>(std::strlen(word), 3));
    if (!skip_white()) printcap_error("unexpected end of PRINTCAP file.");
    if (read_byte() != '.') printcap_error("default spec missing period.");
    return true;
}

// Reads one entry; true when it names the selected printer.
bool read_printer_entry() {
    bool found = false;
    bool expecting_name = true;
    if (!skip_white()) printcap_error("can't find spec for correct printer.");
    for (;;) {
        if (!skip_white()) printcap_error("unexpected end of PRINTCAP file.");
        if (expecting_name) {
            char word[kWordSize];
            read_word(word);
            if (std::strcmp(word, "default") == 0) {
                skip_to('=');
                read_word(word);
                skip_to('.');
                return false;
            }
            if (std::strncmp(word, options.printer_name, 3) == 0) found = true;
            expecting_name = false;
            continue;
        }
        int c = read_byte();
        if (c == '.') return found;
        if (c == '|')
            expecting_name = true;
        else if (c == ',' || c == ':' || c == ';')
            read_capability(found);
        else
            printcap_error("illegal separator in PRINTCAP file");
    }
}

}  // namespace

void load_printcap() {
    stream_close(printcap_stream);
    if (!stream_open_file(printcap_stream, "PRINTCAP", printcap_buf, sizeof printcap_buf)) {
        if (options.printer_name[0] == '\0') {
            notice_no_default();
            return;
        }
        fatal("Telvax: cannot open PRINTCAP file\n");
    }
    if (options.printer_name[0] == '\0' && !read_default_entry()) return;
    for (char& c : options.printer_name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 'a' - 'A');
    message("Telvax: using printer spec for  %s \n", options.printer_name);
    while (!read_printer_entry()) {
    }
}

void printcap_reset() {
    stream_close(printcap_stream);
    printcap_stream = InputStream{};
    pc = PrintcapState{};
    control_strings = ControlStrings{};
}

}  // namespace formatter
