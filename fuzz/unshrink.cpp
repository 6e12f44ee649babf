// Unshrink on arbitrary member data: the input is the member's compressed data. Whatever the
// codes (widening past 13 bits, codes with no string, prefix chains that loop, clearings at any
// moment), the decoder must end without touching memory outside its tables, and no code may
// give more than one stack's worth of bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoders/decoders.h"
#include "engine/records.h"
#include "tests/support/member_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::LocalHeader header{};
    header.method = 1;
    header.compressed_size = std::uint32_t(size);
    const std::vector<std::uint8_t> member(data, data + size);
    test_support::begin_member(member, header);
    decoders::unshrink_data();
    const auto out = test_support::finish_member();
    const std::size_t most_codes = size * 8 / 9 + 1;
    if (out.bytes.size() > most_codes * 8192) std::abort();
    return 0;
}
