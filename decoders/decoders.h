// The decompressors, one entry per compression method family, behind one seam: each decodes one
// member from a ByteSource into a Sink and returns a Result. Nothing here knows the archive
// engine; whoever owns the source and the sink (the engine, a test, a fuzz target, a benchmark)
// turns results into messages.
//
// A decoder's tables and window live in a WorkArea that the caller owns, so two decodings on two
// threads need only two work areas. What a work area held from the member decoded in it before
// stays in it: a damaged stream that reaches back before its own first byte reads those bytes
// (Inflate) or zeros (Explode, Unreduce), as the formats' own decoders do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decoders {

// What ByteSource::next_byte gives once the member's data are used up.
inline constexpr int kEndOfInput = -1;

// The member's compressed bytes. Decoders may ask for more than the member holds (bits past the
// end read as made-up zeros in some formats); a source only says where its bytes end.
class ByteSource {
  public:
    // The next byte (0 .. 255), or kEndOfInput.
    int next_byte() {
        if (pos_ == end_ && !refill()) return kEndOfInput;
        return buffer_[pos_++];
    }

    // Up to n next bytes into dest; fewer only where the data end.
    std::size_t read(std::uint8_t* dest, std::size_t n);

  protected:
    ByteSource() = default;
    ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Up to n of the bytes not yet fetched into dest; fewer (0 once and from then on) only where
    // the data end.
    virtual std::size_t fetch(std::uint8_t* dest, std::size_t n) = 0;

  private:
    bool refill();

    // Bytes are fetched in runs so that byte-wise decoders cost no call per byte.
    static constexpr std::size_t kRunSize = 256;
    std::uint8_t buffer_[kRunSize];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// A source over bytes in memory (tests, fuzz targets, benchmarks).
class MemorySource final : public ByteSource {
  public:
    MemorySource(const std::uint8_t* bytes, std::size_t size) : next_(bytes), left_(size) {}

  protected:
    std::size_t fetch(std::uint8_t* dest, std::size_t n) override;

  private:
    const std::uint8_t* next_;
    std::size_t left_;
};

// Receives the decoded bytes in the pieces the decoder hands over, in order: Inflate and Explode
// their 32,768-byte window each time it fills (Deflate64 its 65,536-byte one), Unreduce its
// 16,384-byte window, Unshrink blocks
// of 2,048 bytes; each then its last, partly filled piece when it ends (also after a failure
// where the format's decoder does so). A piece may be empty.
class Sink {
  public:
    virtual void put(const std::uint8_t* bytes, std::size_t n) = 0;

  protected:
    ~Sink() = default;
};

// What a decoder needs to know of the member.
struct MemberInfo {
    std::uint16_t method = 0;            // 1 .. 6, 8, 9
    std::uint16_t flags = 0;             // general-purpose flags (Explode reads bits 1 and 2)
    std::int64_t compressed_size = 0;    // bytes the source holds for this member
    std::uint64_t size = 0;              // uncompressed size (Unreduce and Explode stop there)
};

// One decoding's input and output.
struct DecoderIo {
    ByteSource& source;
    Sink& sink;
    MemberInfo member;
};

// Results of every decoder. Unshrink and Unreduce always return kOk: their faults show as a CRC
// mismatch only.
enum class Result : int {
    kOk = 0,
    kInvalidData = 1,             // invalid code, incomplete tree, data cut short, ...
    kBadBlock = 2,                // Inflate: block type 3 or over-subscribed lengths;
                                  // Explode: a tree's lengths are over-subscribed
    kOutOfMemory = 3,             // a table could not be allocated
    kBadTreeLengths = 4,          // Explode: a tree description gives too many or too few lengths
    kSpareInput = 5,              // Explode: decoded, but compressed bytes left over or fetched
                                  // past the end; counts as success
    kIncompleteLiteralTree = 6,   // Inflate: invalid data, found in a literal/length code
    kIncompleteDistanceTree = 7,  // Inflate: invalid data, found in a distance code
};

// Whether the member's bytes count as decoded.
constexpr bool succeeded(Result r) { return r == Result::kOk || r == Result::kSpareInput; }

// The window and tables of one decoding. Decoders lay out their own tables in it; a caller keeps
// one per thread and may reuse it for member after member.
inline constexpr std::size_t kWindowSize = 32768;            // Inflate's and Explode's window
inline constexpr std::size_t kDeflate64WindowSize = 65536;
inline constexpr std::size_t kWorkAreaSize = kDeflate64WindowSize + 16;
struct WorkArea {
    alignas(64) std::uint8_t bytes[kWorkAreaSize] = {};
    std::uint8_t follower_count[256] = {};  // Unreduce: entries in each follower set
    // Set by a decoding whose output took bytes from what the work area held before it: a
    // damaged Inflate or Deflate64 stream reaching back before its own first byte, or a damaged
    // Reduce stream whose follower index lies past its set's count (the row's old bytes).
    // Explode and Unshrink read nothing left there (a match before the first byte reads zeros).
    // Each decoder clears it when it starts. A caller that
    // decodes members on several work areas at once uses it to tell which results hold only
    // when the member is decoded in order, after the member before it.
    bool read_before_start = false;
};

// Method 1.
Result unshrink(WorkArea& work, const DecoderIo& io);
// Methods 2 to 5 (compression factor = method - 1).
Result unreduce(WorkArea& work, const DecoderIo& io);
// Method 6 (flags bit 1: 8K dictionary, bit 2: three trees).
[[nodiscard]] Result explode(WorkArea& work, const DecoderIo& io);
// Method 8.
[[nodiscard]] Result inflate(WorkArea& work, const DecoderIo& io);
// Method 9, Deflate64: Inflate with a 65,536-byte window (handed over in pieces of that size),
// length symbol 285 as 3 plus 16 extra bits, and distance codes 30 and 31. Results as Inflate's.
[[nodiscard]] Result inflate64(WorkArea& work, const DecoderIo& io);

}  // namespace decoders
