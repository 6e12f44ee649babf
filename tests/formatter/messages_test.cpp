// Every message of Telvax with its exit status: the command line, input files, the macro
// store and the PRINTCAP reader (each error names the line it was found on).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/files.h"
#include "tests/formatter/run_support.h"

namespace {

using platform::fault::Point;
using telvax_test::render_messages;

// Lets a row without a forced failure say so by name; it converts to an empty `fault` field, and
// then nothing is armed before the run.
constexpr std::nullopt_t kNoFault = std::nullopt;

// The notice that goes with exit status 0: both rows that expect it run without -p, one with no
// PRINTCAP at all and one whose file does not begin with a default entry.
constexpr const char* kNoDefault = "Telvax: no default in PRINTCAP file\n   Using -t style printer control\n";
// Written once the printer is settled, whether by -plp or by a default entry, so it stands before
// any error found later in the file. Rows that fail inside the default entry itself expect no such
// line. The double space before the name and the single one after it are part of the text.
constexpr const char* kUsingLp = "Telvax: using printer spec for  lp \n";

// One run and all that is expected of it. The rows fill the fields by position, so a new field in
// the middle shifts every row of the table.
struct MessageCase {
    const char* id;
    const char* why;
    // Handed to the run exactly as listed: a row that wants its document read has to name in.tvx
    // here.
    std::vector<std::string> args;  // the input file in.tvx is added at the end unless empty
    // Saved as in.tvx for each row, also for one whose arguments never mention that file.
    const char* input;
    std::optional<std::string> printcap;  // nullopt: no PRINTCAP file
    std::optional<platform::fault::Point> fault;  // one operation that fails
    std::string want_err;
    int want_status;
    // True demands empty output. False demands some output when the status is 0, and checks
    // nothing about it when the status is not 0.
    bool want_no_output;
};

std::string pc_error(const char* text, int line) {
    return std::string("Telvax: ") + text + "\n        Line " + std::to_string(line) + " in PRINTCAP file.\n";
}

// Rows are independent of each other, so their order only groups them. In PRINTCAP strings a C++
// hex escape runs on over every hex digit after it: "\x1a." works because a period is not one,
// while a letter from a to f there would be swallowed.
const MessageCase kCases[] = {
    // Command line and input files.
    {"usage", "an unknown option stops the run before anything is read", {"-x", "missing.tvx"}, "",
     std::nullopt, kNoFault,
     "usage: Telvax [+00] [-00] [-s][-h][-d][-t][-pPRINTER] file ...\n", 1, true},
    {"cannot-read", "an input file that is not there", {"-t", "nothing.tvx"}, "", std::nullopt,
     kNoFault, "Telvax: cannot read nothing.tvx\n", 1, true},
    {"cannot-read-second", "the first file's output stays written", {"-t", "in.tvx", "gone.tvx"},
     ".nf\n.pl 3\n.m1 0\n.m2 0\n.m3 0\n.m4 0\nfirst\n", std::nullopt, kNoFault,
     "Telvax: cannot read gone.tvx\n", 1, false},
    {"option-after-file", "options must come first: -s is a file name", {"-t", "in.tvx", "-s"}, "x\n",
     std::nullopt, kNoFault, "Telvax: cannot read -s\n", 1, false},
    {"nx-cannot-read", "nx names a file that is not there", {"-t", "in.tvx"}, ".nx missing.tvx\n",
     std::nullopt, kNoFault, "Telvax: cannot read missing.tvx\n", 1, true},
    {"nx-name-too-long", "a name over 99 characters is not cut to some other file's name", {"-t", "in.tvx"},
     ".nx aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
     std::nullopt, kNoFault,
     "Telvax: cannot read aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
     1, true},
    {"nx-loop", "a file that names itself in nx is a loop nothing else would stop", {"-t", "in.tvx"},
     ".nx in.tvx\n", std::nullopt, kNoFault,
     "Telvax: too many nx requests (at most 1000)\n", 1, true},
    // The macro store.
    {"temp-open", "the store cannot be created", {"-t", "in.tvx"}, ".de xx\nbody\n..\n", std::nullopt,
     Point::scratch_create, "Telvax: cannot open temp file\n", 1, true},
    {"temp-read-open", "the store cannot be opened for reading", {"-t", "in.tvx"}, ".de xx\nbody\n..\n.xx\n",
     std::nullopt, Point::scratch_reopen, "Telvax: cannot read-open temp file\n", 1, true},
    {"temp-position", "the write position cannot be had", {"-t", "in.tvx"}, ".de xx\nbody\n..\n", std::nullopt,
     Point::store_position, "Telvax: positioning error in zororize\n", 1, true},
    {"temp-seek", "positioning at a body fails", {"-t", "in.tvx"}, ".de xx\nbody\n..\n.xx\n", std::nullopt,
     Point::store_seek, "Telvax: error seeking macro xx\n", 1, true},
    {"macro-recursion", "a macro that calls itself stops at 11 replays instead of overrunning",
     {"-t", "in.tvx"}, ".de rr\n.rr\n..\n.rr\n", std::nullopt, kNoFault,
     "Telvax: macro rr called more than 11 deep\n", 1, true},
    // PRINTCAP notices (the run goes on) and failures.
    {"pc-missing", "no PRINTCAP and no -p: overstrike with a notice", {"in.tvx"}, "x\n", std::nullopt,
     kNoFault, kNoDefault, 0, false},
    {"pc-missing-named", "no PRINTCAP but -p: the run ends", {"-pabc", "in.tvx"}, "x\n", std::nullopt,
     kNoFault, "Telvax: cannot open PRINTCAP file\n", 1, true},
    {"pc-no-default", "without -p the file must begin with its default entry", {"in.tvx"}, "x\n",
     std::string("lp, us=\"u\".\n"), kNoFault, kNoDefault, 0, false},
    {"pc-empty-p", "-p with nothing after it uses the default entry", {"-p", "in.tvx"}, "x\n",
     std::string("default = lp.\nlp.\n"), kNoFault, kUsingLp, 0, false},
    {"pc-default-eof", "end of file before the default entry's period", {"in.tvx"}, "x\n",
     std::string("default = lp \n\n"), kNoFault,
     pc_error("unexpected end of PRINTCAP file.", 3), 1, true},
    {"pc-default-period", "something else than the period", {"in.tvx"}, "x\n", std::string("default = lp ,\n"),
     kNoFault, pc_error("default spec missing period.", 1), 1, true},
    {"pc-not-found", "no entry names the printer", {"in.tvx"}, "x\n",
     std::string("default = zz.\nlp, us=\"x\".\n"), kNoFault,
     "Telvax: using printer spec for  zz \n" + pc_error("can't find spec for correct printer.", 3), 1, true},
    {"pc-entry-eof", "end of file inside an entry", {"-plp", "in.tvx"}, "x\n",
     std::string("lp, us = \"x\"\n"), kNoFault,
     kUsingLp + pc_error("unexpected end of PRINTCAP file.", 2), 1, true},
    {"pc-ctrl-z", "a Ctrl-Z ends the file", {"-plp", "in.tvx"}, "x\n",
     std::string("lp, us = \"x\"\x1a.\n"), kNoFault,
     kUsingLp + pc_error("unexpected end of PRINTCAP file.", 1), 1, true},
    {"pc-separator", "a separator that is none of . | , : ;", {"-plp", "in.tvx"}, "x\n",
     std::string("\nlp ! us=\"x\".\n"), kNoFault,
     kUsingLp + pc_error("illegal separator in PRINTCAP file", 2), 1, true},
    {"pc-word-eof", "end of file inside a word", {"-plp", "in.tvx"}, "x\n", std::string("lp | la"),
     kNoFault, kUsingLp + pc_error("premature end of PRINTCAP file", 1), 1, true},
    {"pc-string-missing", "end of file where a string is expected", {"-plp", "in.tvx"}, "x\n",
     std::string("lp, us =\n"), kNoFault,
     kUsingLp + pc_error("unexpected end of PRINTCAP file", 2), 1, true},
    {"pc-quote", "no double quote where a string is expected", {"-plp", "in.tvx"}, "x\n",
     std::string("lp,\n us = x.\n"), kNoFault,
     kUsingLp + pc_error("double quote expected", 2), 1, true},
    {"pc-string-eof", "end of file inside a string; its line feeds are not counted", {"-plp", "in.tvx"}, "x\n",
     std::string("lp, us = \"a\nb\nc"), kNoFault,
     kUsingLp + pc_error("premature end of PRINTCAP file", 1), 1, true},
    {"pc-octal", "a backslash needs three octal digits: \\33E fails at E", {"-plp", "in.tvx"}, "x\n",
     std::string("lp,\nus = \"\\33E\".\n"), kNoFault,
     kUsingLp + pc_error("error in reading octal number", 2), 1, true},
    {"pc-skip-eof", "end of file while looking for =", {"-plp", "in.tvx"}, "x\n", std::string("lp, us\n\n"),
     kNoFault, kUsingLp + pc_error("unexpected end of PRINTCAP file", 3), 1, true},
    {"pc-earlier-entry", "entries before the selected one are checked too", {"-plp", "in.tvx"}, "x\n",
     std::string("aa, us = \"\\9\".\nlp.\n"), kNoFault,
     kUsingLp + pc_error("error in reading octal number", 1), 1, true},
    {"pc-t-skips", "-t never reads PRINTCAP, even with -p", {"-t", "-pX", "in.tvx"}, "x\n",
     std::string("garbage"), kNoFault, "", 0, false},
};

// Empty on purpose: a row's directory, files and fault are set up in the test body, so nothing is
// carried in the fixture.
class Messages : public testing::TestWithParam<MessageCase> {};

// Lays out the row's files, arms its fault if it has one, runs the library once and compares
// messages, status and output. The checks are EXPECTs, so one failing row shows every difference
// at once.
TEST_P(Messages, WrittenWithStatus) {
    const MessageCase& c = GetParam();
    telvax_test::ScratchDir dir;
    dir.write("in.tvx", c.input);
    if (c.printcap) dir.write("PRINTCAP", *c.printcap);
    // Armed last, with the files already written, so that the run is what meets the failure.
    if (c.fault) platform::fault::fail_next(*c.fault);
    telvax_test::RunResult r = telvax_test::run_library(c.args);
    // A run may end before it reaches the armed operation; without this the fault would stay set
    // and strike a later test in the same process.
    platform::fault::clear();
    // Both sides go through the same rendering, so the table can hold the messages as plain text.
    EXPECT_EQ(render_messages(c.want_err), render_messages(r.err)) << c.id << ": " << c.why;
    EXPECT_EQ(c.want_status, r.status) << c.id << ": " << c.why;
    if (c.want_no_output) {
        EXPECT_EQ("", r.out) << c.id;
    } else if (c.want_status == 0) {
        EXPECT_NE("", r.out) << c.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Messages, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MessageCase>& info) {
                             std::string n = info.param.id;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names and wants them unique: "pc-octal" becomes "pc_octal", so two
                             // ids must differ in more than punctuation.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A file or directory of the user's named like the old store is none of the run's business:
// runs that succeed and runs that end through a message leave it exactly as it was.
TEST(MacroStore, PlantedStoreNameIsNeverTouched) {
    namespace fs = std::filesystem;
    struct Doc {
        const char* id;
        const char* input;
        int want_status;
        const char* want_err;
    };
    // Three ways for a run with a store to end: normally, by a message after a finished replay,
    // and by a message while replays are still open.
    const Doc docs[] = {
        {"replayed", ".de xx\nbody\n..\n.xx\n", 0, ""},
        {"message-after-definition", ".de xx\nbody\n..\n.xx\n.nx gone.tvx\n", 1, "Telvax: cannot read gone.tvx\n"},
        {"message-in-replay", ".de rr\n.rr\n..\n.rr\n", 1, "Telvax: macro rr called more than 11 deep\n"},
    };
    // Two kinds of planted entry times three documents makes six runs, each in a fresh directory.
    for (bool as_directory : {false, true}) {
        for (const Doc& d : docs) {
            telvax_test::ScratchDir dir;
            const fs::path planted = fs::path(dir.path()) / "ZORORIZE.TMP";
            if (as_directory) {
                // The directory is given contents, so the check below notices a removed or emptied
                // tree and not just a missing top level.
                fs::create_directories(planted / "keep");
                dir.write("ZORORIZE.TMP/keep/note", "mine\n");
            } else {
                dir.write("ZORORIZE.TMP", "the user's own notes\n");
            }
            // A three-line page without margins or filling keeps the expected output short: "body"
            // with one empty line on either side.
            dir.write("in.tvx", std::string(".pl 3\n.m1 0\n.m2 0\n.m3 0\n.m4 0\n.nf\n") + d.input);
            telvax_test::RunResult r = telvax_test::run_library({"-t", "in.tvx"});
            // All six runs share one test, so each failure has to say which document and which
            // kind of entry it was.
            const std::string id = std::string(d.id) + (as_directory ? " (directory)" : " (file)");
            EXPECT_EQ(d.want_status, r.status) << id << ": " << r.err;
            EXPECT_EQ(d.want_err, r.err) << id;
            if (d.want_status == 0) {
                EXPECT_EQ("$\nbody$\n$\n", telvax_test::render(r.out)) << id;
            }
            if (as_directory) {
                // An ASSERT, since reading the note makes no sense once the directory is gone; it
                // also ends the remaining runs.
                ASSERT_TRUE(fs::is_directory(planted)) << id;
                EXPECT_EQ("mine\n", dir.read("ZORORIZE.TMP/keep/note")) << id;
            } else {
                ASSERT_TRUE(fs::is_regular_file(planted)) << id;
                EXPECT_EQ("the user's own notes\n", dir.read("ZORORIZE.TMP")) << id;
            }
        }
    }
}

// 64 definitions fit (replaced ones included); the 65th ends the run instead of overrunning.
TEST(MacroStore, SixtyFiveDefinitionsAreAMessage) {
    telvax_test::ScratchDir dir;
    std::string doc;
    // The same name each time: what is counted is definitions made, not names in use.
    for (int i = 0; i < 64; ++i) doc += ".de m\nbody\n..\n";
    dir.write("ok.tvx", doc + ".m\n");
    telvax_test::RunResult ok = telvax_test::run_library({"-t", "ok.tvx"});
    EXPECT_EQ(0, ok.status) << ok.err;
    // The extra definition is never called, so the message must come from defining it.
    dir.write("over.tvx", doc + ".de m\nbody\n..\n");
    telvax_test::RunResult over = telvax_test::run_library({"-t", "over.tvx"});
    EXPECT_EQ("Telvax: too many macro definitions (at most 64)\n", over.err);
    EXPECT_EQ(1, over.status);
}

// Eleven macros may be replayed at once; the twelfth is one too many.
TEST(MacroStore, ElevenNestedReplaysFit) {
    telvax_test::ScratchDir dir;
    // b1 calls b0, b2 calls b1, ... c1 calls c0: calling c0 replays 11 bodies at once.
    std::string doc = ".nf\n.de b0\ndeepest\n..\n";
    // Order matters: each macro's body calls the name just before it, so calling the name at index
    // i opens i + 1 replays. c0 at index 10 gives 11, c1 at index 11 gives 12.
    const char* names[] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "c0", "c1"};
    for (int i = 1; i < 12; ++i) doc += std::string(".de ") + names[i] + "\n." + names[i - 1] + "\n..\n";
    dir.write("eleven.tvx", doc + ".c0\n");
    telvax_test::RunResult eleven = telvax_test::run_library({"-t", "eleven.tvx"});
    EXPECT_EQ(0, eleven.status) << eleven.err;
    // Only the innermost body holds this word, so finding it shows that the whole chain was
    // replayed.
    EXPECT_NE(std::string::npos, eleven.out.find("deepest"));
    dir.write("twelve.tvx", doc + ".c1\n");
    telvax_test::RunResult twelve = telvax_test::run_library({"-t", "twelve.tvx"});
    // The message names the macro that could not be opened, the innermost b0, and not c1, where
    // the chain began.
    EXPECT_EQ("Telvax: macro b0 called more than 11 deep\n", twelve.err);
    EXPECT_EQ(1, twelve.status);
}

}  // namespace
