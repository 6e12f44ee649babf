// A run of Telvax is an object of its own: several runs at once in one process do not disturb
// each other, and a run that a message ends unwinds with nothing written after the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formatter/driver.h"

namespace {

struct Captured {
    std::string document;
    std::string printcap;  // empty: no PRINTCAP file
    std::string out;
    std::string err;
    int status = -1;
};

void append_out(void* context, const char* data, std::size_t size) { static_cast<Captured*>(context)->out.append(data, size); }
void append_err(void* context, const char* data, std::size_t size) { static_cast<Captured*>(context)->err.append(data, size); }
bool document_only(void* context, const char* name, const unsigned char** data, std::size_t* size) {
    const Captured& c = *static_cast<Captured*>(context);
    if (name && (std::strcmp(name, "PRINTCAP") != 0 || c.printcap.empty())) return false;  // no nx file
    const std::string& doc = name ? c.printcap : c.document;
    *data = reinterpret_cast<const unsigned char*>(doc.data());
    *size = doc.size();
    return true;
}

// One run with the arguments `argv` (the program's name first) of the document from standard
// input, `printcap` the PRINTCAP file (empty: none).
Captured run_on(const std::string& document, std::vector<const char*> argv, std::uint64_t step_limit,
                const std::string& printcap = "") {
    Captured c;
    c.document = document;
    c.printcap = printcap;
    formatter::RunHooks hooks;
    hooks.context = &c;
    hooks.write_out = append_out;
    hooks.write_err = append_err;
    hooks.open_input = document_only;
    hooks.step_limit = step_limit;
    c.status = formatter::run(static_cast<int>(argv.size()), argv.data(), &hooks);
    return c;
}

// One run of the document from standard input with -t.
Captured format(const std::string& document, std::uint64_t step_limit = 0) {
    return run_on(document, {"telvax", "-t"}, step_limit);
}

std::string macro_document() {
    std::string doc = ".hc ^\n.he 'left'% of them'right'\n.de hd\n.sp 2\n.ce\n.bo 1\n..\n.de pp\n.ti +3\n..\n";
    for (int i = 0; i < 300; ++i)
        doc += ".hd\nHeading " + std::to_string(i) + "\n.pp\nwords that fill and ad^just lines, some of them "
               "long enough to break, hy^phen^ation included " + std::to_string(i * 7) + "\n";
    return doc;
}

std::string settings_document() {
    std::string doc = ".ll 40\n.ro\n.n2 1\n.fo ''- % -''\n.ul 3\n";
    for (int i = 0; i < 400; ++i) doc += "line " + std::to_string(i) + " of a narrower page with numbered lines\n";
    return doc;
}

// A document that reaches every way a character can take through the formatter: words of
// every length (past the line buffer too), runs of blanks and tabs, a tab fill of byte 255,
// hyphenation marks, underline, bold and italic, translation, centring, unfilled and
// unadjusted text, narrow and wide lines, numbered lines, and pages selected or not. About
// 600 KB of output, so that it is handed over in many pieces.
std::string every_path_document() {
    std::string doc = ".he 'left'% of %'right'\n.fo ''- % -''\n.hc ^\n";
    const char* words[] = {"a", "bb", "ccc", "dddd", "hy^phen^ated", "x.y,", "[q]", "12345", "exactly16letters",
                           "seventeen-letters", "twenty-four-characters-x", "long^er^word", "tail-end"};
    const char* gaps[] = {" ", " ", " ", "  ", "   ", "\t", "    "};
    const char* requests[] = {".ul 2", ".bo 1", ".it 1", ".ul 1\n.bo 1", ".ti 4", ".in 3", ".in 0", ".ce 1",
                              ".nf", ".fi", ".na", ".ad", ".ll 30", ".ll 65", ".ll 200", ".tr ab", ".tr",
                              ".tc", ".tc .", ".n2 1", ".n2 0", ".hc", ".hc ^", ".po 2", ".po 0", ".ls 2",
                              ".ls 1", ".bp", ".sp 3"};
    unsigned seed = 1962;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int line = 0; line < 12000; ++line) {
        if (next(7) == 0) {
            doc += requests[next(sizeof requests / sizeof requests[0])];
            doc += '\n';
            continue;
        }
        if (next(10) == 0) doc += "   ";
        for (unsigned k = 0, n = 1 + next(14); k < n; ++k) {
            doc += words[next(sizeof words / sizeof words[0])];
            doc += gaps[next(sizeof gaps / sizeof gaps[0])];
        }
        if (next(40) == 0) doc += std::string(300, 'w');
        doc += '\n';
    }
    return doc;
}

