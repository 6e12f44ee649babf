// Runs vespunar-cli (or another program) as a child process for the command-line tests.
#pragma once

#include <string>
#include <vector>

namespace cli_test {

struct Outcome {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status
};

// Whether child programs can be run here (POSIX only; the Windows build skips these tests).
bool can_run_programs();
// Runs the built vespunar-cli with the arguments, standard input from /dev/null.
Outcome run_cli(const std::vector<std::string>& args);
// Runs any command line through the shell.
Outcome run_shell(const std::string& command);
// Whether a program is on the PATH.
bool have_program(const std::string& name);
// A fresh directory for one test.
std::string scratch();
// Runs a Python 3 script (given as text) with the arguments; returns its exit status.
int run_python(const std::string& script, const std::vector<std::string>& args);
// Quotes a word for the shell.
std::string quote(const std::string& word);

}  // namespace cli_test
