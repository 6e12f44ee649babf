#include "tests/cli/extraction_cli_support.h"

#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#endif

// The builder and the run helpers of the engine's extraction tests, compiled here once more:
// the engine's helper library is not linked into the command-line tests.
#include "tests/engine/extraction_run.cpp"
#include "tests/engine/extraction_zip_builder.cpp"
#include "tests/support/shell_quote.h"

namespace clitest {

namespace {

std::string quoted(const std::string& s) {
#ifdef _WIN32
    return "\"" + s + "\"";
#else
    return test_support::shell_quoted(s);
#endif
}

}  // namespace

CliRun run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd) {
    extest::ScratchDir capture;
    fs::path out = capture / "out.txt", err = capture / "err.txt";
    std::string command = quoted(program.string());
    for (const auto& a : args) command += " " + quoted(a);
#ifdef _WIN32
    command += " > " + quoted(out.string()) + " 2> " + quoted(err.string()) + " < NUL";
    command = "\"" + command + "\"";  // cmd /c drops the outer pair of quotes
#else
    command += " > " + quoted(out.string()) + " 2> " + quoted(err.string()) + " < /dev/null";
#endif
    fs::path before = fs::current_path();
    fs::current_path(cwd);
    int raw = std::system(command.c_str());
    fs::current_path(before);
    CliRun run;
#ifdef _WIN32
    run.status = raw;
#else
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    run.out = extest::contents(out);
    run.err = extest::contents(err);
    return run;
}

}  // namespace clitest
