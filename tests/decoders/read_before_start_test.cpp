// WorkArea::read_before_start: set by exactly those Inflate and Deflate64 members whose matches
// take a byte from before the member's first byte (what the work area held from the member
// before), cleared by every decoder when it starts. A caller that decodes members on several
// work areas at once trusts a result only when the flag stayed clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "decoders/inflate.h"
#include "tests/decoders/bit_writer.h"
#include "tests/decoders/implode_encoder.h"
#include "tests/decoders/memory_member.h"
#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using decoders::Result;

// ---- Hand-made Deflate and Deflate64 members ----------------------------------------------------

// Huffman codes go most significant bit first.
void put_code(test_bits::BitWriter& w, std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) w.put((code >> i) & 1u, 1);
}

// The fixed literal/length code.
void put_fixed_symbol(test_bits::BitWriter& w, int s) {
    if (s < 144) put_code(w, 0x30u + unsigned(s), 8);
    else if (s < 256) put_code(w, 0x190u + unsigned(s - 144), 9);
    else if (s < 280) put_code(w, unsigned(s - 256), 7);
    else put_code(w, 0xc0u + unsigned(s - 280), 8);
}

// Lengths 3 .. 257 (symbols 257 .. 284, alike in both formats).
void put_length(test_bits::BitWriter& w, unsigned length) {
    static constexpr unsigned base[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                          27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    static constexpr int extra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    int s = 27;
    while (base[s] > length) --s;
    put_fixed_symbol(w, 257 + s);
    w.put(length - base[s], extra[s]);
}

// Distances 1 .. 65,536 (codes 30 and 31 only in Deflate64).
void put_distance(test_bits::BitWriter& w, unsigned distance) {
    int code = 0;
    unsigned base = 1;
    for (;; ++code) {
        const int extra = code < 4 ? 0 : code / 2 - 1;
        if (distance < base + (1u << extra)) {
            put_code(w, unsigned(code), 5);
            w.put(distance - base, extra);
            return;
        }
        base += 1u << extra;
    }
}

// One reaching-back case: a run of counting bytes in stored blocks, then a fixed block with
// `literals`, one match, and `tail` more literals (enough of them let the fast form's inner
// loop take the match; none leave it to the careful loop). The run and the distance are given
// in windows and bytes: windows * the format's window + bytes.
struct Reach {
    const char* what;
    int run_windows, run_bytes;
    const char* literals;
    unsigned length;
    int distance_windows, distance_bytes;
    bool reads_before_start;
};

struct Format {
    const char* name;
    decoder_test::Decoder fast, literal;
    std::uint16_t method;
    unsigned window;
};
const Format kFormats[] = {
    {"Deflate", decoders::inflate, decoders::inflate_literal, 8, decoders::kWindowSize},
    {"Deflate64", decoders::inflate64, decoders::inflate64_literal, 9, decoders::kDeflate64WindowSize},
};

const Reach kReaches[] = {
    {"no reach back", 0, 0, "ab", 4, 0, 1, false},
    {"back to the first byte exactly", 0, 0, "abc", 5, 0, 3, false},
    {"one byte before the first", 0, 0, "abc", 5, 0, 4, true},
    {"a first match a whole window back", 0, 0, "", 3, 1, 0, true},
    {"into a stored run, to its first byte", 0, 1000, "", 10, 0, 1000, false},
    {"into a stored run, one byte before it", 0, 1000, "", 10, 0, 1001, true},
    {"across the hand-over, from the first byte", 1, -2, "", 10, 1, -2, false},
    {"across the hand-over, one byte before the first", 1, -2, "", 10, 1, -1, true},
    {"after the hand-over, a window back", 1, 5, "", 10, 1, 0, false},
    {"after two hand-overs, a window back", 2, 5, "", 10, 1, 0, false},
};

Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + i / 251);
    return b;
}

// The member, and what it decodes to when the window held `history` (of one window) before.
struct Member {
    Bytes stream, want;
};
Member make_member(const Reach& r, unsigned window, unsigned tail, const Bytes& history) {
    const std::size_t before = std::size_t(r.run_windows * int(window) + r.run_bytes);
    const unsigned distance = unsigned(r.distance_windows * int(window) + r.distance_bytes);
    test_bits::BitWriter w;
    Bytes out = counting(before);
    for (std::size_t done = 0; done < before;) {
        const std::size_t k = std::min<std::size_t>(before - done, 65535);
        w.put(0, 1);
        w.put(0, 2);
        w.put(0, int((8 - w.bit_count() % 8) % 8));
        w.put(std::uint32_t(k), 16);
        w.put(std::uint32_t(~k & 0xffff), 16);
        for (std::size_t i = 0; i < k; ++i) w.put(out[done + i], 8);
        done += k;
    }
    w.put(1, 1);
    w.put(1, 2);
    for (const char* c = r.literals; *c; ++c) {
        put_fixed_symbol(w, std::uint8_t(*c));
        out.push_back(std::uint8_t(*c));
    }
    put_length(w, r.length);
    put_distance(w, distance);
    for (unsigned i = 0; i < r.length; ++i) {
        const std::size_t at = out.size();
        out.push_back(at >= distance ? out[at - distance] : history[history.size() - (distance - at)]);
    }
    for (unsigned i = 0; i < tail; ++i) {
        put_fixed_symbol(w, 'A' + int(i % 26));
        out.push_back(std::uint8_t('A' + i % 26));
    }
    put_fixed_symbol(w, 256);
    return {w.finish(), out};
}

