#include "formatter/filling_layout.h"

#include <cstdio>
#include <cstring>

#include "formatter/run.h"
#include "platform/console.h"

namespace formatter {

namespace {

inline int current_indent(Run& r) { return r.fs.temp_indent != NONE ? r.fs.temp_indent : r.fs.indent; }

// The columns a filled line may take. A line length beyond the line buffer is filled to the
// buffer's end: a word appended past it would be lost.
inline int fill_width(Run& r) {
    auto& fs = r.fs;
    const int width = fs.line_length - current_indent(r);
    return width < BUFFER_CHARS ? width : BUFFER_CHARS;
}

inline std::int16_t attrs_from_counts(Run& r) {
    auto& fs = r.fs;
    return static_cast<std::int16_t>((fs.bold_count ? ATTR_BOLD : 0) |
                                     (fs.italic_count ? ATTR_ITALIC : 0) |
                                     (fs.underline_count ? ATTR_UNDERLINE : 0));
}

inline void decrement(std::int16_t& count) {
    if (count) count = static_cast<std::int16_t>(static_cast<std::uint16_t>(count) - 1);
}

inline void append_char(Run& r, int c, std::int16_t attr) {
    auto& fl = r.fill;
    if (fl.line_len >= BUFFER_CHARS) return;
    fl.line[fl.line_len] = static_cast<char>(c);
    fl.attr[fl.line_len] = static_cast<unsigned char>(attr);
    ++fl.line_len;
}

inline bool is_mark(Run& r, char c) { return r.fs.hyphen_char != NONE && static_cast<unsigned char>(c) == r.fs.hyphen_char; }

// Characters of word[from, to) that are not hyphenation marks.
int visible_length(Run& r, int from, int to) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    if (fs.hyphen_char == NONE || !fl.word_has_mark) return to - from;
    const char mark = static_cast<char>(fs.hyphen_char);
    int n = 0;
    for (int i = from; i < to; ++i) n += fl.word[i] != mark;
    return n;
}

// Appends word[from, to) without its marks.
void append_word_part(Run& r, int from, int to) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    const int mark = fs.hyphen_char;
    const unsigned char attr = static_cast<unsigned char>(fs.word_attr);
    int n = fl.line_len;
    if (mark == NONE || !fl.word_has_mark) {
        const int take = to - from < BUFFER_CHARS - n ? to - from : BUFFER_CHARS - n;
        if (take <= 0) return;
        // Most words are short: one fixed block, whatever lies beyond take is overwritten later.
        if (take <= COPY_SLACK) {
            std::memcpy(fl.line + n, fl.word + from, COPY_SLACK);
            std::memset(fl.attr + n, attr, COPY_SLACK);
        } else {
            std::memcpy(fl.line + n, fl.word + from, static_cast<std::size_t>(take));
            std::memset(fl.attr + n, attr, static_cast<std::size_t>(take));
        }
        fl.line_len = n + take;
        return;
    }
    for (int i = from; i < to && n < BUFFER_CHARS; ++i) {
        const unsigned char c = static_cast<unsigned char>(fl.word[i]);
        if (c == mark) continue;
        fl.line[n] = static_cast<char>(c);
        fl.attr[n] = attr;
        ++n;
    }
    fl.line_len = n;
}

void put_spaces(Run& r, int n) { put_blanks(r, n); }

void put_newlines(Run& r, int n) {
    for (int i = 0; i < n && !r.failed; ++i) put_char(r, '\n');
}

void put_text(Run& r, const char* s) {
    while (*s) put_char(r, static_cast<unsigned char>(*s++));
}

// A line number field: number_indent spaces and "%3d ", or blanks while number_skip is on.
void put_number_field(Run& r, int number) {
    auto& fs = r.fs;
    if (fs.number_skip) {
        put_spaces(r, fs.number_indent + 4);
        return;
    }
    put_spaces(r, fs.number_indent);
    char text[16];
    std::snprintf(text, sizeof text, "%3d ", number);
    put_text(r, text);
}

// A line that does not fit ends here and the word starts the next one. An empty line is not
// written: the word goes on it instead (an empty output line would only be a stray blank).
void end_full_line(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    if (fl.line_len == 0) return;
    output_line(r, fs.adjust, 0);
}

