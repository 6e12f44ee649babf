// Conversions between the engine's bytes, the front end's UTF-8 and the windows' UTF-16.
#include "frontend/wide_text.h"

#include <vector>

#include "platform/codepage.h"

namespace frontend {

std::wstring wide_from(UINT code_page, std::string_view text) {
    if (text.empty()) return {};
    // Without MB_ERR_INVALID_CHARS invalid bytes become U+FFFD instead of failing the call.
    int n = MultiByteToWideChar(code_page, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string narrow_from(UINT code_page, std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(std::size_t(n), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

void append_cp437_as_utf8(const char* bytes, std::size_t length, std::string& out) {
    out.reserve(out.size() + length);
    for (std::size_t i = 0; i < length; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += char(b);
            continue;
        }
        char encoded[4];
        std::size_t n = platform::encode_utf8(platform::cp437_code_point(b), encoded);
        out.append(encoded, n);
    }
}

std::string utf8_from_engine(std::string_view bytes, bool utf8) {
    std::string out;
    if (!utf8) {
        append_cp437_as_utf8(bytes.data(), bytes.size(), out);
        return out;
    }
    // The engine may cut a name anywhere; what does not decode is shown as '?', never passed on
    // as bytes that a later conversion would read differently.
    std::string copy(bytes);
    std::vector<char> clean(copy.size() + 1);
    platform::utf8_sanitize(copy.c_str(), clean.data(), clean.size(), false);
    return clean.data();
}

void display_name_utf8(const char* stored, bool utf8, char* out, std::size_t out_size) {
    if (out_size == 0) return;
    if (utf8)
        platform::utf8_sanitize(stored, out, out_size, true);
    else
        platform::cp437_to_utf8(stored, out, out_size, true);
}

void set_window_text_utf8(HWND window, const std::string& utf8) {
    SetWindowTextW(window, wide_from_utf8(utf8).c_str());
}

void set_item_text_utf8(HWND dialog, int item, const std::string& utf8) {
    SetDlgItemTextW(dialog, item, wide_from_utf8(utf8).c_str());
}

std::string item_text_utf8(HWND dialog, int item, int max_chars) {
    std::wstring text(std::size_t(max_chars) + 1, L'\0');
    int n = GetDlgItemTextW(dialog, item, text.data(), max_chars + 1);
    text.resize(n > 0 ? std::size_t(n) : 0);
    return utf8_from_wide(text);
}

}  // namespace frontend
