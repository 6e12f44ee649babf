// The generated member table; see generated_members.h.
#include "tests/decoders/generated_members.h"

#include <algorithm>
#include <array>

#include "tests/decoders/bit_writer.h"
#include "tests/decoders/implode_encoder.h"
#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"

namespace decoder_test {

namespace {

// A generator whose sequence is fixed here, not by the standard library. Each draw is a
// statement of its own (never two in one expression or argument list, whose order the compiler
// chooses), so that every build makes the same members.
struct Lcg {
    std::uint64_t state;
    // The + 1 keeps seed 0 from starting at state 0, and the wide odd factor spreads small seeds
    // such as 1, 2 and 3 far apart over the 64 bits.
    explicit Lcg(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The lowest bits of a generator modulo 2^64 repeat after short cycles, so only the top 31
        // bits are returned; a draw is below 2^31.
        return std::uint32_t(state >> 33);
    }
    // n must not be 0, or the remainder divides by zero. The result runs from 0 to n - 1.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

Bytes noise(Lcg& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng.next() >> 7);
    return b;
}

// Each round draws a position and then, in a second statement, a bit. Two rounds may pick the same
// bit and undo each other, so flips is an upper bound on the changed bits. An empty input goes
// back before the first draw, since below(0) would divide by zero.
Bytes flipped(Bytes b, Lcg& rng, int flips) {
    if (b.empty()) return b;
    for (int i = 0; i < flips; ++i) {
        const std::uint32_t at = rng.below(std::uint32_t(b.size()));
        b[at] ^= std::uint8_t(1u << rng.below(8));
    }
    return b;
}

// A keep past the end gives the whole input. For an empty input, size() - 1 wraps to the largest
// value and the result is still empty.
Bytes cut(const Bytes& b, std::size_t keep) {
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(keep, b.size())));
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes every_byte_value() {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(std::uint8_t(i));
    return b;
}

// Values run from 100 to 159, so no byte has more than 60 different successors. The range takes in
// 144, the byte that Reduce uses as its escape.
Bytes small_alphabet(Lcg& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(100 + rng.below(60));
    return b;
}

struct Table {
    std::vector<GeneratedMember> members;
    void add(std::string name, Decoder decoder, Bytes compressed, decoders::MemberInfo member) {
        members.push_back({std::move(name), decoder, std::move(compressed), member});
    }
};

void add_unshrink(Table& t) {
    Lcg rng(1);
    const auto add = [&t](const std::string& name, Bytes b) {
        // In order: method 1 (Shrink), flags, compressed size (-1) and uncompressed size, which is
        // 0 here whatever the data.
        t.add("unshrink/" + name, decoders::unshrink, std::move(b), {1, 0, -1, 0});
    };
    struct Sample {
        const char* name;
        Bytes data;
        shrink_test::ShrinkOptions options;
    };
    const Sample samples[] = {
        {"text-100", shrink_test::text_like(100, 1), {}},
        {"text-5000", shrink_test::text_like(5000, 2), {}},
        {"text-120000", shrink_test::text_like(120000, 3), {}},
        {"text-120000-clear-97", shrink_test::text_like(120000, 4), {true, 97}},
        {"text-20000-clear-1", shrink_test::text_like(20000, 5), {true, 1}},
        {"text-120000-never-clear", shrink_test::text_like(120000, 6), {false, 0}},
        {"binary-30000", shrink_test::binary_like(30000, 7), {}},
        {"binary-200000-clear-97", shrink_test::binary_like(200000, 8), {true, 97}},
        {"runs-300000", shrink_test::runs(300000, 9), {}},
        {"one-byte-200000", Bytes(200000, 'x'), {}},
        {"every-byte", every_byte_value(), {}},
    };
    for (const Sample& s : samples) {
        const Bytes packed = shrink_test::shrink(s.data, s.options);
        add(s.name, packed);
        // k * k asks for 1, 4, 9 and 16 flips. These calls share rng with the noise below, so one
        // more sample or round changes the random members that follow.
        for (int k = 1; k <= 4; ++k)
            add(std::string(s.name) + "-flipped-" + std::to_string(k), flipped(packed, rng, k * k));
        add(std::string(s.name) + "-cut-half", cut(packed, packed.size() / 2));
        add(std::string(s.name) + "-cut-last", cut(packed, packed.size() - 1));
    }
    // While codes are 9 bits wide, 9 bytes hold exactly eight of them and 10 bytes leave 8 bits
    // over, so the input ends both between codes and inside one.
    for (std::size_t n = 0; n <= 12; ++n)
        for (int k = 0; k < 4; ++k)
            add("noise-" + std::to_string(n) + "-" + std::to_string(k), noise(rng, n));
    for (std::size_t n : {100u, 3000u, 40000u}) add("noise-" + std::to_string(n), noise(rng, n));

    // Commands at every width, widening past 13 bits, clearings of a full table, codes with no
    // string and chains through freed codes.
    for (int k = 0; k < 3; ++k) {
        test_bits::BitWriter w;
        // Shrink starts with 9-bit codes and its first code stands for a plain byte, so the stream
        // begins well-formed and the decoder gets as far as the random part.
        w.put('a', 9);
        for (int i = 0; i < 6000; ++i) {
            // i / 1000 runs from 0 to 5: the width goes 9, 10, 11, 12, 13 and stays 13 from i =
            // 4000. It follows this timetable whatever commands were written, so a decoder's own
            // width can drift away from it.
            const int width = std::min(9 + i / 1000, 13);
            // The condition of ?: is finished before the chosen operand is evaluated, so these two
            // draws keep a fixed order.
            w.put(rng.below(5) == 0 ? 256 : rng.below(1u << width), width);
            // After a 256, Shrink reads 1 as "widen the codes" and 2 as "clear"; 0 is no command.
            // The value goes out whether or not a 256 came just before, so it may also be read as
            // an ordinary code.
            if (rng.below(7) == 0) w.put(rng.below(3), width);
        }
        add("commands-everywhere-" + std::to_string(k), w.finish());
    }
}

void add_unreduce(Table& t) {
    Lcg rng(2);
    const auto add = [&t](const std::string& name, int factor, Bytes b, std::uint64_t size) {
        // ZIP numbers the reducing factors 1 to 4 as methods 2 to 5, hence factor + 1.
        t.add("unreduce/f" + std::to_string(factor) + "/" + name, decoders::unreduce, std::move(b),
              {std::uint16_t(factor + 1), 0, -1, size});
    };
    struct Sample {
        const char* name;
        Bytes data;
    };
    // Building this array takes 100,000 draws from rng for small_alphabet(), so a change to that
    // length alters the flipped and noise members below.
    const Sample samples[] = {
        {"empty", {}},
        {"one-byte", {'x'}},
        {"one-144", {144}},
        {"text-300", shrink_test::text_like(300, 1)},
        {"text-40000", shrink_test::text_like(40000, 2)},
        {"binary-20000", shrink_test::binary_like(20000, 3)},
        {"binary-70000", shrink_test::binary_like(70000, 4)},
        {"runs-50000", shrink_test::runs(50000, 5)},
        {"alphabet-60-100000", small_alphabet(rng, 100000)},
        {"window-16384", shrink_test::text_like(16384, 6)},
        {"window-16385", shrink_test::binary_like(16385, 7)},
    };
    for (int factor = 1; factor <= 4; ++factor) {
        for (const Sample& s : samples) {
            for (int max_set : {63, 5, 0}) {
                // The limits 5 and 0 are tried only on samples of at least 1000 bytes; "text-300",
                // for one, appears with 63 alone.
                if (max_set != 63 && s.data.size() < 1000) continue;
                const std::string name = std::string(s.name) + "-sets-" + std::to_string(max_set);
                const Bytes packed = reduce_test::reduce(s.data, {factor, true, max_set});
                const std::uint64_t size = s.data.size();
                add(name, factor, packed, size);
                if (max_set != 63 || packed.size() < 100) continue;
                for (int k = 1; k <= 3; ++k)
                    add(name + "-flipped-" + std::to_string(k), factor, flipped(packed, rng, k * 3), size);
                add(name + "-cut-half", factor, cut(packed, packed.size() / 2), size);
                // The size asked for is far beyond what half a stream can produce, so decoding has
                // to stop because the input runs out, not because the size is reached.
                add(name + "-cut-half-size-4g", factor, cut(packed, packed.size() / 2), 0xFFFFFFF0u);
                add(name + "-size-plus-1000", factor, packed, size + 1000);
            }
        }
        // Random follower sets and streams: indexes past a set's count, matches before the
        // start, every kind of escape.
        for (std::size_t n : {0u, 1u, 7u, 40u, 200u, 3000u, 30000u})
            for (int k = 0; k < 2; ++k) {
                // The bytes are drawn in a statement before the size; as two arguments of one call
                // their order would be open. The size, 1 to 60000, has no relation to n.
                Bytes bytes = noise(rng, n);
                const std::uint64_t size = 1 + rng.below(60000);
                add("noise-" + std::to_string(n) + "-" + std::to_string(k), factor, std::move(bytes), size);
            }
    }
}

// Lengths of a random complete code over N symbols of at most 16 bits.
template <std::size_t N>
std::array<std::uint8_t, N> random_complete_lengths(Lcg& rng) {
    // Starts from a single leaf at depth 0 and splits random leaves: one of depth d becomes two of
    // depth d + 1, so the code stays complete. {0} becomes {1, 1}, then perhaps {2, 1, 2}, and 1/4
    // + 1/2 + 1/4 = 1.
    std::vector<std::uint8_t> leaves{0};
    while (leaves.size() < N) {
        const std::size_t i = rng.below(std::uint32_t(leaves.size()));
        // A leaf at the 16-bit limit cannot be split, so another is drawn. One is left to split:
        // only 65536 leaves could all lie at depth 16, far more than N.
        if (leaves[i] == 16) continue;
        ++leaves[i];
        leaves.push_back(leaves[i]);
    }
    // Splitting ties a leaf's length to its place in the list; the shuffle gives the lengths to
    // symbols at random.
    for (std::size_t i = leaves.size() - 1; i > 0; --i) std::swap(leaves[i], leaves[rng.below(std::uint32_t(i + 1))]);
    std::array<std::uint8_t, N> lengths;
    std::copy(leaves.begin(), leaves.end(), lengths.begin());
    return lengths;
}

void add_explode(Table& t) {
    Lcg rng(3);
    const auto add = [&t](const std::string& name, implode_test::Variant v, Bytes b,
                          std::uint64_t size, std::int64_t compressed_size = -1) {
        const std::string variant = std::string(v.eight_k ? "8k" : "4k") + (v.literal_tree ? "-tree" : "-raw");
        t.add("explode/" + variant + "/" + name, decoders::explode, std::move(b),
              {6, v.flags(), compressed_size, size});
    };
    for (implode_test::Variant v : implode_test::kAllVariants) {
        for (std::size_t size : {0u, 1u, 1000u, 32767u, 32768u, 32769u, 70000u, 250000u}) {
            const Bytes data = implode_test::mixed_data(size, std::uint32_t(size) + 11);
            const Bytes packed = implode_test::implode(data, v);
            const std::string name = "mixed-" + std::to_string(size);
            add(name, v, packed, size);
            // Sizes 0 and 1 get the undamaged member only; for them size - 7 below would wrap
            // around.
            if (size < 1000) continue;
            add(name + "-spare", v, joined(packed, noise(rng, 17)), size);
            // Spare bytes past 200,000 compressed bytes widen the distance tree's root.
            add(name + "-spare-to-200001", v, joined(packed, Bytes(200001 - std::min<std::size_t>(packed.size(), 200000), 0x5A)), size);
            for (int k = 1; k <= 3; ++k) {
                add(name + "-flipped-" + std::to_string(k), v, flipped(packed, rng, k * 2), size);
                // A statement of its own, because the next line draws from rng again for the spare
                // bytes.
                Bytes damaged = flipped(packed, rng, k);
                add(name + "-flipped-spare-" + std::to_string(k), v, joined(std::move(damaged), noise(rng, 5000)), size);
            }
            const Bytes half = cut(packed, packed.size() / 2);
            add(name + "-cut-half", v, half, size);
            // The member claims the full compressed size but only half the bytes are there, as
            // when an archive ends inside it. "-cut-half" claims no more than it has.
            add(name + "-cut-half-archive-ends", v, half, size, std::int64_t(packed.size()));
            add(name + "-cut-half-size-2g", v, half, 0x80000000u);
            add(name + "-cut-half-size-4g", v, half, 0xFFFFFFFFu);
            add(name + "-cut-last", v, cut(packed, packed.size() - 1), size);
            add(name + "-size-less-7", v, packed, size - 7);
            add(name + "-size-plus-100", v, packed, size + 100);
        }
        // Random bits under random complete trees: matches of every length and distance.
        for (std::uint32_t size : {1u, 300u, 40000u, 100000u}) {
            implode_test::Trees trees;
            trees.literals = random_complete_lengths<256>(rng);
            trees.lengths = random_complete_lengths<64>(rng);
            trees.distances = random_complete_lengths<64>(rng);
            // With no items, only the tree descriptions are written, so the noise joined below is
            // read as items from its first bit. The raw variants draw a literal tree too, but it
            // is left out of the head.
            const Bytes head = implode_test::encode_items({}, v, trees);
            add("random-trees-" + std::to_string(size), v, joined(head, noise(rng, 80000)), size);
            add("random-trees-short-" + std::to_string(size), v, joined(head, noise(rng, 300)), size);
        }
        // Noise from the first byte: tree faults of every kind.
        for (std::size_t n : {0u, 1u, 3u, 20u, 200u, 2000u})
            for (int k = 0; k < 3; ++k)
                add("noise-" + std::to_string(n) + "-" + std::to_string(k), v, noise(rng, n), 5000);
    }
}

}  // namespace

const std::vector<GeneratedMember>& generated_members() {
    // A local static is initialized once, even with several threads calling, and the reference
    // stays valid from then on. Each add function has an Lcg with its own seed, so new members for
    // one method leave the others' bytes alone.
    static const std::vector<GeneratedMember> members = [] {
        Table t;
        add_unshrink(t);
        add_unreduce(t);
        add_explode(t);
        // t.members is part of a local object, not a local itself, so without std::move the whole
        // table would be copied.
        return std::move(t.members);
    }();
    return members;
}

void fill_with_garbage(decoders::WorkArea& work, std::uint32_t seed) {
    Lcg rng(seed);
    for (auto& b : work.bytes) b = std::uint8_t(rng.next() >> 11);
    for (auto& c : work.follower_count) c = std::uint8_t(rng.next() >> 11);
    // Starts as true so that a decoder that counts on false has to reset it itself.
    work.read_before_start = true;
}

}  // namespace decoder_test