void insert_space(Run& r, int at, unsigned char attr) {
    auto& fl = r.fill;
    std::memmove(fl.line + at + 1, fl.line + at, static_cast<std::size_t>(fl.line_len - at));
    std::memmove(fl.attr + at + 1, fl.attr + at, static_cast<std::size_t>(fl.line_len - at));
    fl.line[at] = ' ';
    fl.attr[at] = attr;
    ++fl.line_len;
}

// True when the line has a gap in the scan direction: spaces followed by a non-space.
bool has_gap(Run& r, bool upward) {
    auto& fl = r.fill;
    for (int i = 0; i + 1 < fl.line_len; ++i) {
        if (upward && fl.line[i] == ' ' && fl.line[i + 1] != ' ') return true;
        if (!upward && fl.line[i] != ' ' && fl.line[i + 1] == ' ') return true;
    }
    return false;
}

void begin_first_page_numbering(Run& r) {
    auto& fs = r.fs;
    fs.page_number = fs.next_page_number != NONE ? fs.next_page_number : std::int16_t{1};
    fs.next_page_number = NONE;
}

constexpr int kNothingAhead = -2;  // take_word_bytes left the next character to next_char

// The rest of a word straight from the stream's buffer: what next_char would give one at a
// time, for as long as the bytes are word bytes. It stops at anything else and at the end of
// the buffer, where next_char takes over; runs with a step limit count every character there.
// Returns the character that ended the word when it was an accepted byte in the buffer, taken
// as next_char takes it, else kNothingAhead.
inline int take_word_bytes(Run& r) {
    InputState& in = r.in;
    if (in.pushed_char >= 0 || in.step_limited) return kNothingAhead;
    InputStream& s = *in.stream;
    const unsigned char* const start = s.buf + s.pos;
    const unsigned char* const end = s.buf + s.len;
    const unsigned char* p = start;
    char* const word = r.fill.word;
    int n = r.fill.word_len;
    const int mark = r.fs.hyphen_char;
    bool has_mark = false;
    // Stored while the word has room, then only read.
    const unsigned char* const room_end = end - p > BUFFER_CHARS - n ? p + (BUFFER_CHARS - n) : end;
    char* w = word + n;
    if constexpr (kEightAtATime) {
        const std::uint64_t marks = mark >= 0 ? kByteOnes * static_cast<std::uint8_t>(mark) : 0;
        while (room_end - p >= 8) {
            const std::uint64_t x = load8(p);
            std::memcpy(w, &x, sizeof x);
            // Counted for all eight: a mark past the word's end only costs the careful path.
            if (mark >= 0 && has_zero_byte(x ^ marks)) has_mark = true;
            if (const std::uint64_t stop = outside_33_126(x)) {
                const int k = std::countr_zero(stop) / 8;
                p += k;
                w += k;
                goto word_ended;  // the byte at p is no word byte
            }
            p += 8;
            w += 8;
        }
    }
    for (; p < room_end; ++p) {
        const unsigned char b = *p;
        if (!word_byte[b]) break;
        has_mark |= b == mark;
        *w++ = static_cast<char>(b);
    }
    if (p == room_end)
        while (p < end && word_byte[*p]) ++p;
word_ended:
    if (p != start) {
        r.fill.word_len = static_cast<int>(w - word);
        if (has_mark) r.fill.word_has_mark = true;
        in.current_char = p[-1];
    }
    if (p < end && accepted_char[*p]) {
        in.current_char = *p;
        s.pos = static_cast<std::size_t>(p + 1 - s.buf);
        return *p;
    }
    s.pos = static_cast<std::size_t>(p - s.buf);
    return kNothingAhead;
}

// After a word and the blank behind it: when the next byte in the buffer is a word byte, the
// next word begins with it here exactly as the line reader's loop would begin it.
// ahead is take_word_bytes' result for the word begun.
inline bool start_next_word(Run& r, int& ahead) {
    InputState& in = r.in;
    if (in.pushed_char >= 0 || in.step_limited || r.fs.ignoring) return false;
    InputStream& s = *in.stream;
    if (s.pos >= s.len) return false;
    const unsigned char b = s.buf[s.pos];
    if (!word_byte[b]) return false;
    ++s.pos;
    in.current_char = b;
    FillState& fl = r.fill;
    fl.word[0] = static_cast<char>(b);
    fl.word_len = 1;
    fl.word_has_mark = b == r.fs.hyphen_char;
    ahead = take_word_bytes(r);
    return true;
}

