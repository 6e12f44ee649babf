// The commands of vespunar-cli; see commands.h.
#include "cli/commands.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/console_host.h"
#include "platform/codepage.h"

namespace cli {

namespace {

constexpr int kUsageError = 64;

int comment_command(const Command& c) { return run_engine({.comment_only = true}, c); }

}  // namespace

std::vector<std::string> names_for_engine(const std::vector<std::string>& typed) {
    std::vector<std::string> out;
    for (const auto& name : typed) {
        out.push_back(name);
        char oem[1024];
        // A plain ASCII name converts to itself and is not added twice. "é" (C3 A9) becomes the
        // single byte 82 and gets a second entry; a failed conversion adds none.
        if (platform::utf8_to_cp437(name.c_str(), oem, sizeof oem) && name != oem)
            out.push_back(oem);
    }
    return out;
}

int run_engine(engine::RunRequest request, const Command& c) {
    // The command line is UTF-8 on every system (main converts it on Windows), as the engine
    // takes the archive's path.
    const std::vector<std::string> names = names_for_engine(c.names);
    // These pointers lead into the strings of names, which must stay unchanged and alive until the
    // run returns.
    std::vector<const char*> views;
    for (const auto& n : names) views.push_back(n.c_str());
    request.archive = c.archive.c_str();
    request.names = views;
    console::ConsoleHost host(request.display && !request.test);
    // Handed over before the run, so that ask_password answers from it instead of prompting.
    if (c.has_password) host.use_password(c.password);
    if (request.list_format != 0) host.begin_listing(request.list_format > 1);
    int result = engine::run(request, host);
    // Writes the totals if no later status text has brought them out already, so it has to follow
    // the run.
    if (request.list_format != 0) host.end_listing();
    console::flush_out();
    return result;
}

int run_command(const Command& c) {
    switch (c.verb) {
        // Format 1 is the short listing and 2 the long one; 0 means no listing to run_engine.
        case Verb::list: return run_engine({.list_format = std::int16_t(c.short_format ? 1 : 2)}, c);
        case Verb::comment: return comment_command(c);
        case Verb::test: return test_command(c);
        case Verb::show: return show_command(c);
        case Verb::extract: return extract_command(c);
    }
    return kUsageError;
}

}  // namespace cli