TEST(ReadBeforeStart, InflateSetsItExactlyWhenAMatchReachesBeforeTheFirstByte) {
    for (const Format& f : kFormats) {
        const Bytes history = [&] {
            Bytes h(f.window);
            for (unsigned i = 0; i < f.window; ++i) h[i] = std::uint8_t(0x80 + i * 13 + i / 256);
            return h;
        }();
        for (const Reach& r : kReaches) {
            for (unsigned tail : {0u, 64u}) {
                const Member m = make_member(r, f.window, tail, history);
                for (auto decoder : {f.fast, f.literal}) {
                    const std::string what = std::string(f.name) + ", " + r.what + ", tail " +
                                             std::to_string(tail) +
                                             (decoder == f.fast ? ", fast" : ", literal");
                    auto work = std::make_unique<decoders::WorkArea>();
                    std::copy(history.begin(), history.end(), work->bytes);
                    // The value a member before left behind must not survive.
                    work->read_before_start = !r.reads_before_start;
                    const auto o = decoder_test::decode(decoder, m.stream, {f.method, 0, -1, 0}, work.get());
                    ASSERT_EQ(o.result, Result::kOk) << what;
                    EXPECT_TRUE(o.bytes == m.want) << what;
                    EXPECT_EQ(work->read_before_start, r.reads_before_start) << what;
                }
            }
        }
    }
}

// A damaged member that fails after reaching back still says so, and the next member in the
// same work area starts clear.
TEST(ReadBeforeStart, AFailedMemberKeepsItAndTheNextOneClearsIt) {
    test_bits::BitWriter w;
    w.put(0, 1);  // not the last block
    w.put(1, 2);
    put_length(w, 3);
    put_distance(w, 100);
    put_fixed_symbol(w, 256);
    w.put(1, 1);
    w.put(3, 2);  // block type 3
    const Bytes damaged = w.finish();
    test_bits::BitWriter g;
    g.put(1, 1);
    g.put(1, 2);
    put_fixed_symbol(g, 'x');
    put_fixed_symbol(g, 256);
    const Bytes good = g.finish();
    for (const Format& f : kFormats) {
        for (auto decoder : {f.fast, f.literal}) {
            auto work = std::make_unique<decoders::WorkArea>();
            EXPECT_EQ(decoder_test::decode(decoder, damaged, {f.method, 0, -1, 0}, work.get()).result,
                      Result::kBadBlock);
            EXPECT_TRUE(work->read_before_start) << f.name;
            EXPECT_EQ(decoder_test::decode(decoder, good, {f.method, 0, -1, 0}, work.get()).bytes,
                      Bytes{'x'});
            EXPECT_FALSE(work->read_before_start) << f.name;
        }
    }
}

// Explode, Unreduce and Unshrink take nothing from before the first byte (a reach there gives
// zeros): they clear the flag, also on a member that reaches back. (Unreduce sets it only for a
// follower index past its set's count; see work_area_test.cpp.)
TEST(ReadBeforeStart, TheOtherDecodersClearIt) {
    struct Case {
        const char* name;
        decoder_test::Decoder decoder;
        decoders::MemberInfo member;
        Bytes stream, want;
    };
    std::vector<Case> cases;
    {
        const implode_test::Variant v{false, false};
        const std::vector<implode_test::Item> items = {implode_test::literal('a'),
                                                       implode_test::match(10, 4)};
        cases.push_back({"explode", decoders::explode, {6, v.flags(), -1, 5},
                         implode_test::encode_items(items, v), implode_test::expand_items(items)});
    }
    {
        // Factor 1: 144, then length 4 - 3 with the distance's high bit 0, then distance 10 - 1.
        const Bytes expanded = {'a', 144, 0x01, 9};
        cases.push_back({"unreduce", decoders::unreduce, {2, 0, -1, 5},
                         reduce_test::follower_stage(expanded, 0), Bytes{'a', 0, 0, 0, 0}});
    }
    {
        const Bytes text = {'a', 'b', 'a', 'b', 'a', 'b'};
        cases.push_back({"unshrink", decoders::unshrink, {1, 0, -1, 6}, shrink_test::shrink(text), text});
    }
    for (const auto& c : cases) {
        auto work = std::make_unique<decoders::WorkArea>();
        for (auto& b : work->bytes) b = 0xee;
        work->read_before_start = true;
        const auto o = decoder_test::decode(c.decoder, c.stream, c.member, work.get());
        EXPECT_TRUE(decoders::succeeded(o.result)) << c.name << " " << o.result;
        EXPECT_EQ(o.bytes, c.want) << c.name;
        EXPECT_FALSE(work->read_before_start) << c.name;
    }
}

}  // namespace
