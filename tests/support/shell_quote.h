// A word quoted for the POSIX shell, whatever it holds: the tests hand names with spaces, quotes
// and bytes above ASCII to the programs they run through std::system.
#pragma once

#include <string>

namespace test_support {

inline std::string shell_quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace test_support
