// Writes a large Shrink archive for timing: one member of generated data (stretches of text-like
// and binary-like bytes in turn), compressed by the test encoder with a partial clearing each
// time the table fills.
//   shrink_make_archive OUT.zip [MEGABYTES]     (default 40)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/decoders/shrink_encoder.h"
#include "tests/decoders/shrink_samples.h"
#include "tests/decoders/shrink_zip.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shrink_make_archive OUT.zip [MEGABYTES]\n");
        return 64;
    }
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 40.0;
    const std::size_t size = std::size_t(megabytes * 1024 * 1024);
    std::vector<std::uint8_t> content;
    content.reserve(size);
    for (std::uint32_t seed = 1; content.size() < size; ++seed) {
        const auto part = (seed % 4 == 0) ? shrink_test::binary_like(256 * 1024, seed)
                                          : shrink_test::text_like(256 * 1024, seed);
        content.insert(content.end(), part.begin(), part.end());
    }
    content.resize(size);
    const auto packed = shrink_test::shrink(content);
    const auto zip = shrink_test::one_member_zip("SHRUNK.BIN", 1, packed, content);
    if (!shrink_test::write_file(argv[1], zip)) {
        std::fprintf(stderr, "shrink_make_archive: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: one member of %zu bytes, %zu bytes in all\n", argv[1], size, zip.size());
    return 0;
}
