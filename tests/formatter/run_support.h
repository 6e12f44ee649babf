// Helpers shared by the Telvax tests: a scratch directory per case, one run of the formatter
// library with its output and messages captured, and a visible rendering of output bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace telvax_test {

struct RunResult {
    int status = -1;
    std::string out;  // bytes of the formatted output
    std::string err;  // bytes of the messages
    int keys = 0;     // pauses that asked for a key
};

// A fresh, empty directory that is the current directory while the object lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& content) const;
    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};

// Runs the formatter library in the current directory with argv = {"telvax", args...}.
RunResult run_library(const std::vector<std::string>& args);

// Output bytes as golden files show them: each line ends in "$" (the platform's line end),
// control bytes as \b, \e, \t, \r, \\ and \xHH.
std::string render(const std::string& bytes);
// Messages in the same notation; their line ends are plain newlines on every platform.
std::string render_messages(const std::string& bytes);
// The inverse for the text of a golden file's section.
std::string unrender(const std::string& text);

// A readable line-by-line comparison of two rendered texts (empty when they are equal).
std::string line_diff(const std::string& expected, const std::string& actual);

// Sets (or with an empty value removes) an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(std::string name, const std::string& value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace telvax_test
