// vespunar-cli: the archive engine for a terminal.
//
//   main.cpp          the command line: verbs, options, usage
//   commands.cpp      one engine run per command (engine::run with the console host)
//   console_host.cpp  what the engine asks of its host (engine/host.h), for a terminal
//   password_source   --password, --password-file, or the terminal prompt without echo
//
// The exit status is the run's result code (0, 1, 2, 3, 4, 5, 9, 11, 50, 51); 64 is a usage
// error.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/password_source.h"
#include "crypto/secret_memory.h"

namespace {

// Kept apart from the run's result codes, which go no higher than 51, so that a script can tell a
// bad command line from a bad archive.
constexpr int kUsageError = 64;
// The ceiling for both default_jobs and parse_jobs. The usage text and the --jobs error message
// spell out 256 themselves, so change them together.
constexpr unsigned kMostJobs = 256;

// One job per processor the system reports, at least one.
unsigned default_jobs() {
    // The library returns 0 when it cannot tell the number of processors. So 0 gives 1 job, 8
    // gives 8, and 384 is cut to 256.
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < kMostJobs ? cores : kMostJobs;
}

// A count of jobs: decimal digits only, 1 to kMostJobs.
bool parse_jobs(const char* text, unsigned& jobs) {
    // The result is built here and reaches `jobs` only at the end, so refused text leaves the
    // caller's default as it was.
    unsigned value = 0;
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + unsigned(*p - '0');
        // Checked after each digit, so the value never exceeds 256 before the next multiplication
        // and cannot overflow however long the text is. "257" goes 2, 25, 257 and is refused at
        // the last digit.
        if (value > kMostJobs) return false;
    }
    // Catches "0" and "000"; leading zeros are otherwise accepted, so "007" means 7 jobs.
    if (value == 0) return false;
    jobs = value;
    return true;
}

// The adjacent literals join into one string, which --help sends to standard output and
// usage_error to standard error. Options, limits and exit codes are repeated here by hand, so a
// change to the parsing in main has to be carried over.
const char kUsage[] =
    "usage: vespunar-cli list    [--short] ARCHIVE [NAME...]\n"
    "       vespunar-cli test    [--jobs N] [PASSWORD] ARCHIVE [NAME...]\n"
    "       vespunar-cli show    [PASSWORD] ARCHIVE [NAME...]\n"
    "       vespunar-cli extract [--to DIR] [--flat] [--overwrite] [--crlf] [--dos-names]\n"
    "                            [--jobs N] [PASSWORD] ARCHIVE [NAME...]\n"
    "       vespunar-cli comment ARCHIVE\n"
    "       vespunar-cli --help | --version\n"
    "\n"
    "NAMEs are member names or patterns (* ? [set]); none means every member.\n"
    "extract writes each member under its stored name, changing only what the file system\n"
    "refuses (on Windows < > : \" | ? * and control characters, trailing dots and blanks,\n"
    "device names such as CON or NUL); nothing is written outside DIR. --dos-names cleans\n"
    "names for DOS instead, as this program always did: one dot per name, no ; [ ] < >.\n"
    "--jobs N decodes up to N members at once (1 to 256; default: one per processor);\n"
    "what is shown, asked and written is the same for every N, in the same order.\n"
    "Encrypted members (traditional and AES) need a password. PASSWORD is one of\n"
    "  --password WORD       the password itself; other users of this machine can see\n"
    "                        a command line, so prefer the next form\n"
    "  --password-file FILE  the password is the first line of FILE\n"
    "Without either, the password is asked on the terminal (not echoed) at the first\n"
    "encrypted member and again when a member refuses it; an empty line skips the\n"
    "member, end of input (Ctrl-D) ends the run. With no terminal, encrypted members\n"
    "are skipped.\n"
    "The exit status is the run's result: 0 ok, 1 warning, 2 archive error, 3 severe archive\n"
    "error, 5 out of memory, 9 archive not found, 11 multi-disk archive, 50 write failure,\n"
    "51 archive truncated, 64 usage error.\n";

// Returns the exit status so that main can report and leave in one statement. Nothing has gone to
// standard output by then, which is why these exits do without finish_output.
int usage_error(const char* why, const char* what = nullptr) {
    if (what)
        std::fprintf(stderr, "vespunar-cli: %s: %s\n", why, what);
    else
        std::fprintf(stderr, "vespunar-cli: %s\n", why);
    std::fputs(kUsage, stderr);
    return kUsageError;
}

// Matches the whole word, case included, and leaves `verb` untouched when nothing matches.
bool parse_verb(const char* word, cli::Verb& verb) {
    struct Entry {
        const char* name;
        cli::Verb verb;
    };
    // A new verb needs an entry here, and main's option tests must then say which options it
    // takes.
    static const Entry verbs[] = {{"list", cli::Verb::list},       {"test", cli::Verb::test},
                                  {"show", cli::Verb::show},       {"extract", cli::Verb::extract},
                                  {"comment", cli::Verb::comment}};
    for (const auto& v : verbs)
        if (std::strcmp(word, v.name) == 0) {
            verb = v.verb;
            return true;
        }
    return false;
}

