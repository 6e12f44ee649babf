#include "formatter/requests.h"

#include <cstring>

#include "formatter/char_output.h"
#include "formatter/driver.h"
#include "formatter/filling_layout.h"
#include "formatter/macro_store.h"

namespace formatter {

FormatterState fs;

namespace {

// A document can name its own file (or a ring of files) in nx, and nothing can stop such a
// loop; no document needs this many switches, so past it the run ends instead of going on
// for ever.
constexpr int kMaxNextFiles = 1000;
int next_files_opened = 0;  // nx switches in this run

inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool at_end_of_line(int c) { return c == '\n' || c == END_OF_INPUT; }
inline std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Unsigned decimal number; 1 when no digit is there. Ends at a blank, tab or newline (consumed)
// or at any other non-digit (consumed). Arithmetic wraps in 16 bits.
void read_count(std::int16_t& field) {
    std::uint16_t value = 0;
    bool digits = false;
    if (!at_line_end()) {
        for (;;) {
            int c = next_char();
            if (c == END_OF_INPUT || is_blank(c) || c == '\n') break;
            if (c < '0' || c > '9') break;
            value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
            digits = true;
        }
    }
    field = digits ? static_cast<std::int16_t>(value) : std::int16_t{1};
}

// Number with an optional sign; reads to the end of the line. No digit and no sign gives 1
// with default_sign.
void read_signed(std::int16_t& value, int& sign, int default_sign) {
    std::uint16_t v = 0;
    int items = 0;
    sign = 0;
    for (;;) {
        int c = next_char();
        if (at_end_of_line(c)) break;
        if (is_blank(c)) {
            if (items == 0) continue;
            break;
        }
        if (c >= '0' && c <= '9') {
            v = static_cast<std::uint16_t>(v * 10 + (c - '0'));
            ++items;
            continue;
        }
        if ((c == '+' || c == '-') && items == 0) {
            sign = c == '+' ? 1 : -1;
            ++items;
            continue;
        }
        break;
    }
    skip_rest_of_line();
    if (items == 0) {
        v = 1;
        sign = default_sign;
    }
    value = static_cast<std::int16_t>(v);
}

std::int16_t apply_signed(std::int16_t base, std::int16_t value, int sign) {
    if (sign > 0) return wrap16(base + value);
    if (sign < 0) return wrap16(base - value);
    return value;
}

void set_value(std::int16_t& field) {
    std::int16_t value;
    int sign;
    read_signed(value, sign, 0);
    field = apply_signed(field, value, sign);
}

// The rest of the line as text, leading spaces dropped (tabs kept); at most 99 characters are
// kept, the rest of an overlong line is read and dropped.
void read_title_text(char* buffer) {
    int c = next_char();
    while (c == ' ') c = next_char();
    int n = 0;
    while (!at_end_of_line(c)) {
        if (n < TITLE_SIZE - 1) buffer[n++] = static_cast<char>(c);
        c = next_char();
    }
    buffer[n] = '\0';
}

void read_char_arg(std::int16_t& field) {
    field = NONE;
    for (;;) {
        int c = next_char();
        if (at_end_of_line(c)) break;
        if (field == NONE && !is_blank(c)) field = static_cast<std::int16_t>(c);
    }
}

std::int16_t attribute_of(const char* name) {
    return name[0] == 'u' ? ATTR_UNDERLINE : name[0] == 'b' ? ATTR_BOLD : ATTR_ITALIC;
}

// bp and pa. Before the first page has begun, the page to come is numbered from 0 (so .bp
// alone makes it page 1) and there is nothing to eject.
void req_page(const char*) {
    std::int16_t value;
    int sign;
    read_signed(value, sign, +1);
    // The pending text is written first: when it does not fit and starts a page of its own,
    // that page keeps its own number, and the number asked for goes to the page after it.
    break_line();
    std::int16_t base = first_page_begun() ? fs.page_number : std::int16_t{0};
    fs.next_page_number = apply_signed(base, value, sign);
    if (fs.page_line != 0) eject_page();
}

void req_ad(const char*) { fs.adjust = 1; break_line(); }
void req_ar(const char*) { fs.roman_pages = 0; }
void req_bl(const char*) { read_count(fs.blank_request); break_line(); }
void req_br(const char*) { break_line(); }
void req_cc(const char*) { read_char_arg(fs.control_char); }
void req_ce(const char*) { read_count(fs.center_count); break_line(); }
void req_de(const char*) { define_macro(); }
void req_ds(const char*) { fs.line_spacing = 2; break_line(); }
void req_ef(const char*) { read_title_text(fs.even_footer); }
void req_eh(const char*) { read_title_text(fs.even_header); }
void req_fi(const char*) { fs.fill = 1; break_line(); }
void req_fo(const char*) {
    read_title_text(fs.even_footer);
    std::memcpy(fs.odd_footer, fs.even_footer, TITLE_SIZE);
}
void req_hc(const char*) { read_char_arg(fs.hyphen_char); }
void req_he(const char*) {
    read_title_text(fs.even_header);
    std::memcpy(fs.odd_header, fs.even_header, TITLE_SIZE);
}
void req_hx(const char*) { fs.titles_off = 1; }
void req_hy(const char*) { read_count(fs.hyphenate); }
void req_ig(const char*) { fs.ignoring = 1; }
void req_in(const char*) {
    std::int16_t value;
    int sign;
    read_signed(value, sign, 0);
    break_line();
    fs.indent = apply_signed(fs.indent, value, sign);
    fs.pending_indent = NONE;
}
// Relative to the pending indent when one is pending, else to the indent itself (nothing
// pending is stored as -1, which is no useful base).
void req_ix(const char*) {
    std::int16_t value;
    int sign;
    read_signed(value, sign, 0);
    std::int16_t base = fs.pending_indent != NONE ? fs.pending_indent : fs.indent;
    fs.pending_indent = apply_signed(base, value, sign);
    fs.indent = fs.pending_indent;
}
void req_li(const char*) { read_count(fs.literal_count); }
void req_ll(const char*) { set_value(fs.line_length); }
void req_ls(const char*) { set_value(fs.line_spacing); }
void req_m1(const char*) { read_count(fs.margin1); }
void req_m2(const char*) { read_count(fs.margin2); }
void req_m3(const char*) { read_count(fs.margin3); }
void req_m4(const char*) { read_count(fs.margin4); }
void req_n1(const char*) { fs.page_line_numbers = 1; }
void req_n2(const char*) { read_count(fs.line_counter); }
void req_na(const char*) { fs.adjust = 0; break_line(); }
// Before the first page has begun nothing has been written that could be kept together. A
// page with nothing on it is not ejected either: the lines would fit no better on the next
// one, and the page would be left blank.
void req_ne(const char*) {
    std::int16_t lines;
    read_count(lines);
    if (!first_page_begun()) return;
    if (text_height() < (lines - 1) * fs.line_spacing + fs.page_line + 1) {
        break_line();
        if (fs.page_line != 0) eject_page();
    }
}
void req_nf(const char*) { fs.fill = 0; break_line(); }
void req_ni(const char*) { set_value(fs.number_indent); }
void req_nn(const char*) { set_value(fs.number_skip); }
void req_nx(const char*) {
    if (at_line_end()) return;
    char name[100];
    int n = 0;
    bool too_long = false;
    int c = next_char();
    while (!at_end_of_line(c) && !is_blank(c)) {
        if (n < static_cast<int>(sizeof name) - 1)
            name[n++] = static_cast<char>(c);
        else
            too_long = true;
        c = next_char();
    }
    name[n] = '\0';
    // nx means "go on with this file instead": a replay that is running is given up too.
    if (macro_depth > 0) abandon_replays();
    // A cut name would name some other file: an overlong name cannot be read.
    if (too_long || !open_file_stream(name))
        fatal("Telvax: cannot read %s\n", name);
    if (++next_files_opened > kMaxNextFiles)
        fatal("Telvax: too many nx requests (at most %d)\n", kMaxNextFiles);
    input_stream = &file_stream;
    current_char = '\n';  // nothing more of the old line is read
}
void req_of(const char*) { read_title_text(fs.odd_footer); }
void req_oh(const char*) { read_title_text(fs.odd_header); }
void req_pl(const char*) { set_value(fs.page_length); }
void req_po(const char*) { set_value(fs.page_offset); }
void req_ro(const char*) { fs.roman_pages = 1; }
void req_sk(const char*) { read_count(fs.skip_pages); }
void req_sp(const char*) { read_count(fs.space_request); break_line(); }
void req_ss(const char*) { break_line(); fs.line_spacing = 1; }
// A value of 1 (also what a missing number gives) ends the list, and so does the end of the
// line; stops beyond the twentieth are read and dropped.
void req_ta(const char*) {
    fs.tab_count = 0;
    for (;;) {
        std::int16_t value;
        read_count(value);
        if (value == 1) break;
        if (fs.tab_count < MAX_TAB_STOPS) fs.tab_stops[fs.tab_count++] = value;
        if (at_end_of_line(current_char)) break;
    }
}
void req_tc(const char*) {
    read_char_arg(fs.tab_fill_char);
    if (fs.tab_fill_char == NONE) fs.tab_fill_char = TAB_FILL_NONE;
}
void req_ti(const char*) {
    std::int16_t value;
    int sign;
    read_signed(value, sign, 0);
    break_line();
    fs.temp_indent = apply_signed(fs.indent, value, sign);
}
// Pairs up to the end of the line, blanks included; at most 79 characters are kept.
void req_tr(const char*) {
    std::memset(fs.translate_table, 0, TRANSLATE_SIZE);
    if (at_line_end()) return;
    int n = 0;
    int c = next_char();
    while (!at_end_of_line(c)) {
        if (n < TRANSLATE_SIZE - 1) fs.translate_table[n++] = static_cast<char>(c);
        c = next_char();
    }
}
void req_attr(const char* name) {
    std::int16_t* count = name[0] == 'u' ? &fs.underline_count
                        : name[0] == 'b' ? &fs.bold_count
                                         : &fs.italic_count;
    read_count(*count);
    if (*count != 0) fs.word_attr = static_cast<std::int16_t>(fs.word_attr | attribute_of(name));
}

struct Request {
    char name[3];
    void (*handler)(const char* name);
};

// The 51 requests in their table order, ending with a null entry.
constexpr Request kRequests[] = {
    {"ad", req_ad}, {"ar", req_ar}, {"bl", req_bl},     {"bp", req_page}, {"br", req_br},
    {"cc", req_cc}, {"ce", req_ce}, {"de", req_de},     {"ds", req_ds},   {"ef", req_ef},
    {"eh", req_eh}, {"fi", req_fi}, {"fo", req_fo},     {"hc", req_hc},   {"he", req_he},
    {"hx", req_hx}, {"hy", req_hy}, {"ig", req_ig},     {"in", req_in},   {"ix", req_ix},
    {"li", req_li}, {"ll", req_ll}, {"ls", req_ls},     {"m1", req_m1},   {"m2", req_m2},
    {"m3", req_m3}, {"m4", req_m4}, {"n1", req_n1},     {"n2", req_n2},   {"na", req_na},
    {"ne", req_ne}, {"nf", req_nf}, {"ni", req_ni},     {"nn", req_nn},   {"nx", req_nx},
    {"of", req_of}, {"oh", req_oh}, {"pa", req_page},   {"pl", req_pl},   {"po", req_po},
    {"ro", req_ro}, {"sk", req_sk}, {"sp", req_sp},     {"ss", req_ss},   {"ta", req_ta},
    {"tc", req_tc}, {"ti", req_ti}, {"tr", req_tr},     {"ul", req_attr}, {"bo", req_attr},
    {"it", req_attr}, {"", nullptr},
};
static_assert(sizeof kRequests / sizeof kRequests[0] == 52, "51 requests and the null entry");

}  // namespace

int at_line_end() {
    for (;;) {
        int c = next_char();
        if (is_blank(c)) continue;
        if (at_end_of_line(c)) return 1;
        push_back(c);
        return 0;
    }
}

void skip_rest_of_line() {
    while (!at_end_of_line(current_char)) next_char();
}

int do_request() {
    if (at_line_end()) return current_char != END_OF_INPUT;
    int c1 = next_char();
    if (c1 == '.') {
        // An end line: ends ignore mode, and the body being replayed.
        fs.ignoring = 0;
        skip_rest_of_line();
        if (macro_depth > 0) end_macro();
        return current_char != END_OF_INPUT;
    }
    if (fs.ignoring) {
        skip_rest_of_line();
        return current_char != END_OF_INPUT;
    }
    int c2 = next_char();
    char name[3] = {static_cast<char>(c1), 0, 0};
    if (!at_end_of_line(c2)) name[1] = static_cast<char>(c2);
    int entry = find_macro(name);
    if (entry >= 0) {
        invoke_macro(entry);
        return current_char != END_OF_INPUT;
    }
    for (const Request* r = kRequests; r->handler; ++r) {
        if (r->name[0] == name[0] && r->name[1] == name[1] && name[2] == '\0') {
            r->handler(r->name);
            break;
        }
    }
    skip_rest_of_line();
    return current_char != END_OF_INPUT;
}

void requests_reset() {
    fs = FormatterState{};
    next_files_opened = 0;
}

}  // namespace formatter
