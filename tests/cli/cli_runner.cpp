/*
 * Runs command lines through the system shell for the tests and hands back the exit status and
 * both output streams. run_cli, have_program and run_python only build a quoted command; run_shell
 * executes it, sends the streams to two files and reads them back afterwards. Those files lie in
 * one directory made at the first run and are overwritten by each later one, so runs in one
 * process must follow one another.
 */
#include "tests/cli/cli_runner.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "tests/support/shell_quote.h"

namespace cli_test {

namespace {
[[maybe_unused]] std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

std::string quote(const std::string& word) { return test_support::shell_quoted(word); }

bool can_run_programs() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

std::string scratch() {
    static std::mt19937_64 rng{std::random_device{}()};
    auto p = std::filesystem::temp_directory_path() / ("vespunar_cli_" + std::to_string(rng()));
    std::filesystem::create_directories(p);
    return p.string();
}

Outcome run_shell(const std::string& command) {
    Outcome o;
#ifndef _WIN32
    static const std::string dir = scratch();
    std::string out = dir + "/stdout", err = dir + "/stderr";
    int raw = std::system((command + " </dev/null >" + quote(out) + " 2>" + quote(err)).c_str());
    // A shell ended by a signal has no exit status and gives -1.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = slurp(out);
    o.err = slurp(err);
#else
    (void)command;
#endif
    return o;
}

Outcome run_cli(const std::vector<std::string>& args) {
    std::string command = quote(VESPUNAR_CLI);
    for (const auto& a : args) command += " " + quote(a);
    return run_shell(command);
}

bool have_program(const std::string& name) {
    return run_shell("command -v " + quote(name)).status == 0;
}

int run_python(const std::string& script, const std::vector<std::string>& args) {
    std::string path = scratch() + "/script.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(path) << script;
    std::string command = "python3 " + quote(path);
    for (const auto& a : args) command += " " + quote(a);
    return run_shell(command).status;
}

}  // namespace cli_test