#ifdef _WIN32
// The command line in UTF-8, read through the wide API: the ANSI arguments have already lost
// every character their code page lacks.
struct Utf8Arguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    bool read() {
        int n = 0;
        LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
        if (wide == nullptr) return false;
        for (int k = 0; k < n; ++k) {
            // The first call only measures, and its count includes the NUL: "abc" gives 4, so the
            // string is made 3 long. A failed conversion gives 0 and leaves an empty argument,
            // which keeps the later ones in their places.
            int m = WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr);
            std::string text(m > 1 ? std::size_t(m - 1) : 0, '\0');
            // Writes m bytes, the last being the NUL, which lands on the string's own terminator.
            if (m > 1) WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, text.data(), m, nullptr, nullptr);
            texts.push_back(std::move(text));
        }
        // The array and its strings are one allocation, so this single call releases them all.
        LocalFree(wide);
        // Pointers are taken only once `texts` has stopped growing: a reallocation moves the
        // strings, and a short string may keep its characters inside the object itself.
        for (std::string& t : texts) pointers.push_back(t.data());
        // Ends the array with a null pointer, as main's own argv does. It is not counted in argc,
        // which comes from texts.size().
        pointers.push_back(nullptr);
        return true;
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Declared outside the `if` because argv points into it until main returns. If read() fails,
    // the arguments passed to main stay in use.
    Utf8Arguments utf8;
    if (utf8.read()) {
        argc = int(utf8.texts.size());
        argv = utf8.pointers.data();
    }
#endif
    // Has to come before the first put_out, so that help and version text get the same output
    // settings as a run.
    console::prepare_output();
    if (argc < 2) return usage_error("no command given");
    // Recognised only as the first word; after a verb, --help is an unknown option.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        console::put_out(kUsage);
        return console::finish_output(0);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        console::put_out("vespunar-cli 1.0.0\n");
        return console::finish_output(0);
    }
    cli::Command c;
    if (!parse_verb(argv[1], c.verb)) return usage_error("unknown command", argv[1]);
    // Set before the options are read, so that --jobs simply replaces it.
    c.jobs = default_jobs();

    int i = 2;
    // Options end at the first word that is not one, and that word is the archive. Anything after
    // it is a member name, even when it starts with a dash.
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // The marker itself is skipped, so an archive whose name starts with a dash can follow it.
        if (a == "--") {
            ++i;
            break;
        }
        // An empty word or a lone "-" is taken as the archive, not as an option.
        if (a.size() < 2 || a[0] != '-') break;
        // Each test pairs the option with the verbs that take it, so an option of another verb
        // falls through to "unknown option".
        if (c.verb == cli::Verb::list && a == "--short") {
            c.short_format = true;
        } else if (c.verb == cli::Verb::extract && a == "--flat") {
            c.flat = true;
        } else if (c.verb == cli::Verb::extract && a == "--overwrite") {
            c.overwrite = true;
        } else if (c.verb == cli::Verb::extract && a == "--crlf") {
            c.crlf = true;
        } else if (c.verb != cli::Verb::list && c.verb != cli::Verb::comment &&
                   (a == "--password" || a == "--password-file")) {
            // The next word is the value whatever it looks like, even with a leading dash.
            if (++i == argc) return usage_error(a == "--password" ? "--password needs a word" : "--password-file needs a file");
            // One flag covers both forms, so --password together with --password-file is refused
            // as well.
            if (c.has_password) return usage_error("a password given twice");
            if (a == "--password") {
                // Uses >= because the NUL needs the last byte of the array.
                if (std::strlen(argv[i]) >= sizeof c.password) return usage_error("the password is longer than 255 bytes");
                std::snprintf(c.password, sizeof c.password, "%s", argv[i]);
                // What the system still shows of the command line no longer holds it.
                std::memset(argv[i], 0, std::strlen(argv[i]));
            } else if (const char* why = cli::read_password_file(argv[i], c.password)) {
                std::fprintf(stderr, "vespunar-cli: %s: %s\n", why, argv[i]);
                return kUsageError;
            }
            c.has_password = true;
        } else if ((c.verb == cli::Verb::test || c.verb == cli::Verb::extract) && a == "--jobs") {
            if (++i == argc) return usage_error("--jobs needs a number");
            if (!parse_jobs(argv[i], c.jobs)) return usage_error("--jobs takes a number from 1 to 256", argv[i]);
        } else if (c.verb == cli::Verb::extract && a == "--dos-names") {
            c.dos_names = true;
        } else if (c.verb == cli::Verb::extract && a == "--to") {
            if (++i == argc) return usage_error("--to needs a directory");
            // A repeated --to replaces the earlier one. An empty value acts as if none were given,
            // since extract_command tests to_dir for emptiness.
            c.to_dir = argv[i];
        } else {
            return usage_error("unknown option", argv[i]);
        }
    }
    // Also reached when "--" is the last word, as i has then moved past it.
    if (i == argc) return usage_error("no archive given");
    c.archive = argv[i++];
    // Measures the path as typed. With --to, a relative path is made absolute later and
    // enter_output_folder measures it again.
    if (c.archive.size() > engine::kArchivePathMax) return usage_error("archive path longer than 4095 bytes");
    for (; i < argc; ++i) c.names.push_back(argv[i]);
    if (c.verb == cli::Verb::comment && !c.names.empty())
        return usage_error("comment takes no names");
    // A core dump of a run that holds a password would hold it too.
    cli::no_core_dumps();
    int status = cli::run_command(c);
    // Wiped before finish_output, because a closed pipe can end the program in there and nothing
    // after it would run.
    crypto::wipe_secret(c.password, sizeof c.password);
    return console::finish_output(status);
}
