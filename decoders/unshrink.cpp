// Unshrink (ZIP method 1).
//
// Corrupt data may name codes that have no string, widen the codes past 13 bits or build prefix
// chains that loop. None of that may take the decoder outside its tables: the width stops at 13
// (so every code read indexes the 8,194-entry arrays), the partial clearing never turns a free
// code into a defined one, and a chain that would run past the bottom of the stack ends the run.
// Every prefix_code entry is therefore kShrinkFreeCode or a code from 0 to 8191.
// Such data show as a CRC mismatch, like every other fault of this method.
#include "decoders/unshrink.h"

#include <cstring>
#include <memory>
#include <new>

namespace decoders {

UnshrinkTables& unshrink_tables(WorkArea& work) {
    return *reinterpret_cast<UnshrinkTables*>(work.bytes);
}

namespace {

// The output, in one buffer that serves two ends: the sink takes it in 2,048-byte blocks, and
// the string of a code whose length is known is copied from where it was written last, the
// way it arose (a code's string is its prefix's string, written just before, and the first byte
// of the string after it). Invariant: bytes[0 .. pos) is output, bytes[handed .. pos) not yet
// handed over (less than a block); where[c] >= 0 is the start of a copy of c's string inside
// bytes[0 .. pos) whenever c's length is known. When the buffer fills, its last `keep` bytes
// (and whatever was not yet handed over) move to its start and every position with them.
struct Output {
    static constexpr int kBlockSize = 2048;
    static constexpr int kSpare = 16;  // room for the last step of a 16-byte copy

    Sink& sink;
    std::uint8_t* bytes;
    std::int32_t* where;  // null: no copies kept, every string comes from its chain
    int keep;             // output kept before pos when the buffer moves
    int limit;            // past this pos the buffer moves: the longest string and kSpare fit
    int pos = 0;
    int handed = 0;
    int previous_at = 0;  // where the string decoded last starts

    Output(Sink& to, std::uint8_t* buffer, int size, std::int32_t* copies, int kept)
        : sink(to), bytes(buffer), where(copies), keep(kept), limit(size - kShrinkTableTop - kSpare) {}

    // A string of `length` bytes was written at bytes + pos.
    void added(int length) {
        pos += length;
        while (pos - handed >= kBlockSize) {
            sink.put(bytes + handed, kBlockSize);
            handed += kBlockSize;
        }
        if (pos > limit) move_down();
    }

    void finish() { sink.put(bytes + handed, std::size_t(pos - handed)); }

