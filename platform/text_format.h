// printf-style formatting into a std::string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {

inline std::string vformat(const char* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string s(std::size_t(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), format, args);
    s.resize(std::size_t(n));
    return s;
}

}  // namespace platform
