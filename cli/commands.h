// The commands of vespunar-cli, each one engine run.
#pragma once

#include <string>
#include <vector>

#include "engine/run.h"

namespace cli {

enum class Verb { list, test, show, extract, comment };

// Every text of a command is UTF-8, on Windows too.
struct Command {
    Verb verb = Verb::list;
    bool short_format = false;  // list --short
    std::string to_dir;         // extract --to DIR
    bool flat = false;          // extract --flat: drop stored directories
    bool overwrite = false;     // extract --overwrite
    bool crlf = false;          // extract --crlf
    // --password WORD or the first line of --password-file FILE; wiped by main after the run.
    bool has_password = false;
    char password[256] = {};
    bool dos_names = false;     // extract --dos-names: names cleaned for DOS, as of old
    unsigned jobs = 1;          // test and extract --jobs N: members decoded at once
    std::string archive;
    std::vector<std::string> names;  // patterns; none: every member
};

// Runs the command; returns the exit status (the run's result code, or 64).
int run_command(const Command& command);

// The commands that decode members (extraction_commands.cpp). extract makes --to DIR the current
// folder for the run, creating it when missing; exit status 50 when it cannot be used.
int test_command(const Command& command);
int show_command(const Command& command);
int extract_command(const Command& command);

// One engine run with the console host: `request` gives the mode and options; the archive and
// the names come from the command. Returns the result code (kResultNoMemory, after a message on
// standard error, when set-up found no memory).
int run_engine(engine::RunRequest request, const Command& command);

// The names a user typed, for the engine: each as typed (it matches names stored as UTF-8),
// followed by its code page 437 form when that differs (it matches names stored as DOS names).
std::vector<std::string> names_for_engine(const std::vector<std::string>& typed);

}  // namespace cli
