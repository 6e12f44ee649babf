#include "tests/formatter/run_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "formatter/driver.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace telvax_test {

namespace fs = std::filesystem;

namespace {

// Counts attempts at a name, not directories made, so a name that failed is not tried again in
// this process.
int scratch_counter = 0;

// Messages and output share the one context: the result record.
struct Capture {
    RunResult result;
};

void capture_out(void* context, const char* data, std::size_t size) {
    static_cast<Capture*>(context)->result.out.append(data, size);
}
void capture_err(void* context, const char* data, std::size_t size) {
    static_cast<Capture*>(context)->result.err.append(data, size);
}
// Answers at once, so a pause in the run never waits for a person; the count lets a test check how
// many there were.
int capture_key(void* context) {
    ++static_cast<Capture*>(context)->result.keys;
    return 'x';
}

// Null removes the variable. With _putenv_s an empty string removes it too, while setenv keeps a
// variable that is set but empty.
void set_env(const std::string& name, const std::string* value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

}  // namespace

ScratchDir::ScratchDir() {
    previous_ = fs::current_path().string();
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path candidate = base / ("telvax-test-" + std::to_string(
#ifdef _WIN32
                                                         0
#else
                                                         static_cast<long>(getpid())
#endif
                                                         ) +
                                     "-" + std::to_string(++scratch_counter));
        std::error_code ec;
        // create_directory returns false for a directory that already exists, so one left by an
        // earlier process is passed over: if the name ending in -4 is taken, -5 is next.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            break;
        }
        // Ends the loop where no attempt can succeed, such as in a temporary directory that cannot
        // be written.
        if (scratch_counter > 100000) std::abort();
    }
    fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Leave the directory before removing it, since Windows refuses to delete a current directory.
    // The error_code overloads report failure without throwing out of the destructor.
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
    std::ofstream out(fs::path(path_) / name, std::ios::binary);
    out << content;
}

bool ScratchDir::exists(const std::string& name) const {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(fs::path(path_) / name, ec));
}

std::string ScratchDir::read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string; exists tells it from an empty file.
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

RunResult run_library(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"telvax"};
    // The pointers borrow from args, which outlives the call.
    for (const auto& a : args) argv.push_back(a.c_str());
    Capture capture;
    formatter::RunHooks hooks;
    hooks.context = &capture;
    hooks.write_out = capture_out;
    hooks.write_err = capture_err;
    hooks.read_key = capture_key;
    capture.result.status = formatter::run(static_cast<int>(argv.size()), argv.data(), &hooks);
    return capture.result;
}

namespace {
std::string render_with(const std::string& bytes, bool crlf) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // With crlf only the pair counts as a line end: "a\r\n" gives "a$", but a lone '\n' falls
        // through to the switch and shows as \n.
        if (crlf && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "$\n";
            ++i;
            continue;
        }
        if (!crlf && c == '\n') {
            out += "$\n";
            continue;
        }
        switch (c) {
        case '\b': out += "\\b"; break;
        case 27: out += "\\e"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        // Doubled, so that a backslash followed by b in the output differs from a backspace.
        case '\\': out += "\\\\"; break;
        default:
            if (c < 32 || c >= 127) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    // A last line without its line end (control strings after the last newline) shows
    // without "$", on a line of its own like the others.
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}
}  // namespace

std::string render(const std::string& bytes) {
#ifdef _WIN32
    return render_with(bytes, true);
#else
    return render_with(bytes, false);
#endif
}

std::string render_messages(const std::string& bytes) { return render_with(bytes, false); }

std::string unrender(const std::string& text) {
    // Golden text is already in rendered form; only normalise a missing final newline.
    std::string t = text;
    // Empty text stays empty, as it does in render_with.
    if (!t.empty() && t.back() != '\n') t += '\n';
    return t;
}

std::string line_diff(const std::string& expected, const std::string& actual) {
    if (expected == actual) return {};
    std::vector<std::string> a, b;
    std::istringstream ea(expected), eb(actual);
    for (std::string line; std::getline(ea, line);) a.push_back(line);
    for (std::string line; std::getline(eb, line);) b.push_back(line);
    std::ostringstream d;
    d << "--- expected\n+++ actual\n";
    std::size_t n = std::max(a.size(), b.size());
    // Lines are paired by index, without realignment: expected a, b against actual a, x, b shows b
    // replaced by x at 2 and b added at 3.
    for (std::size_t i = 0; i < n; ++i) {
        bool ha = i < a.size(), hb = i < b.size();
        if (ha && hb && a[i] == b[i]) {
            d << "  " << i + 1 << ": " << a[i] << '\n';
            continue;
        }
        if (ha) d << "- " << i + 1 << ": " << a[i] << '\n';
        if (hb) d << "+ " << i + 1 << ": " << b[i] << '\n';
    }
    return d.str();
}

EnvVar::EnvVar(std::string name, const std::string& value) : name_(std::move(name)) {
    // The old value is copied before set_env, which may invalidate getenv's pointer; had_ tells an
    // unset variable from an empty one.
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    set_env(name_, value.empty() ? nullptr : &value);
}

EnvVar::~EnvVar() { set_env(name_, had_ ? &old_ : nullptr); }

}  // namespace telvax_test
