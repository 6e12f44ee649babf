// The commands that decode members: test, show and extract, each one engine run.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "crypto/secret_memory.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr int kUsageError = 64;
constexpr int kCannotWrite = 50;  // the run's own code for output that cannot be made

// The command's UTF-8 texts as paths and back: std::filesystem takes a narrow string in the
// ANSI code page on Windows, which would lose every character outside it.
fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string text_of(const fs::path& path) {
    std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

// Makes DIR the current folder for the run, creating it (and its parents) when missing, as the
// user asked for output there. A relative archive path is made absolute first, against the
// folder the command was started in. Returns 0, or the exit status after a message.
int enter_output_folder(const std::string& dir, std::string& archive) {
    std::error_code ec;
    fs::path archive_path = path_of(archive);
    if (archive_path.is_relative()) {
        fs::path absolute = fs::absolute(archive_path, ec);
        if (ec) {
            std::fprintf(stderr, "vespunar-cli: %s: %s\n", archive.c_str(), ec.message().c_str());
            return kUsageError;
        }
        archive = text_of(absolute);
        if (archive.size() > engine::kArchivePathMax) {
            std::fprintf(stderr, "vespunar-cli: archive path longer than 4095 bytes: %s\n",
                         archive.c_str());
            return kUsageError;
        }
    }
    fs::path folder = path_of(dir);
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) {
            std::fprintf(stderr, "vespunar-cli: cannot make folder %s: %s\n", dir.c_str(),
                         ec ? ec.message().c_str() : "not a folder");
            return kCannotWrite;
        }
    }
    fs::current_path(folder, ec);
    if (ec) {
        std::fprintf(stderr, "vespunar-cli: cannot use folder %s: %s\n", dir.c_str(), ec.message().c_str());
        return kCannotWrite;
    }
    return 0;
}

}  // namespace

int test_command(const Command& c) { return run_engine({.test = true, .jobs = c.jobs}, c); }

int show_command(const Command& c) { return run_engine({.display = true}, c); }

int extract_command(const Command& command) {
    Command c = command;
    int status = c.to_dir.empty() ? 0 : enter_output_folder(c.to_dir, c.archive);
    if (status == 0)
        status = run_engine({.recreate_dirs = !c.flat, .overwrite_all = c.overwrite,
                             .translate_crlf = c.crlf, .dos_names = c.dos_names, .jobs = c.jobs},
                            c);
    crypto::wipe_secret(c.password, sizeof c.password);  // the copy goes like the original
    return status;
}

}  // namespace cli
