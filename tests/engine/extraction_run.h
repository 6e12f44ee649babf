// Runs of the engine for the extraction tests: an archive written to a scratch folder, one run in
// extract, test or display mode with the recording host, and a look at the files it left.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/extraction_zip_builder.h"

namespace extest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

enum class Mode { extract, test, display };

struct RunRequest {
    Mode mode = Mode::extract;
    bool recreate_dirs = true;
    bool overwrite_all = false;
    bool translate_crlf = false;
    bool dos_names = false;          // names in the DOS form
    std::vector<std::string> names;  // none: every member
    // Scripted answers of the recording host (see tests/support/recording_host.h).
    std::vector<int> replace_answers;
    std::vector<std::string> rename_names;
    std::vector<bool> write_error_answers;
    std::vector<std::string> vms_answers;
    std::vector<std::string> password_answers;  // recording::kPasswordSkip / kPasswordCancel too
    int stop_after_members = -1;  // the host asks to stop once this many members began
    // Through the file layer's fault injection: the nth output write of the run writes only
    // `short_write_bytes` (0: none).
    int short_write_at = 0;
    long short_write_bytes = 0;
    // Through the file layer's fault injection: the disk takes this many bytes of the run's
    // output and then falls short once (-1: no limit).
    long disk_room = -1;
};

// Resets the recording host and scripts its answers, makes `workdir` current for the run (as the front end does with
// the extraction folder), runs set-up, process and teardown, and goes back. Returns the result
// (or -1 when set-up refused). The record of the run stays in recording::state().
int run_engine(const fs::path& archive, const RunRequest& request, const fs::path& workdir);

// Writes `bytes` as an archive into `dir` and runs on it.
int run_on_bytes(const std::string& bytes, const RunRequest& request, const ScratchDir& dir,
                 const fs::path& workdir);

// Builds `members` into an archive of a scratch folder of its own and runs on it with `workdir`
// current.
int run_members(const std::vector<ziptest::Member>& members, const RunRequest& request,
                const ScratchDir& workdir, const ziptest::Options& options = {});

// `name` padded to the 22 columns the progress lines give it.
std::string pad22(const std::string& name);

// Every regular file and folder below `root`, as relative generic paths in UTF-8, sorted; folders
// end in "/".
std::vector<std::string> tree(const fs::path& root);

// The whole file, or "<missing>".
std::string contents(const fs::path& file);

// Runs a Python script (python3 -c) with the given arguments; true when it exited 0. Python's
// zipfile is the reference writer of modern archives in these tests.
bool python_available();
bool run_python(const std::string& script, const std::vector<std::string>& args);

// The names every extraction test uses unqualified: `using namespace extest::prelude;`.
namespace prelude {
using extest::Mode;
using extest::pad22;
using extest::run_members;
using extest::RunRequest;
using extest::ScratchDir;
using ziptest::Member;
using ziptest::stored;
namespace fs = std::filesystem;
}  // namespace prelude

}  // namespace extest