// Runs with a step limit take every character one at a time through the careful path; every
// other run takes the short ways (whole words from the input buffer, runs of characters
// copied at once, eight bytes at a time). Both must write the same bytes in every mode.
TEST(RunRecord, ShortWaysWriteWhatTheCarefulPathWrites) {
    const std::string doc = every_path_document();
    const char* const modes[][4] = {{"-t"}, {"-t", "-h"}, {"-d"}, {"-d", "-h"}, {"-plp"}, {"-t", "+3", "-60"}};
    for (const auto& mode : modes) {
        std::vector<const char*> args{"telvax"};
        std::string name;
        for (const char* a : mode)
            if (a) {
                args.push_back(a);
                name += std::string(a) + " ";
            }
        auto format_with = [&](std::uint64_t step_limit) {
            return run_on(doc, args, step_limit,
                          "lp, us=\"<u>\", ue=\"</u>\", bs=\"\\033[1m\", be=\"\\033[0m\", is=\"/\", ie=\"|\".\n");
        };
        const Captured careful = format_with(~std::uint64_t{0});
        const Captured quick = format_with(0);
        EXPECT_EQ(careful.status, quick.status) << name;
        EXPECT_EQ(careful.err, quick.err) << name;
        EXPECT_GT(quick.out.size(), std::size_t{1} << 17) << name;
        EXPECT_TRUE(careful.out == quick.out) << name << ": outputs differ from byte "
                                              << std::mismatch(careful.out.begin(), careful.out.end(),
                                                               quick.out.begin(), quick.out.end()).first -
                                                     careful.out.begin();
    }
}

// Each run on its own thread, twice at once with different documents and macros replayed
// from each run's own store: every output is the one the run gives alone.
TEST(RunRecord, TwoRunsAtOnceEachAsAlone) {
    const std::string docs[2] = {macro_document(), settings_document()};
    const Captured alone[2] = {format(docs[0]), format(docs[1])};
    ASSERT_EQ(0, alone[0].status) << alone[0].err;
    ASSERT_EQ(0, alone[1].status) << alone[1].err;
    ASSERT_NE(alone[0].out, alone[1].out);
    for (int round = 0; round < 10; ++round) {
        Captured together[2];
        std::thread a([&] { together[0] = format(docs[0]); });
        std::thread b([&] { together[1] = format(docs[1]); });
        a.join();
        b.join();
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(alone[k].status, together[k].status) << "round " << round << " run " << k;
            EXPECT_EQ(alone[k].err, together[k].err) << "round " << round << " run " << k;
            EXPECT_TRUE(alone[k].out == together[k].out) << "round " << round << " run " << k;
        }
    }
}

// A run stopped by its step limit in the middle of reading, of a replay or of pages of blank
// lines writes the message once, and its output is exactly what came before: a beginning of
// the output of the run without a limit.
TEST(RunRecord, MessageEndsTheRunWithNothingWrittenAfterIt) {
    struct Case {
        const char* id;
        std::string document;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"reading text", settings_document(), 3000},
        {"replaying macros", macro_document(), 5000},
        {"skipped pages", ".pl 200\n.sk 50\n.bp\ntext\n", 3000},
        // Pages the run would spend minutes on: the run must end soon after the message.
        {"huge skipped pages", ".pl 32000\n.sk 65000\n.bp\ntext\n", 3000},
    };
    for (const Case& c : cases) {
        const Captured limited = format(c.document, c.limit);
        EXPECT_EQ(1, limited.status) << c.id;
        EXPECT_EQ("Telvax: the document takes too long, stopped\n", limited.err) << c.id;
        EXPECT_FALSE(limited.out.empty()) << c.id;
        if (std::strcmp(c.id, "huge skipped pages") == 0) continue;
        const Captured whole = format(c.document);
        ASSERT_EQ(0, whole.status) << c.id << ": " << whole.err;
        ASSERT_LT(limited.out.size(), whole.out.size()) << c.id;
        EXPECT_TRUE(whole.out.compare(0, limited.out.size(), limited.out) == 0) << c.id;
    }
}

}  // namespace
