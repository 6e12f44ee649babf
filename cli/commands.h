// The commands of vespunar-cli, each one engine run.
#pragma once

#include <string>
#include <vector>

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

// The options of one engine run, as the command sets them.
struct RunRequest {
    int display = 0, test = 0, list_format = 0, comment_only = 0;
    int recreate_dirs = 0, overwrite_all = 0, translate_crlf = 0;
    std::string archive;
    std::vector<std::string> names;
};

// engine_setup, engine_process, engine_teardown. Returns the result code; set-up without
// memory reports on standard error and gives 5.
int run_engine(const RunRequest& request);

// The names a user typed, for the engine: each as typed (it matches names stored as UTF-8),
// followed by its code page 437 form when that differs (it matches names stored as DOS names).
std::vector<std::string> names_for_engine(const std::vector<std::string>& typed);

}  // namespace cli
