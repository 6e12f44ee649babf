// The status text store and the engine's formatted output.
#include "frontend/status_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/gui_host.h"
#include "frontend/app_state.h"
#include "frontend/status_window.h"
#include "frontend/run_worker.h"
#include "frontend/wide_text.h"

namespace frontend {

HGLOBAL status_text = nullptr;
std::uint32_t status_length = 0;
std::uint32_t status_capacity = 0;
std::int32_t status_lines = 0;
std::int16_t status_cancelled = 0;

namespace {
std::uint32_t round_up(std::uint32_t n) { return (n + kStatusStep - 1) / kStatusStep * kStatusStep; }

std::size_t count_lf(const char* text, std::size_t length) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) n += text[i] == '\n';
    return n;
}

// Grows the block for new_length bytes. Returns 1 when there is room, 0 when the text must be
// dropped, -1 when the store was cleared and the user said OK (try again), -2 on Cancel.
int make_room(std::uint32_t new_length) {
    if (new_length <= status_capacity) return 1;
    std::uint32_t capacity = round_up(new_length);
    if (!status_text) {
        status_text = GlobalAlloc(GMEM_MOVEABLE, capacity);
        if (!status_text) return 0;
        status_capacity = capacity;
        return 1;
    }
    HGLOBAL grown = capacity >= kStatusLimit ? nullptr
                                             : GlobalReAlloc(status_text, capacity, GMEM_MOVEABLE);
    if (!grown) {
        status_clear();
        int answer = MessageBoxA(main_window,
                                 "Clearing Status window to make room for more information.",
                                 "Note", MB_OKCANCEL | MB_ICONINFORMATION);
        if (answer == IDCANCEL) {
            status_cancelled = 1;
            return -2;
        }
        return -1;
    }
    status_text = grown;
    status_capacity = capacity;
    return 1;
}
}  // namespace

namespace {
// Set while append_message hands over a message that is UTF-8 already (it names a member whose
// name is UTF-8); everything else the engine writes is code page 437.
bool text_is_utf8 = false;
}  // namespace

int status_append(const char* text, std::uint16_t length, std::int16_t repaint, bool utf8) {
    if (status_cancelled || length == 0) return 0;
    std::string converted;
    if (utf8 || text_is_utf8)
        converted.assign(text, length);
    else
        append_cp437_as_utf8(text, length, converted);
    return status_append_utf8(converted, repaint);
}

int status_append_utf8(std::string_view text, std::int16_t repaint) {
    if (queue_status_text(text, repaint)) return 0;  // the window's thread takes it in
    // Cut where the 16-bit length of every append always cut, on a character's first byte.
    std::size_t length = text.size();
    if (length > 0xFFFF) {
        length = 0xFFFF;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    for (;;) {
        if (status_cancelled || length == 0) return 0;
        std::size_t lf = count_lf(text.data(), length);
        int room = make_room(std::uint32_t(status_length + length));
        if (room == -1) continue;  // the store is empty now: the same text again
        if (room <= 0) return 0;

        char* block = static_cast<char*>(GlobalLock(status_text));
        if (!block) return 0;
        bool open_last_line = status_length > 0 && block[status_length - 1] != '\n';
        bool new_open = text[length - 1] != '\n';
        std::memcpy(block + status_length, text.data(), length);
        status_lines = std::int32_t(status_lines + std::int32_t(lf) + (new_open ? 1 : 0) - (open_last_line ? 1 : 0));
        status_length += std::uint32_t(length);
        GlobalUnlock(status_text);
        if (status_window) status_text_added(repaint != 0);
        return 0;
    }
}

int status_append_text(const char* text, std::int16_t repaint) {
    return status_append(text, std::uint16_t(std::strlen(text)), repaint);
}

bool expand_line_ends(char* buffer, std::size_t size) {
    std::size_t len = std::strlen(buffer);
    std::size_t k = count_lf(buffer, len);
    if (k == 0 || len + 1 + k > size) return false;
    // From the end, so that every byte moves once and nothing is overwritten before it moved.
    std::size_t dst = len + k;
    buffer[dst] = '\0';
    for (std::size_t src = len; src-- > 0;) {
        buffer[--dst] = buffer[src];
        if (buffer[src] == '\n') buffer[--dst] = '\r';
    }
    return true;
}

namespace {
// True when the text has bytes above 127 and all of them form valid UTF-8 sequences.
bool is_multibyte_utf8(const char* text) {
    bool multibyte = false;
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p;) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int follow = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (follow < 0 || *p == 0xC0 || *p == 0xC1) return false;
        for (int i = 1; i <= follow; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += follow + 1;
        multibyte = true;
    }
    return multibyte;
}

// A message about a member whose name is UTF-8 (flag bit 11) carries that name's UTF-8 bytes,
// which the OEM conversion would garble: such a message is kept as the UTF-8 it is.
bool message_is_utf8(const char* buffer, bool name_utf8) {
    return name_utf8 && is_multibyte_utf8(buffer);
}

int append_message(char* buffer, std::size_t size, bool name_utf8) {
    bool utf8 = message_is_utf8(buffer, name_utf8);
    expand_line_ends(buffer, size);
    std::size_t len = std::strlen(buffer);
    if (len > 0xFFFF) len = 0xFFFF;
    text_is_utf8 = utf8;
    int result = status_append(buffer, std::uint16_t(len), gui_host().status_repaint);
    text_is_utf8 = false;
    return result;
}
}  // namespace

