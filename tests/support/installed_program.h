// Whether a program is installed: the tests that check our output against another reader skip
// themselves when it is not there. Never on Windows, where the tests run no POSIX shell.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/shell_quote.h"

namespace test_support {

inline bool have_program(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    return std::system(("command -v " + shell_quoted(name) + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

}  // namespace test_support
