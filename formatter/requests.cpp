#include "formatter/requests.h"

#include <array>
#include <cstring>

#include "formatter/run.h"

namespace formatter {

namespace {

// A document can name its own file (or a ring of files) in nx, and nothing can stop such a
// loop; no document needs this many switches, so past it the run ends instead of going on
// for ever.
constexpr int kMaxNextFiles = 1000;

inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool at_end_of_line(int c) { return c == '\n' || c == END_OF_INPUT; }
inline std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Unsigned decimal number; 1 when no digit is there. Ends at a blank, tab or newline (consumed)
// or at any other non-digit (consumed). Arithmetic wraps in 16 bits.
void read_count(Run& r, std::int16_t& field) {
    std::uint16_t value = 0;
    bool digits = false;
    if (!at_line_end(r)) {
        for (;;) {
            int c = next_char(r);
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
void read_signed(Run& r, std::int16_t& value, int& sign, int default_sign) {
    std::uint16_t v = 0;
    int items = 0;
    sign = 0;
    for (;;) {
        int c = next_char(r);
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
    skip_rest_of_line(r);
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

void set_value(Run& r, std::int16_t& field) {
    std::int16_t value;
    int sign;
    read_signed(r, value, sign, 0);
    field = apply_signed(field, value, sign);
}

// The rest of the line as text, leading spaces dropped (tabs kept); at most 99 characters are
// kept, the rest of an overlong line is read and dropped.
void read_title_text(Run& r, char* buffer) {
    int c = next_char(r);
    while (c == ' ') c = next_char(r);
    int n = 0;
    while (!at_end_of_line(c)) {
        if (n < TITLE_SIZE - 1) buffer[n++] = static_cast<char>(c);
        c = next_char(r);
    }
    buffer[n] = '\0';
}

void read_char_arg(Run& r, std::int16_t& field) {
    field = NONE;
    for (;;) {
        int c = next_char(r);
        if (at_end_of_line(c)) break;
        if (field == NONE && !is_blank(c)) field = static_cast<std::int16_t>(c);
    }
}

std::int16_t attribute_of(const char* name) {
    return name[0] == 'u' ? ATTR_UNDERLINE : name[0] == 'b' ? ATTR_BOLD : ATTR_ITALIC;
}

// bp and pa. Before the first page has begun, the page to come is numbered from 0 (so .bp
// alone makes it page 1) and there is nothing to eject.
void req_page(Run& r, const char*) {
    auto& fs = r.fs;
    std::int16_t value;
    int sign;
    read_signed(r, value, sign, +1);
    // The pending text is written first: when it does not fit and starts a page of its own,
    // that page keeps its own number, and the number asked for goes to the page after it.
    break_line(r);
    std::int16_t base = first_page_begun(r) ? fs.page_number : std::int16_t{0};
    fs.next_page_number = apply_signed(base, value, sign);
    if (fs.page_line != 0) eject_page(r);
}

void req_ad(Run& r, const char*) { r.fs.adjust = 1; break_line(r); }
void req_ar(Run& r, const char*) { r.fs.roman_pages = 0; }
void req_bl(Run& r, const char*) { read_count(r, r.fs.blank_request); break_line(r); }
void req_br(Run& r, const char*) { break_line(r); }
void req_cc(Run& r, const char*) { read_char_arg(r, r.fs.control_char); }
void req_ce(Run& r, const char*) { read_count(r, r.fs.center_count); break_line(r); }
void req_de(Run& r, const char*) { define_macro(r); }
void req_ds(Run& r, const char*) { r.fs.line_spacing = 2; break_line(r); }
void req_ef(Run& r, const char*) { read_title_text(r, r.fs.even_footer); }
void req_eh(Run& r, const char*) { read_title_text(r, r.fs.even_header); }
void req_fi(Run& r, const char*) { r.fs.fill = 1; break_line(r); }
void req_fo(Run& r, const char*) {
    auto& fs = r.fs;
    read_title_text(r, fs.even_footer);
    std::memcpy(fs.odd_footer, fs.even_footer, TITLE_SIZE);
}
void req_hc(Run& r, const char*) { read_char_arg(r, r.fs.hyphen_char); }
void req_he(Run& r, const char*) {
    auto& fs = r.fs;
    read_title_text(r, fs.even_header);
    std::memcpy(fs.odd_header, fs.even_header, TITLE_SIZE);
}
void req_hx(Run& r, const char*) { r.fs.titles_off = 1; }
void req_hy(Run& r, const char*) { read_count(r, r.fs.hyphenate); }
void req_ig(Run& r, const char*) { r.fs.ignoring = 1; }
void req_in(Run& r, const char*) {
    auto& fs = r.fs;
    std::int16_t value;
    int sign;
    read_signed(r, value, sign, 0);
    break_line(r);
    fs.indent = apply_signed(fs.indent, value, sign);
    fs.pending_indent = NONE;
}
// Relative to the pending indent when one is pending, else to the indent itself (nothing
// pending is stored as -1, which is no useful base).
void req_ix(Run& r, const char*) {
    auto& fs = r.fs;
    std::int16_t value;
    int sign;
    read_signed(r, value, sign, 0);
    std::int16_t base = fs.pending_indent != NONE ? fs.pending_indent : fs.indent;
    fs.pending_indent = apply_signed(base, value, sign);
    fs.indent = fs.pending_indent;
}
void req_li(Run& r, const char*) { read_count(r, r.fs.literal_count); }
void req_ll(Run& r, const char*) { set_value(r, r.fs.line_length); }
void req_ls(Run& r, const char*) { set_value(r, r.fs.line_spacing); }
void req_m1(Run& r, const char*) { read_count(r, r.fs.margin1); }
void req_m2(Run& r, const char*) { read_count(r, r.fs.margin2); }
void req_m3(Run& r, const char*) { read_count(r, r.fs.margin3); }
void req_m4(Run& r, const char*) { read_count(r, r.fs.margin4); }
void req_n1(Run& r, const char*) { r.fs.page_line_numbers = 1; }
void req_n2(Run& r, const char*) { read_count(r, r.fs.line_counter); }
void req_na(Run& r, const char*) { r.fs.adjust = 0; break_line(r); }
// Before the first page has begun nothing has been written that could be kept together. A
// page with nothing on it is not ejected either: the lines would fit no better on the next
// one, and the page would be left blank.
void req_ne(Run& r, const char*) {
    auto& fs = r.fs;
    std::int16_t lines;
    read_count(r, lines);
    if (!first_page_begun(r)) return;
    if (text_height(r.fs) < (lines - 1) * fs.line_spacing + fs.page_line + 1) {
        break_line(r);
        if (fs.page_line != 0) eject_page(r);
    }
}
void req_nf(Run& r, const char*) { r.fs.fill = 0; break_line(r); }
void req_ni(Run& r, const char*) { set_value(r, r.fs.number_indent); }
void req_nn(Run& r, const char*) { set_value(r, r.fs.number_skip); }
void req_nx(Run& r, const char*) {
    if (at_line_end(r)) return;
    char name[100];
    int n = 0;
    bool too_long = false;
    int c = next_char(r);
    while (!at_end_of_line(c) && !is_blank(c)) {
        if (n < static_cast<int>(sizeof name) - 1)
            name[n++] = static_cast<char>(c);
        else
            too_long = true;
        c = next_char(r);
    }
    name[n] = '\0';
    // nx means "go on with this file instead": a replay that is running is given up too.
    if (r.macros.depth > 0) abandon_replays(r);
    // A cut name would name some other file: an overlong name cannot be read.
    if (too_long || !open_file_stream(r, name)) {
        fatal(r, "Telvax: cannot read %s\n", name);
        return;
    }
    if (++r.fs.next_files_opened > kMaxNextFiles) {
        fatal(r, "Telvax: too many nx requests (at most %d)\n", kMaxNextFiles);
        return;
    }
    r.in.stream = &r.in.file;
    r.in.current_char = '\n';  // nothing more of the old line is read
}
void req_of(Run& r, const char*) { read_title_text(r, r.fs.odd_footer); }
void req_oh(Run& r, const char*) { read_title_text(r, r.fs.odd_header); }
void req_pl(Run& r, const char*) { set_value(r, r.fs.page_length); }
void req_po(Run& r, const char*) { set_value(r, r.fs.page_offset); }
void req_ro(Run& r, const char*) { r.fs.roman_pages = 1; }
void req_sk(Run& r, const char*) { read_count(r, r.fs.skip_pages); }
void req_sp(Run& r, const char*) { read_count(r, r.fs.space_request); break_line(r); }
void req_ss(Run& r, const char*) { break_line(r); r.fs.line_spacing = 1; }
// A value of 1 (also what a missing number gives) ends the list, and so does the end of the
// line; stops beyond the twentieth are read and dropped.
void req_ta(Run& r, const char*) {
    auto& fs = r.fs;
    fs.tab_count = 0;
    for (;;) {
        std::int16_t value;
        read_count(r, value);
        if (value == 1) break;
        if (fs.tab_count < MAX_TAB_STOPS) fs.tab_stops[fs.tab_count++] = value;
        if (at_end_of_line(r.in.current_char)) break;
    }
}
void req_tc(Run& r, const char*) {
    auto& fs = r.fs;
    read_char_arg(r, fs.tab_fill_char);
    if (fs.tab_fill_char == NONE) fs.tab_fill_char = TAB_FILL_NONE;
}
void req_ti(Run& r, const char*) {
    auto& fs = r.fs;
    std::int16_t value;
    int sign;
    read_signed(r, value, sign, 0);
    break_line(r);
    fs.temp_indent = apply_signed(fs.indent, value, sign);
}
// The first pair whose first character is c replaces it, once; the list ends at its first NUL,
// and an odd list pairs its last character with that NUL.
void rebuild_translate_map(FormatterState& fs) {
    fs.translate_map = make_identity_map();
    bool taken[256] = {};
    const char* table = fs.translate_table;
    for (int i = 0; i + 1 < TRANSLATE_SIZE && table[i] != '\0'; i += 2) {
        const unsigned char from = static_cast<unsigned char>(table[i]);
        if (taken[from]) continue;
        taken[from] = true;
        fs.translate_map[from] = static_cast<unsigned char>(table[i + 1]);
    }
}

// Pairs up to the end of the line, blanks included; at most 79 characters are kept.
void req_tr(Run& r, const char*) {
    auto& fs = r.fs;
    std::memset(fs.translate_table, 0, TRANSLATE_SIZE);
    rebuild_translate_map(fs);
    if (at_line_end(r)) return;
    int n = 0;
    int c = next_char(r);
    while (!at_end_of_line(c)) {
        if (n < TRANSLATE_SIZE - 1) fs.translate_table[n++] = static_cast<char>(c);
        c = next_char(r);
    }
    rebuild_translate_map(fs);
}
void req_attr(Run& r, const char* name) {
    auto& fs = r.fs;
    std::int16_t* count = name[0] == 'u' ? &fs.underline_count
                        : name[0] == 'b' ? &fs.bold_count
                                         : &fs.italic_count;
    read_count(r, *count);
    if (*count != 0) fs.word_attr = static_cast<std::int16_t>(fs.word_attr | attribute_of(name));
}

struct Request {
    char name[3];
    void (*handler)(Run& r, const char* name);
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

// kRequests by name: for the two characters of a name (each below 128), 1 + the index of the
// first entry of that name, or 0 when no request has it. Derived from kRequests.
constexpr int kNameChars = 128;
constexpr std::array<std::uint8_t, kNameChars * kNameChars> make_request_index() {
    std::array<std::uint8_t, kNameChars * kNameChars> index{};
    for (int i = 0; kRequests[i].handler; ++i) {
        auto& slot = index[static_cast<unsigned char>(kRequests[i].name[0]) * kNameChars +
                           static_cast<unsigned char>(kRequests[i].name[1])];
        if (slot == 0) slot = static_cast<std::uint8_t>(i + 1);
    }
    return index;
}
constexpr auto kRequestIndex = make_request_index();
static_assert(kRequestIndex['b' * kNameChars + 'p'] != 0 && kRequests[kRequestIndex['i' * kNameChars + 't'] - 1].handler == req_attr &&
              kRequestIndex['x' * kNameChars + 'x'] == 0);

}  // namespace

int at_line_end(Run& r) {
    for (;;) {
        int c = next_char(r);
        if (is_blank(c)) continue;
        if (at_end_of_line(c)) return 1;
        push_back(r, c);
        return 0;
    }
}

void skip_rest_of_line(Run& r) {
    while (!at_end_of_line(r.in.current_char)) next_char(r);
}

int do_request(Run& r) {
    auto& fs = r.fs;
    if (at_line_end(r)) return r.in.current_char != END_OF_INPUT;
    int c1 = next_char(r);
    if (c1 == '.') {
        // An end line: ends ignore mode, and the body being replayed.
        fs.ignoring = 0;
        skip_rest_of_line(r);
        if (r.macros.depth > 0) end_macro(r);
        return r.in.current_char != END_OF_INPUT;
    }
    if (fs.ignoring) {
        skip_rest_of_line(r);
        return r.in.current_char != END_OF_INPUT;
    }
    int c2 = next_char(r);
    char name[3] = {static_cast<char>(c1), 0, 0};
    if (!at_end_of_line(c2)) name[1] = static_cast<char>(c2);
    int entry = find_macro(r, name);
    if (entry >= 0) {
        invoke_macro(r, entry);
        return r.in.current_char != END_OF_INPUT;
    }
    const unsigned char n0 = static_cast<unsigned char>(name[0]);
    const unsigned char n1 = static_cast<unsigned char>(name[1]);
    if (n0 < kNameChars && n1 < kNameChars) {
        if (const int entry = kRequestIndex[n0 * kNameChars + n1]) kRequests[entry - 1].handler(r, kRequests[entry - 1].name);
    }
    skip_rest_of_line(r);
    return r.in.current_char != END_OF_INPUT;
}

}  // namespace formatter