int status_vprintf(const char* format, std::va_list args, bool name_utf8) {
    char* buffer = static_cast<char*>(LocalAlloc(LMEM_FIXED, kMessageBufferSize));
    if (!buffer) return 0;
    std::va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(buffer, kMessageBufferSize, format, args);
    if (n >= int(kMessageBufferSize)) {
        // Longer than the message buffer: format it whole into one of its own size instead of
        // cutting it off; the CR rule then finds no room and leaves its LFs bare.
        LocalFree(buffer);
        std::size_t size = std::size_t(n) + 1;
        buffer = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
        if (!buffer) {
            va_end(again);
            return 0;
        }
        std::vsnprintf(buffer, size, format, again);
        append_message(buffer, size, name_utf8);
    } else if (n >= 0) {
        append_message(buffer, kMessageBufferSize, name_utf8);
    }
    va_end(again);
    LocalFree(buffer);
    return 0;
}

int status_print_text(const char* text, bool name_utf8) {
    std::size_t n = std::strlen(text);
    std::size_t size = n + 1 < kMessageBufferSize ? kMessageBufferSize : n + 1;
    char* buffer = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
    if (!buffer) return 0;
    std::memcpy(buffer, text, n + 1);
    append_message(buffer, size, name_utf8);
    LocalFree(buffer);
    return 0;
}

void status_clear() {
    if (status_text) GlobalFree(status_text);
    status_text = nullptr;
    status_length = status_capacity = 0;
    status_lines = 0;
    if (status_window) status_text_cleared();
}

void status_copy_to_clipboard(HWND owner) {
    std::uint32_t n = status_length > 65534 ? 65534 : status_length;
    std::wstring wide;
    if (n > 0) {
        const char* src = static_cast<const char*>(GlobalLock(status_text));
        if (src) {
            // Never half a character: back off to the first byte of the one that is cut.
            if (n < status_length)
                while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
            wide = wide_from_utf8(std::string_view(src, n));
        }
        GlobalUnlock(status_text);
    }
    // As UTF-16: the platform makes the 8-bit forms from it for programs that ask for those.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (wide.size() + 1) * sizeof(wchar_t));
    if (!copy) {
        MessageBoxA(owner, "Cannot get enough memory to copy Status window to clipboard.",
                    "Error", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    auto* dst = static_cast<wchar_t*>(GlobalLock(copy));
    if (!wide.empty()) std::memcpy(dst, wide.data(), wide.size() * sizeof(wchar_t));
    dst[wide.size()] = L'\0';
    GlobalUnlock(copy);
    if (!OpenClipboard(owner)) {
        GlobalFree(copy);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, copy)) GlobalFree(copy);
    CloseClipboard();
}

std::uint16_t status_text_length() { return std::uint16_t(status_length & 0xFFFF); }

}  // namespace frontend
