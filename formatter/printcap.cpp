/*
 * Picks one printer entry from the capability file and loads its control strings into the run's
 * printcap state. Bytes pass through a reader with one byte of push-back. Small readers for words,
 * quoted strings and separators sit on top of it, and the entry parsers are built from those. The
 * default entry, if needed, must be read before the search, because it supplies the name that
 * entries are matched against and the file is read forward only. Errors are reported where they
 * are found, and the callers then just unwind on the return value.
 */
#include "formatter/printcap.h"

#include <algorithm>
#include <cstring>

#include "formatter/run.h"

namespace formatter {

namespace {

constexpr int kWordSize = 80;  // 79 characters and a NUL
constexpr int kEndOfFile = -1;
constexpr int kCtrlZ = 26;

// Every reader below returns at once, with a value that ends its caller's loop too, after a
// failure: read_byte gives kEndOfFile for ever once the run has failed.
int read_byte(Run& r) {
    PrintcapState& pc = r.printcap;
    // The empty mark is -2 because -1 already means end of file.
    if (pc.pushed != -2) {
        int c = pc.pushed;
        pc.pushed = -2;
        return c;
    }
    if (pc.ended || r.failed) return kEndOfFile;
    int c = stream_getc(r, pc.stream);
    // A Ctrl-Z byte ends the file like a real end, and the flag makes that final: bytes after it
    // are never read.
    if (c == kCtrlZ || c < 0) {
        pc.ended = true;
        return kEndOfFile;
    }
    return c;
}

// There is a single slot, so a second call before the next read would overwrite the first byte.
void unread_byte(Run& r, int c) { r.printcap.pushed = c; }

void printcap_error(Run& r, const char* text) {
    fatal(r, "Telvax: %s\n        Line %d in PRINTCAP file.\n", text, r.printcap.line);
}

// A missing default is not fatal: the run goes on in overstrike mode without control strings.
void notice_no_default(Run& r) {
    message(r, "Telvax: no default in PRINTCAP file\n");
    message(r, "   Using -t style printer control\n");
    r.options.printer_mode = MODE_OVERSTRIKE;
}

inline bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_alnum(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Skips white space; returns false at the end of the file.
bool skip_white(Run& r) {
    for (;;) {
        int c = read_byte(r);
        if (c == kEndOfFile) return false;
        if (c == '\n') ++r.printcap.line;
        if (!is_white(c)) {
            // After a true result the next read_byte gives this same byte, so callers need not
            // check again for the end of the file.
            unread_byte(r, c);
            return true;
        }
    }
}

// A run of letters and digits, lowercased; at most 79 are kept, the rest read and dropped.
// False after a message.
bool read_word(Run& r, char* word) {
    word[0] = '\0';
    if (!skip_white(r)) {
        printcap_error(r, "premature end of PRINTCAP file");
        return false;
    }
    int n = 0;
    for (;;) {
        int c = read_byte(r);
        if (c == kEndOfFile) {
            printcap_error(r, "premature end of PRINTCAP file");
            return false;
        }
        // Punctuation met at once gives an empty word and still returns true; the character stays
        // unread for the caller.
        if (!is_alnum(c)) {
            unread_byte(r, c);
            break;
        }
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (n < kWordSize - 1) word[n++] = static_cast<char>(c);
    }
    word[n] = '\0';
    return true;
}

// Drops everything up to and including the wanted character, quotes and periods too.
bool skip_to(Run& r, int wanted) {
    for (;;) {
        int c = read_byte(r);
        if (c == kEndOfFile) {
            printcap_error(r, "unexpected end of PRINTCAP file");
            return false;
        }
        if (c == '\n') ++r.printcap.line;
        if (c == wanted) return true;
    }
}

// At most 10 bytes are kept; the rest of a longer string is read and dropped.
bool read_quoted_string(Run& r, ControlString& s) {
    s.length = 0;
    if (!skip_white(r)) {
        printcap_error(r, "unexpected end of PRINTCAP file");
        return false;
    }
    if (read_byte(r) != '"') {
        printcap_error(r, "double quote expected");
        return false;
    }
    for (;;) {
        int c = read_byte(r);
        if (c == kEndOfFile) {
            printcap_error(r, "premature end of PRINTCAP file");
            return false;
        }
        if (c == '"') return true;
        if (c == '\\') {
            // A backslash needs exactly three octal digits: \033 gives 3 * 8 + 3 = 27, and \400
            // gives 256, which the mask cuts to 0. A double quote inside a string has to be
            // written \042, since a plain one ends it.
            int value = 0;
            for (int k = 0; k < 3; ++k) {
                int d = read_byte(r);
                if (d < '0' || d > '7') {
                    printcap_error(r, "error in reading octal number");
                    return false;
                }
                value = value * 8 + (d - '0');
            }
            c = value & 0xFF;
        }
        if (s.length < CONTROL_STRING_BYTES) s.bytes[s.length++] = static_cast<unsigned char>(c);
    }
}

// With store false the capability is still parsed in full, to move past it, so a syntax error in
// another printer's entry also ends the run.
bool read_capability(Run& r, bool store) {
    char key[kWordSize];
    ControlString value;
    if (!read_word(r, key) || !skip_to(r, '=') || !read_quoted_string(r, value)) return false;
    if (!store) return true;
    ControlStrings& cs = r.printcap.strings;
    ControlString* target = std::strcmp(key, "us") == 0   ? &cs.us
                            : std::strcmp(key, "ue") == 0 ? &cs.ue
                            : std::strcmp(key, "bs") == 0 ? &cs.bs
                            : std::strcmp(key, "be") == 0 ? &cs.be
                            : std::strcmp(key, "is") == 0 ? &cs.is
                            : std::strcmp(key, "ie") == 0 ? &cs.ie
                                                          : nullptr;
    // An unknown key is ignored; a repeated key keeps its last value.
    if (target) *target = value;
    return true;
}

// Returns false when the file has no default entry at its start, or after a message.
bool read_default_entry(Run& r) {
    char word[kWordSize];
    if (!read_word(r, word)) return false;
    if (std::strcmp(word, "default") != 0) {
        notice_no_default(r);
        return false;
    }
    if (!skip_to(r, '=') || !read_word(r, word)) return false;
    std::memset(r.options.printer_name, 0, sizeof r.options.printer_name);
    // Only three characters count: "epson" is kept as "eps". Clearing the field first leaves no
    // remains of an older name behind a shorter one.
    std::memcpy(r.options.printer_name, word, std::min<std::size_t>(std::strlen(word), 3));
    if (!skip_white(r)) {
        printcap_error(r, "unexpected end of PRINTCAP file.");
        return false;
    }
    if (read_byte(r) != '.') {
        printcap_error(r, "default spec missing period.");
        return false;
    }
    return true;
}

// Reads one entry; true when it names the selected printer, and after a message (the search
// is over either way).
bool read_printer_entry(Run& r) {
    bool found = false;
    bool expecting_name = true;
    if (!skip_white(r)) {
        printcap_error(r, "can't find spec for correct printer.");
        return true;
    }
    for (;;) {
        if (!skip_white(r)) {
            printcap_error(r, "unexpected end of PRINTCAP file.");
            return true;
        }
        if (expecting_name) {
            char word[kWordSize];
            if (!read_word(r, word)) return true;
            // The default entry can turn up here when the printer was named in the options; it is
            // passed over as no match.
            if (std::strcmp(word, "default") == 0) {
                if (!skip_to(r, '=') || !read_word(r, word) || !skip_to(r, '.')) return true;
                return false;
            }
            // Any of the names joined by '|' may match. The NUL is compared too, so "eps" matches
            // "epson", but "fx" does not match "fx80".
            if (std::strncmp(word, r.options.printer_name, 3) == 0) found = true;
            expecting_name = false;
            continue;
        }
        int c = read_byte(r);
        if (c == '.') return found;
        if (c == '|') {
            expecting_name = true;
        } else if (c == ',' || c == ':' || c == ';') {
            if (!read_capability(r, found)) return true;
        } else {
            printcap_error(r, "illegal separator in PRINTCAP file");
            return true;
        }
    }
}

}  // namespace

void load_printcap(Run& r) {
    PrintcapState& pc = r.printcap;
    if (!stream_open_file(r, pc.stream, "PRINTCAP", pc.buf, sizeof pc.buf)) {
        // Without the file, a run that named no printer can fall back, but one that asked for a
        // specific printer cannot be served.
        if (r.options.printer_name[0] == '\0') {
            notice_no_default(r);
            return;
        }
        fatal(r, "Telvax: cannot open PRINTCAP file\n");
        return;
    }
    if (r.options.printer_name[0] == '\0' && !read_default_entry(r)) return;
    char* name = r.options.printer_name;
    // Words from the file are lowercased as they are read, so a name given in capitals would
    // otherwise never match.
    for (std::size_t i = 0; name[i] != '\0'; ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] + 'a' - 'A');
    message(r, "Telvax: using printer spec for  %s \n", r.options.printer_name);
    // Stops at the first matching entry; running out of entries is reported inside and also
    // returns true, so the loop ends.
    while (!read_printer_entry(r)) {
    }
}

}  // namespace formatter
