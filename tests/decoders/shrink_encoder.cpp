// The Shrink test encoder; see shrink_encoder.h.
#include "tests/decoders/shrink_encoder.h"

#include <memory>

namespace shrink_test {

namespace {

constexpr int kFirst = 257;
constexpr int kTop = 8192;
constexpr int kNone = -1;

// The string table as the decoder holds it. child[code * 256 + byte] is the code of the string
// (code, byte), or kNone; it is what the greedy match walks.
struct Table {
    int prefix[kTop];
    std::uint8_t suffix[kTop];
    bool defined[kTop];
    std::unique_ptr<std::int16_t[]> child{new std::int16_t[std::size_t(kTop) * 256]};
    int next_free = kFirst;

    Table() {
        for (int c = 0; c < kTop; ++c) defined[c] = c < 256;
        for (std::size_t i = 0; i < std::size_t(kTop) * 256; ++i) child[i] = kNone;
    }

    void define(int code, int pre, std::uint8_t byte) {
        prefix[code] = pre;
        suffix[code] = byte;
        defined[code] = true;
        child[std::size_t(pre) * 256 + byte] = std::int16_t(code);
        do ++next_free;
        while (next_free < kTop && defined[next_free]);
    }

    void free_code(int code) {
        defined[code] = false;
        std::int16_t& link = child[std::size_t(prefix[code]) * 256 + suffix[code]];
        if (link == code) link = kNone;
    }

    // Codes below next_free that no other such code uses as its prefix become free.
    void prune() {
        static bool used[kTop];
        for (int c = kFirst; c < next_free; ++c) used[c] = false;
        for (int c = kFirst; c < next_free; ++c)
            if (defined[c] && prefix[c] >= kFirst) used[prefix[c]] = true;
        for (int c = kFirst; c < next_free; ++c)
            if (defined[c] && !used[c]) free_code(c);
        next_free = kFirst;
        while (next_free < kTop && defined[next_free]) ++next_free;
    }
};

}  // namespace

std::vector<std::uint8_t> shrink(std::span<const std::uint8_t> data, const ShrinkOptions& options,
                                 ShrinkStats* stats) {
    ShrinkStats local;
    ShrinkStats& st = stats ? *stats : local;
    st = {};
    BitWriter out;
    if (data.empty()) return out.finish();

    auto table = std::make_unique<Table>();
    int width = 9;
    auto send = [&](int code) {
        while (code >= (1 << width)) {
            out.put(256, width);
            out.put(1, width);
            ++width;
            ++st.widenings;
        }
        out.put(std::uint32_t(code), width);
    };

    // The longest string in the table starting at data[p], at least the byte itself.
    auto longest_match = [&](std::size_t p, std::size_t& end) {
        int code = data[p];
        end = p + 1;
        while (end < data.size()) {
            const int next = table->child[std::size_t(code) * 256 + data[end]];
            if (next == kNone) break;
            code = next;
            ++end;
        }
        return code;
    };

    std::size_t end;
    int previous = longest_match(0, end);
    send(previous);
    ++st.codes;
    for (std::size_t p = end; p < data.size(); p = end) {
        const bool full = table->next_free >= kTop;
        if ((full && options.clear_when_full) ||
            (options.clear_every > 0 && st.codes % options.clear_every == 0)) {
            out.put(256, width);
            out.put(2, width);
            table->prune();
            ++st.clearings;
        }
        // The decoder defines this code once it has read the next one; its first byte is data[p].
        if (table->next_free < kTop) table->define(table->next_free, previous, data[p]);
        const int code = longest_match(p, end);
        if (table->next_free >= kTop) ++st.full_codes;
        send(code);
        ++st.codes;
        previous = code;
    }
    return out.finish();
}

}  // namespace shrink_test
