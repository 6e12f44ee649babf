// The decoder tests' seam; see memory_member.h.
#include "tests/decoders/memory_member.h"

#include <memory>

#include "tests/support/reference_crc32.h"

namespace decoder_test {

namespace {

// Hands out the vector by reference, so the bytes must outlive the source.
class CountingSource final : public decoders::ByteSource {
  public:
    explicit CountingSource(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t reads_past_end = 0;

  protected:
    std::size_t fetch(std::uint8_t* dest, std::size_t n) override {
        // next_ never exceeds the size, so this cannot wrap. With 10 bytes and next_ at 8, a
        // request for 4 yields 2 uncounted; the following one yields 0 and counts.
        std::size_t left = bytes_.size() - next_;
        if (n > left) n = left;
        if (n == 0) {
            ++reads_past_end;
            return 0;
        }
        std::copy(bytes_.begin() + std::ptrdiff_t(next_), bytes_.begin() + std::ptrdiff_t(next_ + n), dest);
        next_ += n;
        return n;
    }

  private:
    const Bytes& bytes_;
    std::size_t next_ = 0;
};

class CollectingSink final : public decoders::Sink {
  public:
    explicit CollectingSink(Decoded& into) : out_(into) {}
    // An empty hand-over still adds a 0 to pieces, matching the trailing 0 window_pieces can give.
    void put(const std::uint8_t* bytes, std::size_t n) override {
        out_.bytes.insert(out_.bytes.end(), bytes, bytes + n);
        out_.pieces.push_back(n);
    }

  private:
    Decoded& out_;
};

}  // namespace

decoders::WorkArea& shared_work_area() {
    // Built on the first call and then reused, so a decoder meets whatever the previous decode
    // left there.
    static const auto work = std::make_unique<decoders::WorkArea>();
    return *work;
}

Decoded decode(Decoder decoder, const Bytes& compressed, decoders::MemberInfo member,
               decoders::WorkArea* work) {
    // Only a negative size is replaced; 0 stays a real size.
    if (member.compressed_size < 0) member.compressed_size = std::int64_t(compressed.size());
    Decoded out;
    CountingSource source(compressed);
    CollectingSink sink(out);
    out.result = decoder(work != nullptr ? *work : shared_work_area(), {source, sink, member});
    // Computed from the collected bytes whatever the result, so a failed decode gets the CRC of
    // its partial output.
    out.crc = test_support::reference_crc32(out.bytes);
    out.reads_past_end = source.reads_past_end;
    return out;
}

std::vector<std::size_t> window_pieces(std::size_t total, std::size_t window) {
    // Parentheses matter: braces would list two elements. Total 10, window 4 gives 4, 4, 2; total
    // 8 gives 4, 4, 0. window must not be 0.
    std::vector<std::size_t> pieces(total / window, window);
    pieces.push_back(total % window);
    return pieces;
}

}  // namespace decoder_test
