// The engine's own part of the host object; see host.h.
#include "engine/host.h"

#include <cstring>

#include "engine/run_record.h"

namespace engine {

int Host::status_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // The result is held in r because va_end must run in this function before it returns.
    int r = status_vprintf(format, args);
    va_end(args);
    return r;
}

int Host::status_fprintf(std::FILE*, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int r = status_vprintf(format, args);
    va_end(args);
    return r;
}

int Host::status_append_text(const char* text, std::int16_t repaint) {
    // Text must stay within 65,535 bytes: the cast keeps 16 bits, so a length of 65,536 would
    // arrive as 0.
    return status_append(text, std::uint16_t(std::strlen(text)), repaint);
}

// The null test must come first: run_ is null until a run is attached.
bool Host::member_name_utf8() const { return run_ != nullptr && run_->member_name_utf8; }

bool Host::comment_utf8() const { return run_ != nullptr && run_->comment_utf8; }

}  // namespace engine
