// Writes a large Implode archive for timing: one member per variant (4K or 8K dictionary, with
// or without a literal tree), each of mixed generated data, compressed with the test encoder.
//   implode_make_archive OUT.zip [MEGABYTES]     (default 40, split over the four members)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/decoders/implode_encoder.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: implode_make_archive OUT.zip [MEGABYTES]\n");
        return 64;
    }
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 40.0;
    const std::size_t member_size = std::size_t(megabytes * 1024 * 1024 / 4);
    using namespace implode_test;
    std::vector<std::vector<std::uint8_t>> contents, packed;
    std::vector<std::string> names;
    std::uint32_t seed = 1000;
    for (Variant v : kAllVariants) {
        contents.push_back(mixed_data(member_size, seed++));
        packed.push_back(implode(contents.back(), v));
        names.push_back(std::string(v.eight_k ? "8k" : "4k") +
                        (v.literal_tree ? "_literal_tree.bin" : "_raw_literals.bin"));
    }
    std::vector<ZipMember> members;
    for (std::size_t i = 0; i < contents.size(); ++i)
        members.push_back({names[i].c_str(), contents[i], packed[i], kAllVariants[i].flags()});
    const auto zip = zip_members(members);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    if (!out) {
        std::fprintf(stderr, "implode_make_archive: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu members of %zu bytes, %zu bytes in all\n", argv[1], members.size(),
                member_size, zip.size());
    return 0;
}
