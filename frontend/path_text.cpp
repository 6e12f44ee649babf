// Paths as UTF-8, UTF-16 and ANSI; see path_text.h.
#include "frontend/path_text.h"

#include <windows.h>

#include <cstring>

#include "frontend/wide_text.h"

namespace frontend {

std::wstring wide_of(const char* utf8) { return wide_from_utf8(utf8); }

namespace {
bool from_wide(UINT code_page, const wchar_t* wide, char* out, std::size_t out_size) {
    if (out_size == 0) return false;
    out[0] = '\0';
    int n = WideCharToMultiByte(code_page, 0, wide, -1, out, int(out_size), nullptr, nullptr);
    if (n <= 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}
}  // namespace

bool utf8_of(const wchar_t* wide, char* out, std::size_t out_size) {
    return from_wide(CP_UTF8, wide, out, out_size);
}

bool ansi_to_utf8(const char* ansi, char* out, std::size_t out_size) {
    int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (n <= 0) {
        if (out_size > 0) out[0] = '\0';
        return false;
    }
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, w.data(), n);
    return utf8_of(w.c_str(), out, out_size);
}

bool utf8_to_ansi(const char* utf8, char* out, std::size_t out_size) {
    return from_wide(CP_ACP, wide_of(utf8).c_str(), out, out_size);
}

std::wstring program_directory() {
    // The call cuts the name to the buffer without saying how long it is: grow until it fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return L"";
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
}

std::size_t utf8_prefix_length(const char* utf8, std::size_t n) {
    std::size_t length = std::strlen(utf8);
    if (length <= n) return length;
    // Back off the continuation bytes of the character the cut would split.
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace frontend