// finish_word for the common word: short, without hyphenation marks, fitting the line as it
// is. False (nothing done) for any other word.
inline bool append_whole_word(Run& r) {
    FormatterState& fs = r.fs;
    FillState& fl = r.fill;
    const int n = fl.line_len;
    const int len = fl.word_len;
    if ((fl.word_has_mark && fs.hyphen_char != NONE) || len > COPY_SLACK || n + len > BUFFER_CHARS) return false;
    if (fs.fill && n + len > fill_width(r)) return false;
    fs.word_attr = attrs_from_counts(r);
    // The pieces as take_word_bytes stored them (the first byte, then eight at a time), so
    // that each load is served by one earlier store instead of waiting for several.
    fl.line[n] = fl.word[0];
    std::memcpy(fl.line + n + 1, fl.word + 1, 8);
    std::memcpy(fl.line + n + 9, fl.word + 9, 8);
    std::memset(fl.attr + n, static_cast<unsigned char>(fs.word_attr), COPY_SLACK + 1);
    fl.line_len = n + len;
    fl.word_len = 0;
    fl.word[0] = '\0';
    return true;
}

inline bool page_is_full(Run& r) { return !r.fill.page_begun || r.fs.page_line >= text_height(r.fs); }

}  // namespace

int line_length_now(const Run& r) { return r.fill.line_len; }

int read_input_line(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    fl.line_was_request = false;
    fl.line_was_ignored = false;
    fl.line_was_empty = false;
    // Not read again: a terminal would wait for more after its end-of-file key.
    if (fl.source_ended) {
        fl.source_ended = false;
        return 0;
    }
    bool at_start = true;
    bool in_word = false;
    int ahead = kNothingAhead;  // a character take_word_bytes has already read
    int c = next_char(r);
    // The end of a source where a line would begin is no text line: it neither ends a centred,
    // underlined or literal line count nor writes anything.
    if (c == END_OF_INPUT) return 0;
    // Ignore mode covers every text line, empty ones and those that begin with a blank too:
    // an ignored line neither breaks nor writes anything.
    if (fs.ignoring && c != fs.control_char) {
        while (c != '\n' && c != END_OF_INPUT) c = next_char(r);
        fl.source_ended = c == END_OF_INPUT;
        fl.line_was_ignored = true;
        goto end_of_line;
    }
    if (c == '\n') {
        fs.space_request = 1;
        break_line(r);
        fl.line_was_empty = true;
        goto end_of_line;
    }
    if (c == ' ' || c == '\t') break_line(r);  // blank space at the start begins a new line
    for (;;) {
        // A last line without its newline ends like any other line, so that its last word does
        // not run into the first word of the next file and an unfilled line is still written.
        if (c == END_OF_INPUT) {
            fl.source_ended = true;
            c = '\n';
        }
        if (fs.ignoring && c != fs.control_char) {
            while (c != '\n' && c != END_OF_INPUT) c = next_char(r);
            if (c == END_OF_INPUT) fl.source_ended = true;
            fl.word_len = 0;
            fl.line_was_ignored = true;
            goto end_of_line;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!in_word) {
                at_start = false;
                if (c == ' ')
                    append_char(r, ' ', fs.word_attr);
                else if (c == '\t')
                    add_tab(r);
                else
                    goto end_of_line;
            } else {
                if (!append_whole_word(r)) finish_word(r);
                if (c == '\t')
                    add_tab(r);
                else if (fl.line_len != 0)
                    append_char(r, ' ', fs.word_attr);
                // Words one blank apart go from word to word without the steps in between.
                if (c == ' ' && start_next_word(r, ahead)) {
                    c = ahead != kNothingAhead ? ahead : next_char(r);
                    ahead = kNothingAhead;
                    continue;
                }
                in_word = false;
                if (c == '\n') goto end_of_line;
            }
            c = next_char(r);
            continue;
        }
        if (in_word) {
            if (fl.word_len < BUFFER_CHARS) fl.word[fl.word_len++] = static_cast<char>(c);
            if (c == fs.hyphen_char) fl.word_has_mark = true;
            if (!fs.ignoring) ahead = take_word_bytes(r);
        } else if (at_start && c == fs.control_char && fs.literal_count == 0) {
            fl.line_was_request = true;
            return do_request(r);
        } else {
            fl.word[0] = static_cast<char>(c);
            fl.word_len = 1;
            fl.word_has_mark = c == fs.hyphen_char;
            in_word = true;
            if (!fs.ignoring) ahead = take_word_bytes(r);
        }
        at_start = false;
        c = ahead != kNothingAhead ? ahead : next_char(r);
        ahead = kNothingAhead;
    }
