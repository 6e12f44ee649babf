// The commands of vespunar-cli; see commands.h.
#include "cli/commands.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/console_host.h"
#include "engine/engine_entry.h"
#include "platform/codepage.h"

namespace cli {

namespace {

constexpr int kUsageError = 64;

int list_command(const Command& c) {
    RunRequest request{.list_format = c.short_format ? 1 : 2, .archive = c.archive,
                 .names = names_for_engine(c.names)};
    console::begin_listing(!c.short_format);
    int result = run_engine(request);
    console::end_listing();
    return result;
}

int comment_command(const Command& c) {
    RunRequest request{.comment_only = 1, .archive = c.archive, .names = {}};
    return run_engine(request);
}

}  // namespace

std::vector<std::string> names_for_engine(const std::vector<std::string>& typed) {
    std::vector<std::string> out;
    for (const auto& name : typed) {
        out.push_back(name);
        char oem[1024];
        if (platform::utf8_to_cp437(name.c_str(), oem, sizeof oem) && name != oem)
            out.push_back(oem);
    }
    return out;
}

int run_engine(const RunRequest& s) {
    // The command line is UTF-8 on every system (main converts it on Windows), as the engine
    // takes the archive's path.
    const std::string& archive = s.archive;
    std::vector<const char*> names;
    for (const auto& n : s.names) names.push_back(n.c_str());
    names.push_back(nullptr);
    int result;
    if (engine::engine_setup(std::int16_t(s.display), std::int16_t(s.test),
                             std::int16_t(s.list_format), 1, std::int16_t(s.comment_only),
                             std::int16_t(s.recreate_dirs), std::int16_t(s.overwrite_all),
                             std::int16_t(s.translate_crlf), s.names.empty() ? 0 : 1,
                             archive.c_str(), names.data())) {
        result = engine::engine_process();
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, "vespunar-cli: not enough memory for this operation\n");
        result = engine::kResultNoMemory;
    }
    engine::engine_teardown();
    std::fflush(stdout);
    return result;
}

int run_command(const Command& c) {
    switch (c.verb) {
        case Verb::list: return list_command(c);
        case Verb::comment: return comment_command(c);
        case Verb::test: return test_command(c);
        case Verb::show: return show_command(c);
        case Verb::extract: return extract_command(c);
    }
    return kUsageError;
}

}  // namespace cli
