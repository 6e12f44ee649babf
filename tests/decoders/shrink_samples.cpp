// Sample data; see shrink_samples.h.
#include "tests/decoders/shrink_samples.h"

#include <algorithm>
#include <random>
#include <string>

namespace shrink_test {

// Builds pseudo-random sample data of three kinds. Each function seeds its own generator, appends
// whole pieces until the size is reached or passed, then cuts the result to exactly that size, so
// the end may fall inside a word, a copy or a run. Adding or moving an rng() call changes the data
// that follows for a given seed.
std::vector<std::uint8_t> text_like(std::size_t size, std::uint32_t seed) {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "in", "archive", "member", "window", "is", "was", "that",
        "with", "for", "as", "compressed", "data", "code", "table", "string", "byte", "on",
        "status", "output", "input", "prefix", "follower", "a", "by", "from", "every", "which"};
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    int column = 0;
    while (out.size() < size) {
        std::string w = kWords[rng() % std::size(kWords)];
        // This arithmetic needs each word in the table to start with a lower-case letter.
        if (rng() % 9 == 0) w[0] = char(w[0] - 'a' + 'A');
        if (rng() % 7 == 0) w += (rng() % 3 == 0) ? "." : ",";
        out.insert(out.end(), w.begin(), w.end());
        column += int(w.size()) + 1;
        if (column > 70) {
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> binary_like(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    // The longest piece is a copy of 62 bytes, so passing the size never outgrows this reserve.
    out.reserve(size + 64);
    while (out.size() < size) {
        switch (rng() % 6) {
        case 0:  // a run of a byte the escape and the zero-fill treat specially
            out.insert(out.end(), 3 + rng() % 40, (rng() & 1) ? 0 : 144);
            break;
        case 1:  // a copy of something recent
            // With 8 bytes or fewer nothing is added and the loop draws again.
            if (out.size() > 8) {
                const std::size_t back = 1 + rng() % std::min<std::size_t>(out.size(), 5000);
                const std::size_t length = 3 + rng() % 60;
                // One byte at a time, because the copy may overlap its source: back = 2 and length
                // = 5 after "xy" append "xyxyx".
                for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - back]);
            }
            break;
        default:
            for (int i = 0, n = 1 + int(rng() % 30); i < n; ++i) out.push_back(std::uint8_t(rng()));
        }
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> runs(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + 1024);
    while (out.size() < size) {
        const std::size_t length = 1 + rng() % 1000;
        if (rng() & 1) {
            out.insert(out.end(), length, std::uint8_t(rng()));
        } else {
            const std::uint8_t a = std::uint8_t(rng()), b = std::uint8_t(rng());
            // The pattern is a, a, b: a length of 7 gives a a b a a b a.
            for (std::size_t i = 0; i < length; ++i) out.push_back(i % 3 == 2 ? b : a);
        }
    }
    out.resize(size);
    return out;
}

}  // namespace shrink_test
