// Unshrink, Unreduce and Explode against what they gave before their inner loops were made fast:
// every member of the generated table (valid, damaged, cut short, random) must give the same
// result, the same hand-overs to the sink, the same bytes and, for Explode, whose result hangs
// on how far it read, the same number of reads past the end of the data. The record
// (recorded_outputs.txt beside this file) was written by the decoders as they stood before;
// with VESPUNAR_RECORD_DECODER_OUTPUTS=FILE the test writes the record of the decoders built
// instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tests/decoders/generated_members.h"
#include "tests/decoders/memory_member.h"

namespace {

using decoder_test::GeneratedMember;

// What a decoding is held to, as one line of the record.
std::string record_of(const GeneratedMember& m, const decoder_test::Decoded& out) {
    std::uint64_t piece_hash = 0xcbf29ce484222325ull;  // FNV-1a over the piece sizes
    for (std::size_t p : out.pieces) {
        for (int i = 0; i < 8; ++i) {
            piece_hash ^= (std::uint64_t(p) >> (8 * i)) & 0xFF;
            piece_hash *= 0x100000001b3ull;
        }
    }
    const bool counts_reads = m.decoder == decoders::explode;
    char line[256];
    std::snprintf(line, sizeof line, "result %d pieces %zu/%016llx bytes %zu/%08x past-end %zu",
                  int(out.result), out.pieces.size(), static_cast<unsigned long long>(piece_hash),
                  out.bytes.size(), unsigned(out.crc), counts_reads ? out.reads_past_end : 0);
    return line;
}

std::string record_path() { return std::string(VESPUNAR_SOURCE_DIR) + "/tests/decoders/recorded_outputs.txt"; }

TEST(RecordedOutputs, EveryGeneratedMemberDecodesAsRecorded) {
    auto work = std::make_unique<decoders::WorkArea>();
    std::map<std::string, std::string> got;
    for (const GeneratedMember& m : decoder_test::generated_members()) {
        // Unreduce reads a follower row past its count from what the work area held: the same
        // garbage for every member keeps that part of the record reproducible.
        decoder_test::fill_with_garbage(*work, 77);
        const auto out = decoder_test::decode(m.decoder, m.compressed, m.member, work.get());
        ASSERT_TRUE(got.emplace(m.name, record_of(m, out)).second) << "two members named " << m.name;
    }

    if (const char* to = std::getenv("VESPUNAR_RECORD_DECODER_OUTPUTS")) {
        std::ofstream file(to, std::ios::binary);
        for (const auto& [name, line] : got) file << name << ' ' << line << '\n';
        ASSERT_TRUE(file.good()) << to;
        GTEST_SKIP() << "record written to " << to;
    }

    std::ifstream file(record_path(), std::ios::binary);
    ASSERT_TRUE(file) << record_path();
    std::map<std::string, std::string> want;
    for (std::string line; std::getline(file, line);) {
        const auto blank = line.find(' ');
        if (blank != std::string::npos) want[line.substr(0, blank)] = line.substr(blank + 1);
    }
    for (const auto& [name, line] : got) {
        const auto w = want.find(name);
        if (w == want.end()) {
            ADD_FAILURE() << name << ": not in the record";
            continue;
        }
        EXPECT_EQ(line, w->second) << name;
    }
    for (const auto& [name, line] : want)
        EXPECT_TRUE(got.count(name)) << name << ": recorded but no longer generated";
}

}  // namespace
