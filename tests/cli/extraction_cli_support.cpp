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
#ifdef _WIN32
    // The arguments are UTF-8: the command line goes through the wide API, as a user's would,
    // so that the program sees every character and not its ANSI stand-in.
    auto text = [](const fs::path& p) {
        std::u8string u = p.u8string();
        return std::string(u.begin(), u.end());
    };
    std::string command = quoted(text(program));
    for (const auto& a : args) command += " " + quoted(a);
    command += " > " + quoted(text(out)) + " 2> " + quoted(text(err)) + " < NUL";
    command = "\"" + command + "\"";  // cmd /c drops the outer pair of quotes
    fs::path before = fs::current_path();
    fs::current_path(cwd);
    std::wstring wide_command = fs::path(std::u8string(command.begin(), command.end())).wstring();
    int raw = _wsystem(wide_command.c_str());
    fs::current_path(before);
#else
    std::string command = quoted(program.string());
    for (const auto& a : args) command += " " + quoted(a);
    command += " > " + quoted(out.string()) + " 2> " + quoted(err.string()) + " < /dev/null";
    fs::path before = fs::current_path();
    fs::current_path(cwd);
    int raw = std::system(command.c_str());
    fs::current_path(before);
#endif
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

namespace {

const char* kOnTerminal = R"PY(
import os, pty, subprocess, sys
out_path, answers, cwd = sys.argv[1], sys.argv[2], sys.argv[3]
master, slave = pty.openpty()
p = subprocess.Popen(sys.argv[4:], stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=cwd)
os.close(slave)
os.write(master, answers.encode('utf-8'))
out, _ = p.communicate(timeout=30)
open(out_path, 'wb').write(out)
sys.exit(p.returncode)
)PY";

}  // namespace

TerminalRun on_terminal(const std::string& answers, const fs::path& cwd, const std::vector<std::string>& args) {
    extest::ScratchDir capture;
    std::vector<std::string> argv = {(capture / "out").string(), answers, cwd.string(), cli_program().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    bool ran = extest::run_python(kOnTerminal, argv);
    return {ran, extest::contents(capture / "out")};
}

}  // namespace clitest
