// Inflate on arbitrary member data: the whole input is the member's compressed data. Whatever
// the data, both forms of the decoder must end with one of their results, without touching
// memory they do not own, and agree with each other on the result, the bytes handed over and
// the messages (each starts from the same window contents, since a stream may read what the
// window held before it).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "decoders/inflate.h"
#include "engine/records.h"
#include "tests/support/member_source.h"
#include "tests/support/recording_host.h"

namespace {

struct Run {
    int result;
    std::vector<std::uint8_t> bytes;
    std::string status;
};

Run run(const std::vector<std::uint8_t>& member, bool literal) {
    engine::LocalHeader header{};
    header.method = 8;
    header.compressed_size = std::uint32_t(member.size());
    std::memset(decoders::work_area, 0x5a, decoders::kWindowSize);
    test_support::begin_member(member, header);
    Run r;
    r.result = literal ? decoders::inflate_data_literal() : decoders::inflate_data();
    r.status = recording::state().status;
    r.bytes = test_support::finish_member().bytes;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> member(data, data + size);
    const Run fast = run(member, false);
    if (fast.result < 0 || fast.result > 3) std::abort();
    const Run literal = run(member, true);
    if (literal.result != fast.result || literal.bytes != fast.bytes || literal.status != fast.status)
        std::abort();
    return 0;
}