end_of_line:
    decrement(fs.underline_count);
    decrement(fs.bold_count);
    decrement(fs.italic_count);
    fs.word_attr = attrs_from_counts(r);
    fs.center_this_line = fs.center_count;
    decrement(fs.center_count);
    decrement(fs.literal_count);
    return 1;
}

void finish_word(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    fl.word[fl.word_len] = '\0';
    fs.word_attr = attrs_from_counts(r);
    // A word whose every character fits needs no count of its marks.
    const int width = fill_width(r);
    if (fs.fill && fl.line_len + fl.word_len > width && fl.line_len + visible_length(r, 0, fl.word_len) > width) {
        if (!fs.hyphenate) {
            end_full_line(r);
        } else {
            for (;;) {
                if (fl.line_len + visible_length(r, 0, fl.word_len) <= fill_width(r))
                    break;
                int last_mark = -1;
                for (int i = 0; i < fl.word_len; ++i)
                    if (is_mark(r, fl.word[i])) last_mark = i;
                if (last_mark < 0) {
                    end_full_line(r);
                    break;
                }
                // The longest head that fits with its hyphen.
                int chosen = -1;
                for (int i = last_mark; i >= 0; --i) {
                    if (!is_mark(r, fl.word[i])) continue;
                    if (fl.line_len + visible_length(r, 0, i) + 1 <= fill_width(r)) {
                        chosen = i;
                        break;
                    }
                }
                if (chosen < 0) {
                    end_full_line(r);
                    break;
                }
                append_word_part(r, 0, chosen);
                append_char(r, '-', fs.word_attr);
                int rest = fl.word_len - chosen - 1;
                std::memmove(fl.word, fl.word + chosen + 1, static_cast<std::size_t>(rest));
                fl.word_len = rest;
                fl.word[rest] = '\0';
                output_line(r, fs.adjust, 0);
            }
        }
    }
    append_word_part(r, 0, fl.word_len);
    fl.word_len = 0;
    fl.word[0] = '\0';
}

void add_tab(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    int fill = fs.tab_fill_char;
    for (int k = 0; k < fs.tab_count; ++k) {
        int stop = fs.tab_stops[k];
        if (current_indent(r) + fl.line_len < stop - 1) {
            while (current_indent(r) + fl.line_len < stop - 1 && fl.line_len < BUFFER_CHARS)
                append_char(r, fill, fs.word_attr);
            return;
        }
    }
    append_char(r, fill, fs.word_attr);
}

void output_line(Run& r, int adjust, int is_break) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    while (fl.line_len > 1 && fl.line[fl.line_len - 1] == ' ') --fl.line_len;
    if (page_is_full(r)) new_page(r);
    put_spaces(r, fs.page_offset);
    if (fs.page_line_numbers) put_number_field(r, fs.page_line + 1);
    if (fs.line_counter) {
        put_number_field(r, fs.line_counter);
        fs.line_counter = static_cast<std::int16_t>(static_cast<std::uint16_t>(fs.line_counter) + 1);
    }
    decrement(fs.number_skip);
    if (fs.center_this_line) {
        int lead = fs.line_length - fl.line_len + 1;
        if (lead > 0) put_spaces(r, lead / 2);
    } else {
        put_spaces(r, current_indent(r));
    }
    if (adjust && !is_break) adjust_line(r);
    put_line(r, fl.line, fl.attr, fl.line_len);
    put_char(r, '\n');
    fl.line_len = 0;
    ++fs.page_line;
    for (int k = 1; k < fs.line_spacing && !r.failed; ++k)
        if (fs.page_line <= text_height(r.fs)) blank_line(r);
    if (!is_break) {
        append_word_part(r, 0, fl.word_len);
        fl.word_len = 0;
        fl.word[0] = '\0';
    }
    if (fs.pending_indent != NONE) fs.indent = fs.pending_indent;
    fs.temp_indent = NONE;
    fs.pending_indent = NONE;
}

