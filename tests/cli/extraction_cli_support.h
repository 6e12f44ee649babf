// Runs of the vespunar-cli program for the extraction commands' tests, with the archive builder
// and scratch folders of the engine's extraction tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"

namespace clitest {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;  // the exit status
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `args` in the folder `cwd`, standard input empty (no terminal).
CliRun run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd);

// The program under test (VESPUNAR_BINARY_DIR is defined for the test programs only).
inline fs::path cli_program() {
#ifdef _WIN32
    return fs::path(VESPUNAR_BINARY_DIR) / "cli" / "vespunar-cli.exe";
#else
    return fs::path(VESPUNAR_BINARY_DIR) / "cli" / "vespunar-cli";
#endif
}

inline CliRun run_cli(const std::vector<std::string>& args, const fs::path& cwd) {
    return run_program(cli_program(), args, cwd);
}

// Runs the program under test in `cwd` with standard input on a pseudo-terminal that already
// holds `answers` (Python's pty; the caller checks extest::python_available). `out` is what it
// wrote to standard output and standard error together.
struct TerminalRun {
    bool ran;  // it ran and exited 0
    std::string out;
};
TerminalRun on_terminal(const std::string& answers, const fs::path& cwd, const std::vector<std::string>& args);

// An archive of `members` in a scratch folder of its own, which goes with it.
struct Archive {
    extest::ScratchDir dir;
    fs::path path;
    explicit Archive(const std::vector<ziptest::Member>& members, const ziptest::Options& options = {}) {
        path = dir / "a.zip";
        ziptest::write_file(path.string(), ziptest::build_zip(members, options));
    }
};

}  // namespace clitest
