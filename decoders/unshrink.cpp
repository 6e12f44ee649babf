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

namespace decoders {

UnshrinkTables& unshrink_tables(WorkArea& work) {
    return *reinterpret_cast<UnshrinkTables*>(work.bytes);
}

namespace {

// The decoded bytes on their way to the sink, which takes them in 2,048-byte blocks.
struct BlockWriter {
    static constexpr int kBlockSize = 2048;
    Sink& sink;
    std::uint8_t block[kBlockSize];
    int count = 0;

    explicit BlockWriter(Sink& to) : sink(to) {}

    void put_string(const std::uint8_t* bytes, int length) {
        if (count + length < kBlockSize) {
            std::uint8_t* out = block + count;
            // Most strings are a few bytes long; a call to memcpy costs more than they do.
            if (length <= 16) {
                for (int i = 0; i < length; ++i) out[i] = bytes[i];
            } else {
                std::memcpy(out, bytes, std::size_t(length));
            }
            count += length;
            return;
        }
        while (length > 0) {
            int chunk = kBlockSize - count;
            if (chunk > length) chunk = length;
            std::memcpy(block + count, bytes, std::size_t(chunk));
            count += chunk;
            if (count == kBlockSize) {
                sink.put(block, kBlockSize);
                count = 0;
            }
            bytes += chunk;
            length -= chunk;
        }
    }

    void finish() { sink.put(block, std::size_t(count)); }
};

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
}

Result unshrink(WorkArea& work, const DecoderIo& io) {
    work.read_before_start = false;  // codes only ever name strings of this member
    UnshrinkTables& t = unshrink_tables(work);
    reset_unshrink_tables(t);
    std::int16_t* const prefix_code = t.prefix_code;
    std::uint8_t* const suffix_byte = t.suffix_byte;
    std::uint8_t* const stack = t.decode_stack;

    BitReservoir in(io.source);
    BlockWriter out(io.sink);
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
    out.put_string(&first, 1);
    previous = code;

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
        int top = kShrinkTableTop;  // stack[top .. kShrinkTableTop) holds the string so far
        if (prefix_code[code] == kShrinkFreeCode) {
            // The code being defined right now: the previous string and its own first byte.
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
        first = suffix_byte[code];
        stack[--top] = first;
        out.put_string(stack + top, kShrinkTableTop - top);

        if (next_free < kShrinkTableTop) {
            prefix_code[next_free] = std::int16_t(previous);
            suffix_byte[next_free] = first;
            do ++next_free;
            while (next_free < kShrinkTableTop && prefix_code[next_free] != kShrinkFreeCode);
        }
        previous = current;
    }
}

}  // namespace decoders