// A line without a gap (one word) cannot be widened, nor one already wider than the room:
// both are written as they are.
void adjust_line(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    fl.adjust_from_left = !fl.adjust_from_left;
    int room = fs.line_length - current_indent(r) - fl.line_len;
    if (room <= 0 || !has_gap(r, fl.adjust_from_left)) return;
    for (int run = 2;; ++run) {
        int count = 0;
        if (fl.adjust_from_left) {
            for (int i = 0; i < fl.line_len; ++i) {
                if (fl.line[i] == ' ') {
                    ++count;
                    continue;
                }
                if (count >= 1 && count < run) {
                    if (fl.line_len >= BUFFER_CHARS) return;
                    insert_space(r, i, fl.attr[i - 1]);
                    ++i;  // step over the inserted space
                    if (--room == 0) return;
                }
                count = 0;
            }
        } else {
            for (int i = fl.line_len - 1; i >= 0; --i) {
                if (fl.line[i] == ' ') {
                    ++count;
                    continue;
                }
                if (count >= 1 && count < run) {
                    if (fl.line_len >= BUFFER_CHARS) return;
                    insert_space(r, i + 1, fl.attr[i + 1]);
                    if (--room == 0) return;
                }
                count = 0;
            }
        }
    }
}

// Spacing that cannot be written (a new page was started for it, or the page has no line yet)
// is dropped: kept, it would turn up after some later break far from where it was asked for.
void break_line(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    if (fl.line_len) output_line(r, 0, 1);
    if (fs.blank_request) {
        int count = static_cast<std::uint16_t>(fs.blank_request);
        if (fl.page_begun && count + fs.page_line > text_height(r.fs)) {
            end_page(r);
            begin_page(r);
        }
        for (int n = 0; n < count && !r.failed; ++n) blank_line(r);
        fs.blank_request = 0;
    } else if (fs.space_request) {
        int count = static_cast<std::uint16_t>(fs.space_request);
        if (!fl.page_begun || count + fs.page_line > text_height(r.fs))
            new_page(r);
        else if (fs.page_line != 0)
            for (int n = 0; n < count && !r.failed; ++n) blank_line(r);
        fs.space_request = 0;
    }
}

void blank_line(Run& r) {
    auto& fs = r.fs;
    if (page_is_full(r)) new_page(r);
    if (fs.line_counter)
        fs.line_counter = static_cast<std::int16_t>(static_cast<std::uint16_t>(fs.line_counter) + 1);
    put_char(r, '\n');
    ++fs.page_line;
}

void new_page(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    if (fl.page_begun)
        end_page(r);
    else
        begin_first_page_numbering(r);
    for (int n = static_cast<std::uint16_t>(fs.skip_pages); n > 0 && !r.failed; --n) blank_page(r);
    fs.skip_pages = 0;
    begin_page(r);
}

void begin_page(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    auto& options = r.options;
    fl.page_begun = true;
    if (options.pause_per_page) wait_for_key(r);
    put_newlines(r, fs.margin1);
    put_title(r, fs.page_number & 1 ? fs.odd_header : fs.even_header);
    put_newlines(r, fs.margin2);
    fs.page_line = 0;
}

// Fills the text area with "<" rather than "until equal", so a text area of zero or fewer
// lines (a short page or large margins) cannot call back into a new page without end.
void end_page(Run& r) {
    auto& fs = r.fs;
    while (fs.page_line < text_height(r.fs) && !r.failed) blank_line(r);
    put_newlines(r, fs.margin3);
    put_title(r, fs.page_number & 1 ? fs.odd_footer : fs.even_footer);
    put_newlines(r, fs.margin4);
    if (fs.next_page_number != NONE) {
        fs.page_number = fs.next_page_number;
        fs.next_page_number = NONE;
    } else {
        fs.page_number = static_cast<std::int16_t>(static_cast<std::uint16_t>(fs.page_number) + 1);
    }
}

