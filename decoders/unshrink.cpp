// Unshrink (ZIP method 1).
//
// Corrupt data may name codes that have no string, widen the codes past 13 bits or build prefix
// chains that loop. None of that may take the decoder outside its tables: the width stops at 13
// (so every code read indexes the 8,194-entry arrays), the partial clearing never turns a free
// code into a defined one, and a chain that would run past the bottom of the stack ends the run.
// Such data show as a CRC mismatch, like every other fault of this method.
#include "decoders/unshrink.h"

#include <cstring>

#include "engine/archive_io.h"

namespace decoders {

UnshrinkState unshrink_state;

UnshrinkTables& unshrink_tables() { return *reinterpret_cast<UnshrinkTables*>(work_area); }

namespace {

constexpr std::int16_t kMark = std::int16_t(0x8000);  // bit 15: a prune candidate

// Takes an n-bit code from the shared reservoir. When the reservoir holds fewer than n bits it
// is topped up first; a top-up that adds no byte at all sets engine::input_ended, which the
// caller checks. Bits missing after a partial top-up read as zero.
inline int read_code(int n) {
    if (engine::shared_bit_count < n) engine::top_up_bit_buffer();
    const int code = int(engine::shared_bits & ((1u << n) - 1u));
    engine::shared_bits >>= n;
    engine::shared_bit_count = std::int16_t(engine::shared_bit_count - n);
    return code;
}

// Copies a decoded string to the output buffer, writing the buffer out each time it fills.
inline void put_string(const std::uint8_t* bytes, int length) {
    if (engine::output_count + length < int(engine::kBlockSize)) {
        std::memcpy(engine::output_buffer + engine::output_pos, bytes, std::size_t(length));
        engine::output_pos = std::uint16_t(engine::output_pos + length);
        engine::output_count = std::uint16_t(engine::output_count + length);
        return;
    }
    while (length > 0) {
        int chunk = int(engine::kBlockSize) - engine::output_count;
        if (chunk > length) chunk = length;
        std::memcpy(engine::output_buffer + engine::output_pos, bytes, std::size_t(chunk));
        engine::output_pos = std::uint16_t(engine::output_pos + chunk);
        engine::output_count = std::uint16_t(engine::output_count + chunk);
        // A failed write is recorded in write_state, which decode_member looks at afterwards.
        if (engine::output_count == engine::kBlockSize) (void)engine::write_output_buffer();
        bytes += chunk;
        length -= chunk;
    }
}

}  // namespace

void prune_leaf_codes() {
    UnshrinkTables& t = unshrink_tables();
    UnshrinkState& s = unshrink_state;
    const int end = s.next_free_code;

    for (int c = kShrinkFirstCode; c < end; ++c) t.prefix_code[c] = std::int16_t(t.prefix_code[c] | kMark);
    for (int c = kShrinkFirstCode; c < end; ++c) {
        if (t.prefix_code[c] == kShrinkFreeCode) continue;
        const int prefix = t.prefix_code[c] & 0x7FFF;
        // A free prefix (left by an earlier clearing under a code that did not take part in it)
        // stays free: unmarking it would give it the prefix 0x7FFF, far outside the table.
        if (prefix >= kShrinkFirstCode && t.prefix_code[prefix] != kShrinkFreeCode)
            t.prefix_code[prefix] = std::int16_t(t.prefix_code[prefix] & 0x7FFF);
    }
    for (int c = kShrinkFirstCode; c < end; ++c)
        if (t.prefix_code[c] < 0) t.prefix_code[c] = kShrinkFreeCode;

    int lowest = kShrinkFirstCode;
    while (lowest < kShrinkTableTop && t.prefix_code[lowest] != kShrinkFreeCode) ++lowest;
    s.next_free_code = lowest;
}

void unshrink_data() {
    UnshrinkTables& t = unshrink_tables();
    UnshrinkState& s = unshrink_state;
    s = UnshrinkState{};

    for (int c = kShrinkTableTop; c >= kShrinkControlCode; --c) t.prefix_code[c] = kShrinkFreeCode;
    for (int c = 255; c >= 0; --c) {
        t.prefix_code[c] = 0;
        t.suffix_byte[c] = std::uint8_t(c);
    }
    // Only corrupt data reach 256 as a string (a first code of 256 that later serves as a
    // prefix); give it a fixed byte rather than whatever the previous member left there.
    t.suffix_byte[kShrinkControlCode] = 0;

    int code = read_code(s.code_width);
    if (engine::input_ended) return;
    s.latest_first_byte = std::uint8_t(code);
    put_string(&s.latest_first_byte, 1);
    s.previous_code = code;

    std::uint8_t* const stack = t.decode_stack;
    while (!engine::input_ended) {
        code = read_code(s.code_width);
        if (engine::input_ended) return;
        while (code == kShrinkControlCode) {
            const int command = read_code(s.code_width);
            if (command == 1) {
                if (s.code_width < kShrinkMaxWidth) ++s.code_width;
            } else if (command == 2) {
                prune_leaf_codes();
            }
            code = read_code(s.code_width);
            if (engine::input_ended) return;
        }

        const int current = code;
        int top = kShrinkTableTop;  // stack[top .. kShrinkTableTop) holds the string so far
        if (t.prefix_code[code] == kShrinkFreeCode) {
            // The code being defined right now: the previous string and its own first byte.
            stack[--top] = s.latest_first_byte;
            code = s.previous_code;
        }
        while (code >= kShrinkFirstCode) {
            if (top == 0) return;  // a chain that loops: corrupt data
            if (t.prefix_code[code] == kShrinkFreeCode) {
                stack[--top] = s.latest_first_byte;
                code = s.previous_code;
            } else {
                stack[--top] = t.suffix_byte[code];
                code = t.prefix_code[code];
            }
        }
        if (top == 0) return;
        s.latest_first_byte = t.suffix_byte[code];
        stack[--top] = s.latest_first_byte;
        put_string(stack + top, kShrinkTableTop - top);

        if (s.next_free_code < kShrinkTableTop) {
            int n = s.next_free_code;
            t.prefix_code[n] = std::int16_t(s.previous_code);
            t.suffix_byte[n] = s.latest_first_byte;
            do ++n;
            while (n < kShrinkTableTop && t.prefix_code[n] != kShrinkFreeCode);
            s.next_free_code = n;
        }
        s.previous_code = current;
    }
}

}  // namespace decoders
