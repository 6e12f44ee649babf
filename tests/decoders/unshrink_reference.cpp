// The step-by-step Unshrink; see unshrink_reference.h.
#include "tests/decoders/unshrink_reference.h"

#include <memory>

namespace shrink_test {

namespace {

// Decodes variable-width codes into strings kept as a table of prefix links and suffix bytes. Each
// code is walked from its last byte back to a literal, filling the stack downwards, then copied
// out in order. The previous code plus the first byte of the current string then becomes the entry
// at next_free, which is a free code or kTop between steps.
constexpr int kTop = 8192;
constexpr std::int16_t kFree = -1;
constexpr std::int16_t kMark = std::int16_t(0x8000);

struct Decoder {
    std::span<const std::uint8_t> in;
    std::size_t next_byte = 0;
    std::uint32_t bits = 0;
    int count = 0;
    bool ended = false;

    std::int16_t prefix[8194];
    std::uint8_t suffix[8194];
    std::uint8_t stack[8194];
    int width = 9;
    int next_free = 257;

    void top_up() {
        // Stays true only if no byte was left, so a last code short of bits still counts: the lone
        // byte 0x41 gives the 9-bit code 0x41.
        ended = true;
        while (count < 25 && next_byte < in.size()) {
            bits |= std::uint32_t(in[next_byte++]) << count;
            count += 8;
            ended = false;
        }
    }
    int read(int n) {
        if (count < n) top_up();
        const int code = int(bits & ((1u << n) - 1));
        bits >>= n;
        count -= n;
        return code;
    }
    // Frees the codes that no other code below next_free uses as prefix. If 258 builds on 257 and
    // 259 on 258, only 259 is freed and becomes next_free.
    void prune() {
        for (int c = 257; c < next_free; ++c) prefix[c] = std::int16_t(prefix[c] | kMark);
        for (int c = 257; c < next_free; ++c) {
            if (prefix[c] == kFree) continue;
            const int p = prefix[c] & 0x7FFF;
            // Without the kFree test, -1 would become 0x7FFF and the entry would pass for a
            // defined code.
            if (p >= 257 && prefix[p] != kFree) prefix[p] = std::int16_t(prefix[p] & 0x7FFF);
        }
        for (int c = 257; c < next_free; ++c)
            if (prefix[c] & kMark) prefix[c] = kFree;
        next_free = 257;
        while (next_free < kTop && prefix[next_free] != kFree) ++next_free;
    }
};

}  // namespace

std::vector<std::uint8_t> unshrink_reference(std::span<const std::uint8_t> compressed) {
    auto d = std::make_unique<Decoder>();
    d->in = compressed;
    std::vector<std::uint8_t> out;
    for (int c = kTop; c >= 256; --c) d->prefix[c] = kFree;
    for (int c = 255; c >= 0; --c) {
        d->prefix[c] = 0;
        d->suffix[c] = std::uint8_t(c);
    }
    d->suffix[256] = 0;

    int code = d->read(d->width);
    if (d->ended) return out;
    out.push_back(std::uint8_t(code));
    int previous = code;
    std::uint8_t first = std::uint8_t(code);
    while (!d->ended) {
        code = d->read(d->width);
        if (d->ended) break;
        while (code == 256) {
            // Read at the old width; the code after it uses the new one.
            const int command = d->read(d->width);
            if (command == 1 && d->width < 13) ++d->width;
            if (command == 2) d->prune();
            code = d->read(d->width);
            if (d->ended) return out;
        }
        const int current = code;
        int top = kTop;
        // The code may be the one about to be defined: after 'a', code 257 gives 'a' plus its
        // first byte, "aa".
        if (d->prefix[code] == kFree) {
            d->stack[--top] = first;
            code = previous;
        }
        while (code >= 257) {
            // If previous is itself free, the walk never reaches a literal, and only this test
            // stops it.
            if (top == 0) return out;
            if (d->prefix[code] == kFree) {
                d->stack[--top] = first;
                code = previous;
            } else {
                d->stack[--top] = d->suffix[code];
                code = d->prefix[code];
            }
        }
        if (top == 0) return out;
        first = d->suffix[code];
        d->stack[--top] = first;
        for (int i = top; i < kTop; ++i) out.push_back(d->stack[i]);
        if (d->next_free < kTop) {
            d->prefix[d->next_free] = std::int16_t(previous);
            d->suffix[d->next_free] = first;
            // Skips codes that survived a pruning.
            do ++d->next_free;
            while (d->next_free < kTop && d->prefix[d->next_free] != kFree);
        }
        previous = current;
    }
    return out;
}

}  // namespace shrink_test