void blank_page(Run& r) {
    auto& fs = r.fs;
    auto& options = r.options;
    if (options.pause_per_page) wait_for_key(r);
    put_newlines(r, fs.margin1);
    put_title(r, fs.page_number & 1 ? fs.odd_header : fs.even_header);
    put_newlines(r, fs.margin2);
    put_newlines(r, text_height(r.fs));
    put_newlines(r, fs.margin3);
    put_title(r, fs.page_number & 1 ? fs.odd_footer : fs.even_footer);
    fs.page_number = static_cast<std::int16_t>(static_cast<std::uint16_t>(fs.page_number) + 1);
    put_newlines(r, fs.margin4);
    fs.page_line = 0;
}

void eject_page(Run& r) {
    auto& fl = r.fill;
    if (!fl.page_begun) return;
    end_page(r);
    begin_page(r);
}

bool first_page_begun(const Run& r) { return r.fill.page_begun; }

void finish_document(Run& r) {
    auto& fs = r.fs;
    auto& fl = r.fill;
    break_line(r);
    if (fl.page_begun)
        end_page(r);
    else if (fs.skip_pages)
        begin_first_page_numbering(r);
    for (int n = static_cast<std::uint16_t>(fs.skip_pages); n > 0 && !r.failed; --n) blank_page(r);
    fs.skip_pages = 0;
}

void put_title(Run& r, const char* title) {
    auto& fs = r.fs;
    const char delimiter = title[0];
    if (fs.titles_off || delimiter == '\0') {
        put_char(r, '\n');
        return;
    }
    char pn[400];
    char dt[16];
    page_number_text(r, pn);
    date_text(r, dt);
    const int pn_len = static_cast<int>(std::strlen(pn));
    const int dt_len = static_cast<int>(std::strlen(dt));
    put_spaces(r, fs.page_offset);
    int column = 0;
    auto width = [&](const char* p) {
        int w = 0;
        for (; *p && *p != delimiter; ++p) w += *p == '%' ? pn_len : *p == '$' ? dt_len : 1;
        return w;
    };
    auto write_part = [&](const char*& p) {
        for (; *p && *p != delimiter; ++p) {
            if (*p == '%') {
                put_text(r, pn);
                column += pn_len;
            } else if (*p == '$') {
                put_text(r, dt);
                column += dt_len;
            } else {
                put_char(r, static_cast<unsigned char>(*p));
                ++column;
            }
        }
    };
    const char* p = title + 1;
    write_part(p);
    if (*p == '\0') {
        put_char(r, '\n');
        return;
    }
    ++p;
    const int centre = (fs.line_length - width(p)) / 2;
    if (column < centre) {
        put_blanks(r, centre - column);
        column = centre;
    }
    write_part(p);
    if (*p == '\0') {
        put_char(r, '\n');
        return;
    }
    ++p;
    const int right = fs.line_length - width(p);
    if (column < right) {
        put_blanks(r, right - column);
        column = right;
    }
    write_part(p);
    put_char(r, '\n');
}

void page_number_text(const Run& r, char* out) {
    auto& fs = r.fs;
    int n = fs.page_number;
    if (!fs.roman_pages) {
        std::snprintf(out, 16, "%d", n);
        return;
    }
    char* o = out;
    auto add = [&](const char* s) {
        while (*s) *o++ = *s++;
    };
    if (n >= 1) {
        if (n >= 400) add("cd"), n -= 400;
        while (n >= 100) add("c"), n -= 100;
        if (n >= 90) add("xc"), n -= 90;
        if (n >= 50) add("l"), n -= 50;
        if (n >= 40) add("xl"), n -= 40;
        while (n >= 10) add("x"), n -= 10;
        if (n >= 9) add("ix"), n -= 9;
        if (n >= 5) add("v"), n -= 5;
        if (n >= 4) add("iv"), n -= 4;
        while (n-- > 0) add("i");
    }
    *o = '\0';
}

void date_text(Run& r, char* out) {
    // Read from the clock once per run: every title of a document carries the same date.
    FillState& fl = r.fill;
    if (fl.date[0] == '\0') {
        platform::ConsoleDate d = platform::console_date();
        std::snprintf(fl.date, sizeof fl.date, "%2d-%02d-%02d", d.month % 100, d.day % 100, d.year % 100);
    }
    std::memcpy(out, fl.date, sizeof fl.date);
}

}  // namespace formatter