  private:
    [[gnu::noinline]] void move_down() {
        const int by = handed < pos - keep ? handed : pos - keep;
        std::memmove(bytes, bytes + by, std::size_t(pos - by));
        pos -= by;
        handed -= by;
        previous_at -= by;
        if (where != nullptr) {
            // A copy that falls out of the buffer is gone; -1 stays -1.
            for (int c = 0; c < kShrinkEntries; ++c) {
                const std::int32_t moved = where[c] - by;
                where[c] = moved < 0 ? -1 : moved;
            }
        }
    }
};

// The output with copies of the strings: the positions and a buffer that keeps 32 KB of output.
struct OutputWithCopies {
    static constexpr int kKeep = 32768;
    static constexpr int kSize = kKeep + 32768 + kShrinkTableTop + Output::kSpare;
    std::int32_t where[kShrinkEntries];
    std::uint8_t bytes[kSize];
};

// Without copies (no memory for them): a buffer for a block and the longest string.
constexpr int kPlainOutputSize = 2 * Output::kBlockSize + kShrinkTableTop + Output::kSpare;

// Writes the string of `code`, whose length is known to be `length`, backwards into
// to[0 .. length): the chain of defined codes gives its bytes from the last to the first.
inline void write_string(std::uint8_t* to, int code, int length, const std::int16_t* prefix_code,
                         const std::uint8_t* suffix_byte) {
    std::uint8_t* p = to + length;
    do {
        *--p = suffix_byte[code];
        code = prefix_code[code];
    } while (p != to);
}

// Copies `length` bytes from an earlier part of the output, in 16-byte steps through a local
// (the source may lie less than 16 bytes back); up to 15 bytes past the string are written too.
inline void copy_string(std::uint8_t* to, const std::uint8_t* from, int length) {
    for (int i = 0; i < length; i += 16) {
        std::uint8_t step[16];
        std::memcpy(step, from + i, 16);
        std::memcpy(to + i, step, 16);
    }
}

}  // namespace

bool BitReservoir::top_up_slowly() {
    bool added = false;
    while (count <= 48) {
        if (next == end) {
            if (source_ended) break;
            const std::size_t got = source.read(run, kRunSize);
            if (got == 0) {
                source_ended = true;
                break;
            }
            next = run;
            end = run + got;
        }
        bits |= std::uint64_t(*next++) << count;
        count += 8;
        added = true;
    }
    return added;
}

int prune_leaf_codes(UnshrinkTables& t, int next_free_code) {
    std::int16_t* const prefix_code = t.prefix_code;
    const int end = next_free_code;

    // Which codes serve as the prefix of a code below `end`, one byte per code, kept in the decode
    // stack (it holds nothing between two strings). The result is what marking every candidate
    // and unmarking the prefixes gives, without loads that wait on the stores before them.
    std::uint8_t* const used = t.decode_stack;
    std::memset(used + kShrinkFirstCode, 0, std::size_t(kShrinkTableTop - kShrinkFirstCode));
    for (int c = kShrinkFirstCode; c < end; ++c) {
        const int prefix = prefix_code[c];
        // Marks of bytes (below 257) are never read. A free code has no prefix.
        if (prefix != kShrinkFreeCode) used[prefix] = 1;
    }
    // used[c] - 1 is 0 for a prefix and -1 for a leaf, which makes the leaf free; a code that is
    // free already stays free, also when it is the prefix of another (left by an earlier
    // clearing under a code that did not take part in it). No branch, so the loop vectorizes.
    for (int c = kShrinkFirstCode; c < end; ++c)
        prefix_code[c] = std::int16_t(prefix_code[c] | (used[c] - 1));

    // A freed code has no known string any more. A code at or above `end` took no part: its
    // prefix may just have been freed, and with it the string of every code built on it, so
    // then no length is trusted until the codes are defined anew.
    std::uint16_t* const string_length = t.string_length;
    bool left_alone = false;
    for (int c = end; c < kShrinkTableTop; ++c) left_alone |= prefix_code[c] != kShrinkFreeCode;
    if (left_alone) {
        std::memset(string_length + kShrinkFirstCode, 0,
                    sizeof(std::uint16_t) * std::size_t(kShrinkTableTop - kShrinkFirstCode));
    } else {
        for (int c = kShrinkFirstCode; c < end; ++c)
            string_length[c] = prefix_code[c] == kShrinkFreeCode ? 0 : string_length[c];
    }

    int lowest = kShrinkFirstCode;
    while (lowest < kShrinkTableTop && prefix_code[lowest] != kShrinkFreeCode) ++lowest;
    return lowest;
}

void reset_unshrink_tables(UnshrinkTables& t) {
    std::int16_t* const prefix_code = t.prefix_code;
    std::uint8_t* const suffix_byte = t.suffix_byte;
    for (int c = kShrinkTableTop; c >= kShrinkControlCode; --c) prefix_code[c] = kShrinkFreeCode;
    for (int c = 255; c >= 0; --c) {
        prefix_code[c] = 0;
        suffix_byte[c] = std::uint8_t(c);
    }
    // Only corrupt data reach 256 as a string (a first code of 256 that later serves as a
    // prefix); give it a fixed byte rather than whatever the previous member left there.
    suffix_byte[kShrinkControlCode] = 0;
    std::uint16_t* const string_length = t.string_length;
    for (int c = 0; c < kShrinkFirstCode; ++c) string_length[c] = 1;
    std::memset(string_length + kShrinkFirstCode, 0,
                sizeof(std::uint16_t) * std::size_t(kShrinkEntries - kShrinkFirstCode));
}

Result unshrink(WorkArea& work, const DecoderIo& io) {
    work.read_before_start = false;  // codes only ever name strings of this member
    UnshrinkTables& t = unshrink_tables(work);
    reset_unshrink_tables(t);
    std::int16_t* const prefix_code = t.prefix_code;
    std::uint8_t* const suffix_byte = t.suffix_byte;
    std::uint8_t* const stack = t.decode_stack;
    std::uint16_t* const string_length = t.string_length;

    BitReservoir in(io.source);
    // The copies save walking the chains of long strings; without memory for them the strings
    // come from their chains alone, byte for byte the same.
    const std::unique_ptr<OutputWithCopies> copies(new (std::nothrow) OutputWithCopies);
    std::uint8_t plain[kPlainOutputSize];
    Output out = copies ? Output(io.sink, copies->bytes, OutputWithCopies::kSize, copies->where,
                                 OutputWithCopies::kKeep)
                        : Output(io.sink, plain, kPlainOutputSize, nullptr, 0);
    std::int32_t* const where = out.where;
    if (where != nullptr) std::memset(where, 0xFF, sizeof(std::int32_t) * kShrinkEntries);  // -1
    int width = kShrinkStartWidth;      // bits per code, 9 .. 13
    int next_free = kShrinkFirstCode;   // lowest free code, or kShrinkTableTop when full
    int previous = 0;                   // the code decoded last
    std::uint8_t first = 0;             // first byte of the string decoded last
    auto finish = [&] {
        out.finish();
        return Result::kOk;
    };

    int code;
    if (!in.read(width, code)) return finish();
    first = std::uint8_t(code);
    out.bytes[0] = first;
    out.added(1);
    previous = code;

    // Writes the string of a code whose length is known, from its copy or its chain.
    auto put_known = [&](std::uint8_t* to, int c, int length) {
        if (where != nullptr && where[c] >= 0) {
            copy_string(to, out.bytes + where[c], length);
        } else {
            write_string(to, c, length, prefix_code, suffix_byte);
        }
        if (where != nullptr) where[c] = std::int32_t(to - out.bytes);
    };

    for (;;) {
        if (!in.read(width, code)) return finish();
        while (code == kShrinkControlCode) {
            // The command is taken whether or not the data cover it; the code after it is not.
            const int command = in.read_any(width);
            if (command == 1) {
                if (width < kShrinkMaxWidth) ++width;
            } else if (command == 2) {
                next_free = prune_leaf_codes(t, next_free);
            }
            if (!in.read(width, code)) return finish();
        }

        const int current = code;
        std::uint8_t* const to = out.bytes + out.pos;
        int length;
        if (prefix_code[code] != kShrinkFreeCode && string_length[code] != 0) {
            length = string_length[code];
            put_known(to, code, length);
        } else if (prefix_code[code] == kShrinkFreeCode && string_length[previous] != 0) {
            // The code being defined right now: the previous string and its own first byte.
            length = string_length[previous] + 1;
            put_known(to, previous, length - 1);
            to[length - 1] = first;
        } else {
            // A chain through free codes, whose string depends on the codes decoded last.
            int top = kShrinkTableTop;  // stack[top .. kShrinkTableTop) holds the string so far
            if (prefix_code[code] == kShrinkFreeCode) {
                stack[--top] = first;
                code = previous;
            }
            while (code >= kShrinkFirstCode) {
                if (top == 0) return finish();  // a chain that loops: corrupt data
                const int prefix = prefix_code[code];
                if (prefix == kShrinkFreeCode) {
                    stack[--top] = first;
                    code = previous;
                } else {
                    stack[--top] = suffix_byte[code];
                    code = prefix;
                }
            }
            if (top == 0) return finish();
            stack[--top] = suffix_byte[code];
            length = kShrinkTableTop - top;
            std::memcpy(to, stack + top, std::size_t(length));
        }
        first = to[0];

        if (next_free < kShrinkTableTop) {
            prefix_code[next_free] = std::int16_t(previous);
            suffix_byte[next_free] = first;
            const int known = string_length[previous];
            string_length[next_free] = std::uint16_t(known == 0 ? 0 : known + 1);
            // The previous string, followed by this one's first byte.
            if (where != nullptr) where[next_free] = out.previous_at;
            do ++next_free;
            while (next_free < kShrinkTableTop && prefix_code[next_free] != kShrinkFreeCode);
        }
        out.previous_at = out.pos;
        out.added(length);
        previous = current;
    }
}

}  // namespace decoders
