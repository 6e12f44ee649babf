// Runs one decoder on compressed bytes held in memory, with no archive and no engine: the
// decoder tests' seam.
//
//   auto out = decoder_test::decode(decoders::inflate, stream, {8, 0, size_t_of_stream, 0});
//   out.result, out.bytes, out.crc, out.pieces (the sizes the decoder handed over, in order)
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "decoders/decoders.h"

namespace decoders {
// For test failure messages.
inline std::ostream& operator<<(std::ostream& out, Result r) { return out << "Result " << int(r); }
}  // namespace decoders

namespace decoder_test {

using Bytes = std::vector<std::uint8_t>;
using Decoder = decoders::Result (*)(decoders::WorkArea&, const decoders::DecoderIo&);

struct Decoded {
    decoders::Result result = decoders::Result::kOk;
    Bytes bytes;
    std::uint32_t crc = 0;              // CRC-32 of bytes
    std::vector<std::size_t> pieces;    // size of every hand-over to the sink, in order
    std::size_t reads_past_end = 0;     // times the source was asked for bytes it did not have
};

// A work area that lasts from decode to decode, as the engine's does.
decoders::WorkArea& shared_work_area();

// member.compressed_size < 0 means "the number of bytes in `compressed`". `work` defaults to
// shared_work_area().
Decoded decode(Decoder decoder, const Bytes& compressed, decoders::MemberInfo member,
               decoders::WorkArea* work = nullptr);

// The sizes a sink must see from a decoder whose window holds `window` bytes, for `total`
// decoded bytes: full windows, then what is left (possibly 0).
std::vector<std::size_t> window_pieces(std::size_t total, std::size_t window);

}  // namespace decoder_test
