// Inflate fed from memory: agreement with zlib on many streams, every fault of the failure table from hand-built streams, truncated data, and the
// window hand-over. Every case runs through both forms (inflate_data and the literal oracle).
#include "decoders/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "decoders/decode_table.h"
#include "decoders/decoders.h"
#include "platform/files.h"
#include "tests/decoders/shrink_zip.h"
#include "tests/decoders/memory_member.h"
#include "tests/support/reference_crc32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Running a stream -------------------------------------------------------------------------

using decoders::Result;
using Outcome = decoder_test::Decoded;

enum class Form { fast, literal };
constexpr Form kForms[] = {Form::fast, Form::literal};
const char* name_of(Form f) { return f == Form::fast ? "inflate" : "inflate_literal"; }

Outcome inflate(const Bytes& stream, Form form) {
    return decoder_test::decode(form == Form::fast ? decoders::inflate : decoders::inflate_literal,
                                stream, {8, 0, -1, 0});
}

// The decoded bytes were handed over a full window at a time, then the rest.
bool full_windows(const Outcome& o) {
    return o.pieces == decoder_test::window_pieces(o.bytes.size(), decoders::kWindowSize);
}

// ---- A bit writer for hand-built streams ------------------------------------------------------

class BitWriter {
  public:
    // n bits of v, first-arriving bit lowest (header fields, extra bits).
    BitWriter& bits(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) put((v >> i) & 1u);
        return *this;
    }
    // A Huffman code, most significant bit first.
    BitWriter& code(std::uint32_t c, int len) {
        for (int i = len - 1; i >= 0; --i) put((c >> i) & 1u);
        return *this;
    }
    BitWriter& align() {
        while (used_ != 0) put(0);
        return *this;
    }
    BitWriter& byte(std::uint8_t b) {
        align();
        bytes_.push_back(b);
        return *this;
    }
    Bytes finish() {
        align();
        return bytes_;
    }

  private:
    void put(std::uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = std::uint8_t(bytes_.back() | (bit << used_));
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

// Canonical codes (most significant bit first) of RFC 1951 for the given lengths.
std::vector<std::uint32_t> canonical(const std::vector<int>& lengths) {
    int count[17] = {};
    for (int l : lengths) ++count[l];
    count[0] = 0;
    std::uint32_t next[17] = {}, code = 0;
    for (int b = 1; b <= 16; ++b) next[b] = code = (code + count[b - 1]) << 1;
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

struct Code {
    std::vector<int> lengths;
    std::vector<std::uint32_t> codes;
    explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(canonical(lengths)) {}
    void put(BitWriter& w, int symbol) const { w.code(codes[symbol], lengths[symbol]); }
};

std::vector<int> fixed_literal_lengths() {
    std::vector<int> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}
const Code kFixedLiterals(fixed_literal_lengths());
const Code kFixedDistances(std::vector<int>(32, 5));

// A complete code-length code: symbols 0 to 12 get 4 bits, 13 to 18 get 5.
std::vector<int> complete_code_length_lengths() {
    std::vector<int> l(19);
    for (int s = 0; s < 19; ++s) l[s] = s <= 12 ? 4 : 5;
    return l;
}
constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One item of the code-length sequence: a symbol 0 to 18 and the value of its extra bits.
struct LengthItem {
    int symbol;
    int extra = 0;
};

// A dynamic block header: the counts as stored (hlit = literal count - 257 and so on), the
// code-length code's lengths by symbol, and the code-length sequence.
void dynamic_header(BitWriter& w, bool last, int hlit, int hdist, const std::vector<int>& cl_lengths,
                    int hclen, const std::vector<LengthItem>& items) {
    w.bits(last, 1).bits(2, 2).bits(hlit, 5).bits(hdist, 5).bits(hclen, 4);
    for (int i = 0; i < hclen + 4; ++i) w.bits(cl_lengths[kOrder[i]], 3);
    const Code cl(cl_lengths);
    for (const auto& item : items) {
        cl.put(w, item.symbol);
        if (item.symbol == 16) w.bits(item.extra, 2);
        if (item.symbol == 17) w.bits(item.extra, 3);
        if (item.symbol == 18) w.bits(item.extra, 7);
    }
}

// A dynamic block header that states every length plainly with a complete code-length code.
void dynamic_header(BitWriter& w, bool last, const std::vector<int>& literals,
                    const std::vector<int>& distances) {
    std::vector<LengthItem> items;
    for (int l : literals) items.push_back({l});
    for (int l : distances) items.push_back({l});
    dynamic_header(w, last, int(literals.size()) - 257, int(distances.size()) - 1,
                   complete_code_length_lengths(), 15, items);
}

// Literal/length lengths of a small complete code over 'a', 'b', the end code and the length
// symbols 257 (3) and 285 (258): five symbols, lengths 2, 2, 2, 3, 3.
std::vector<int> small_literals() {
    std::vector<int> l(286, 0);
    l['a'] = 2;
    l['b'] = 2;
    l[256] = 2;
    l[257] = 3;
    l[285] = 3;
    return l;
}

// Empty when the file cannot be read.
Bytes read_file(const std::filesystem::path& p) { return shrink_test::read_file(p).value_or(Bytes{}); }

// ---- Agreement with zlib ----------------------------------------------------------------------

struct ZlibStream {
    std::string label;
    Bytes original;      // empty in the committed fixture, which keeps only:
    std::size_t size;    // the original's size
    std::uint32_t crc;   // and its CRC-32
    Bytes stream;
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint32_t crc_of(const Bytes& b) { return test_support::reference_crc32(b); }

// The records of tests/decoders/make_deflate_streams.py's output (of the fixture: with the
// original's size and CRC-32 in its place).
std::vector<ZlibStream> parse_streams(const Bytes& all, bool fixture) {
    std::vector<ZlibStream> streams;
    for (std::size_t at = 0; at + 10 <= all.size();) {
        ZlibStream s;
        const std::size_t name_len = all[at] | all[at + 1] << 8;
        s.label.assign(all.begin() + long(at + 2), all.begin() + long(at + 2 + name_len));
        at += 2 + name_len;
        if (fixture) {
            s.size = le32(all, at);
            s.crc = le32(all, at + 4);
            at += 8;
        }
        const std::size_t n = le32(all, at);
        s.original.assign(all.begin() + long(at + 4), all.begin() + long(at + 4 + n));
        if (!fixture) {
            s.size = n;
            s.crc = crc_of(s.original);
        }
        at += 4 + n;
        const std::size_t m = le32(all, at);
        s.stream.assign(all.begin() + long(at + 4), all.begin() + long(at + 4 + m));
        at += 4 + m;
        streams.push_back(std::move(s));
    }
    return streams;
}

std::vector<ZlibStream> fixture_streams() {
    return parse_streams(
        read_file(std::string(VESPUNAR_SOURCE_DIR) + "/tests/fixtures/deflate/zlib_streams.bin"),
        true);
}

bool have_python() { return std::system("python3 -c 'import zlib' >/dev/null 2>&1") == 0; }

// Runs tests/decoders/make_deflate_streams.py (only the streams of `size` bytes of data when
// size >= 0); empty when Python is not there.
std::vector<ZlibStream> zlib_streams(long size = -1) {
    if (!have_python()) return {};
    const auto out = std::filesystem::temp_directory_path() /
                     ("vespunar_deflate_streams_" + std::to_string(::getpid()) + ".bin");
    const std::string cmd = std::string("python3 '") + VESPUNAR_SOURCE_DIR +
                            "/tests/decoders/make_deflate_streams.py' '" + out.string() + "'" +
                            (size >= 0 ? " " + std::to_string(size) : std::string());
    if (std::system(cmd.c_str()) != 0) return {};
    const Bytes all = read_file(out);
    std::filesystem::remove(out);
    return parse_streams(all, false);
}

// The few committed streams always (they are all there is where Python is not at hand, as in
// the Windows tests under Wine), and the many generated ones where it is.
TEST(Inflate, AgreesWithZlib) {
    auto streams = fixture_streams();
    ASSERT_GE(streams.size(), 6u);
    const bool generated = have_python();
    if (generated) {
        auto more = zlib_streams();
        ASSERT_GT(more.size(), 500u);
        streams.insert(streams.end(), more.begin(), more.end());
    }
    for (const auto& s : streams) {
        for (Form form : kForms) {
            const Outcome o = inflate(s.stream, form);
            EXPECT_EQ(o.result, Result::kOk) << s.label << " " << name_of(form);
            ASSERT_EQ(o.bytes.size(), s.size) << s.label << " " << name_of(form);
            if (!s.original.empty()) {
                EXPECT_TRUE(o.bytes == s.original) << s.label << " " << name_of(form);
            }
            EXPECT_EQ(o.crc, s.crc) << s.label;
            // Full windows are handed over during decoding; only the rest is left over.
            EXPECT_TRUE(full_windows(o)) << s.label;
        }
    }
}

// Truncated data end with 1, whichever form decodes them (and whatever the bits made up past
// the end seem to say), and never hand on a byte that the whole stream would not have.
TEST(Inflate, TruncatedDataAreInvalid) {
    const auto streams = zlib_streams(32769);
    if (streams.empty()) GTEST_SKIP() << "python3 with zlib is needed to make the streams";
    int tried = 0;
    for (const auto& s : streams) {
        if (s.label.find("level 6 default") == std::string::npos &&
            s.label.find("level 6 fixed") == std::string::npos)
            continue;
        for (std::size_t cut = 0; cut < s.stream.size(); cut += cut < 64 ? 1 : 1 + cut / 8) {
            const Bytes part(s.stream.begin(), s.stream.begin() + long(cut));
            for (Form form : kForms) {
                const Outcome o = inflate(part, form);
                EXPECT_EQ(o.result, Result::kInvalidData)
                    << s.label << " cut at " << cut << " " << name_of(form)
                    << ": no tree result for lengths that are not there";
                EXPECT_LE(o.bytes.size(), s.original.size());
                EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), s.original.begin()))
                    << s.label << " cut at " << cut << ": made-up bytes were handed on";
            }
            ++tried;
        }
        // The last byte too: its loss always removes real bits.
        const Bytes part(s.stream.begin(), s.stream.end() - 1);
        for (Form form : kForms) EXPECT_EQ(inflate(part, form).result, Result::kInvalidData) << s.label;
    }
    EXPECT_GT(tried, 100);
}

// ---- The failure table ------------------------------------------------------------------------

struct FaultCase {
    const char* fault;
    Bytes stream;
    Result want;
};

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    const auto literals = small_literals();
    const std::vector<int> one_distance{1};

    {  // stored length and its complement disagree
        BitWriter w;
        w.bits(1, 1).bits(0, 2).align().bits(5, 16).bits(0xfffa ^ 1, 16);
        for (int i = 0; i < 5; ++i) w.byte('x');
        cases.push_back({"stored complement wrong", w.finish(), Result::kInvalidData});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(3, 2);
        cases.push_back({"block type 3", w.finish(), Result::kBadBlock});
    }
    for (int hlit : {30, 31}) {
        BitWriter w;
        std::vector<LengthItem> items(257 + hlit + 1, LengthItem{1});
        dynamic_header(w, true, hlit, 0, complete_code_length_lengths(), 15, items);
        cases.push_back({hlit == 30 ? "287 literal/length codes" : "288 literal/length codes",
                         w.finish(), Result::kInvalidData});
    }
    for (int hdist : {30, 31}) {
        BitWriter w;
        std::vector<LengthItem> items(257 + hdist + 1, LengthItem{1});
        dynamic_header(w, true, 0, hdist, complete_code_length_lengths(), 15, items);
        cases.push_back({hdist == 30 ? "31 distance codes" : "32 distance codes", w.finish(), Result::kInvalidData});
    }
    {  // 257 + 1 lengths; an 18 of 138 zeros after 200 lengths runs past them
        BitWriter w;
        std::vector<LengthItem> items(200, LengthItem{0});
        items.push_back({18, 127});
        dynamic_header(w, true, 0, 0, complete_code_length_lengths(), 15, items);
        cases.push_back({"code-length repeat past the end", w.finish(), Result::kInvalidData});
    }
    {  // a repeat 16 that ends exactly one past the end
        BitWriter w;
        std::vector<LengthItem> items(256, LengthItem{2});
        items.push_back({16, 0});  // 3 more, but only 2 are left
        dynamic_header(w, true, 0, 0, complete_code_length_lengths(), 15, items);
        cases.push_back({"repeat 16 one past the end", w.finish(), Result::kInvalidData});
    }
    {  // code-length code with lengths 1, 2, 3 only
        std::vector<int> cl(19, 0);
        cl[0] = 1;
        cl[1] = 2;
        cl[2] = 3;
        BitWriter w;
        dynamic_header(w, true, 0, 0, cl, 15, {});
        cases.push_back({"incomplete code-length code", w.finish(), Result::kInvalidData});
    }
    {  // every code-length code length zero
        BitWriter w;
        dynamic_header(w, true, 0, 0, std::vector<int>(19, 0), 15, {});
        cases.push_back({"code-length code without codes", w.finish(), Result::kInvalidData});
    }
    {
        std::vector<int> cl(19, 0);
        cl[0] = cl[1] = cl[2] = 1;
        BitWriter w;
        dynamic_header(w, true, 0, 0, cl, 15, {});
        cases.push_back({"over-subscribed code-length code", w.finish(), Result::kBadBlock});
    }
    {
        auto l = literals;
        l[285] = 0;  // one code of length 3 missing
        BitWriter w;
        dynamic_header(w, true, l, one_distance);
        cases.push_back({"incomplete literal/length code", w.finish(), Result::kIncompleteLiteralTree});
    }
    {
        auto l = literals;
        l['c'] = 2;
        BitWriter w;
        dynamic_header(w, true, l, one_distance);
        cases.push_back({"over-subscribed literal/length code", w.finish(), Result::kBadBlock});
    }
    {
        BitWriter w;
        dynamic_header(w, true, literals, {1, 2, 3, 0});
        cases.push_back({"incomplete distance code", w.finish(), Result::kIncompleteDistanceTree});
    }
    {
        BitWriter w;
        dynamic_header(w, true, literals, {1, 1, 1});
        cases.push_back({"over-subscribed distance code", w.finish(), Result::kBadBlock});
    }
    for (int symbol : {286, 287}) {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        kFixedLiterals.put(w, 'a');
        kFixedLiterals.put(w, symbol);
        kFixedLiterals.put(w, 256);
        cases.push_back({symbol == 286 ? "fixed literal/length 286" : "fixed literal/length 287",
                         w.finish(), Result::kInvalidData});
    }
    for (int code : {30, 31}) {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        kFixedLiterals.put(w, 'a');
        kFixedLiterals.put(w, 257);
        kFixedDistances.put(w, code);
        kFixedLiterals.put(w, 256);
        cases.push_back({code == 30 ? "fixed distance 30" : "fixed distance 31", w.finish(), Result::kInvalidData});
    }
    {  // a literal/length code of one 1-bit code: its other bit is no code
        std::vector<int> l(257, 0);
        l[256] = 1;
        BitWriter w;
        dynamic_header(w, true, l, one_distance);
        w.code(1, 1);
        cases.push_back({"the missing code of a lone 1-bit code", w.finish(), Result::kInvalidData});
    }
    {  // no distance codes at all, and a length code comes
        BitWriter w;
        dynamic_header(w, true, literals, {0});
        const Code lit(literals);
        lit.put(w, 'a');
        lit.put(w, 257);
        lit.put(w, 256);
        cases.push_back({"a distance read from a code without lengths", w.finish(), Result::kInvalidData});
    }
    {  // a lone 1-bit code-length code (for length 9): its missing code reads as the same
       // symbol, so all 258 lengths are 9 and the literal/length code is incomplete
        std::vector<int> cl(19, 0);
        cl[9] = 1;
        BitWriter w;
        dynamic_header(w, true, 0, 0, cl, 15, {});
        for (int i = 0; i < 258; ++i) w.code(1, 1);
        cases.push_back({"the missing code of a lone 1-bit code-length code", w.finish(), Result::kIncompleteLiteralTree});
    }
    {  // no literal/length codes at all
        BitWriter w;
        dynamic_header(w, true, std::vector<int>(257, 0), one_distance);
        w.bits(0, 16);
        cases.push_back({"a literal read from a code without lengths", w.finish(), Result::kInvalidData});
    }
    return cases;
}

TEST(Inflate, EveryFaultGivesItsResult) {
    for (const auto& c : fault_cases()) {
        for (Form form : kForms) {
            const long held = platform::memory_blocks_held();
            const Outcome o = inflate(c.stream, form);
            EXPECT_EQ(o.result, c.want) << c.fault << " " << name_of(form);
            EXPECT_EQ(platform::memory_blocks_held(), held) << c.fault << ": tables left behind";
        }
    }
}

// A failing block hands over nothing of what it decoded: the window keeps it.
TEST(Inflate, FailureHandsNothingOver) {
    BitWriter w;
    w.bits(0, 1).bits(1, 2);
    kFixedLiterals.put(w, 'a');
    kFixedLiterals.put(w, 256);
    w.bits(1, 1).bits(3, 2);
    const auto stream = w.finish();
    for (Form form : kForms) {
        const Outcome o = inflate(stream, form);
        EXPECT_EQ(o.result, Result::kBadBlock);
        EXPECT_TRUE(o.bytes.empty()) << name_of(form);
    }
}

// Allocation failure at each table of a dynamic block: result 3, nothing kept.
TEST(Inflate, TableAllocationFailureGivesThree) {
    // Codes up to 11 bits, so that the literal/length code needs sub-tables.
    BitWriter w;
    std::vector<int> l(286, 0);
    l['a'] = 1;
    l[256] = 2;
    for (int i = 0; i < 9; ++i) l['b' + i] = 3 + i;  // 'b'..'j': 3 to 11 bits
    l['k'] = 11;
    dynamic_header(w, true, l, {1, 1});
    const Code lit(l);
    lit.put(w, 'k');
    lit.put(w, 256);
    const auto stream = w.finish();

    const Outcome good = inflate(stream, Form::fast);
    ASSERT_EQ(good.result, Result::kOk);
    ASSERT_EQ(good.bytes, Bytes{'k'});

    for (Form form : kForms) {
        for (int n = 1;; ++n) {
            const long held = platform::memory_blocks_held();
            platform::fault::fail_nth_allocation(n);
            const Outcome o = inflate(stream, form);
            const bool failed_one = !platform::fault::allocation_fault_pending();
            platform::fault::clear();
            EXPECT_EQ(platform::memory_blocks_held(), held) << "allocation " << n;
            if (!failed_one) {
                EXPECT_EQ(o.result, Result::kOk);
                EXPECT_GE(n, 4) << "the code-length, literal and distance tables, with sub-tables";
                break;
            }
            EXPECT_EQ(o.result, Result::kOutOfMemory) << "allocation " << n << " " << name_of(form);
        }
    }

    // A fixed block's tables too.
    BitWriter f;
    f.bits(1, 1).bits(1, 2);
    kFixedLiterals.put(f, 256);
    const auto fixed = f.finish();
    for (Form form : kForms) {
        for (int n = 1; n <= 2; ++n) {
            const long held = platform::memory_blocks_held();
            platform::fault::fail_nth_allocation(n);
            EXPECT_EQ(inflate(fixed, form).result, Result::kOutOfMemory) << "fixed, allocation " << n;
            platform::fault::clear();
            EXPECT_EQ(platform::memory_blocks_held(), held);
        }
    }
}

// ---- Edge cases of valid data -----------------------------------------------------------------

struct ValidCase {
    const char* why;
    Bytes stream;
    Bytes want;
};

std::vector<ValidCase> valid_cases() {
    std::vector<ValidCase> cases;
    {
        BitWriter w;
        w.bits(0, 1).bits(0, 2).align().bits(0, 16).bits(0xffff, 16);
        w.bits(1, 1).bits(0, 2).align().bits(2, 16).bits(0xfffd, 16).byte('o').byte('k');
        cases.push_back({"a stored block of length 0 is valid", w.finish(), Bytes{'o', 'k'}});
    }
    {
        BitWriter w;
        dynamic_header(w, true, small_literals(), {1});
        const Code lit(small_literals());
        lit.put(w, 'a');
        lit.put(w, 257);
        w.code(0, 1);  // distance code 0: distance 1
        lit.put(w, 256);
        cases.push_back({"a distance code of a single 1-bit code", w.finish(), Bytes(4, 'a')});
    }
    {
        // The code-length sequence starts with 16: it repeats length 0.
        std::vector<LengthItem> items{{16, 3}};  // six zeros
        auto l = small_literals();
        for (int i = 6; i < 286; ++i) items.push_back({l[i]});
        items.push_back({1});
        BitWriter w;
        dynamic_header(w, true, 286 - 257, 0, complete_code_length_lengths(), 15, items);
        const Code lit(l);
        lit.put(w, 'b');
        lit.put(w, 256);
        cases.push_back({"a code-length sequence that starts with 16", w.finish(), Bytes{'b'}});
    }
    {
        BitWriter w;
        w.bits(1, 1).bits(1, 2);
        kFixedLiterals.put(w, 'z');
        kFixedLiterals.put(w, 285);  // 258
        kFixedDistances.put(w, 0);   // distance 1
        kFixedLiterals.put(w, 256);
        cases.push_back({"length 258 at distance 1", w.finish(), Bytes(259, 'z')});
    }
    {
        BitWriter w;
        w.bits(0, 1).bits(1, 2);  // 3 bits
        kFixedLiterals.put(w, 'a');  // 8 bits
        kFixedLiterals.put(w, 'b');  // 8 bits
        kFixedLiterals.put(w, 256);  // 7: 26 bits
        w.bits(1, 1).bits(1, 2);     // 29
        kFixedLiterals.put(w, 'c');  // 37
        kFixedLiterals.put(w, 'd');  // 45
        kFixedLiterals.put(w, 'e');  // 53
        kFixedLiterals.put(w, 256);  // 60: four slack bits
        cases.push_back({"two fixed blocks, slack bits after the end", w.finish(),
                         Bytes{'a', 'b', 'c', 'd', 'e'}});
    }
    {
        // The end code in the final byte: the bit fetch reads past the data, which must not
        // matter.
        BitWriter w;
        w.bits(1, 1).bits(1, 2);      // 3
        kFixedLiterals.put(w, 'a');   // 11
        kFixedLiterals.put(w, 257);   // 18: length 3
        kFixedDistances.put(w, 0);    // 23: distance 1
        kFixedLiterals.put(w, 144);   // 32: a 9-bit literal
        kFixedLiterals.put(w, 'b');   // 40
        kFixedLiterals.put(w, 256);   // 47
        cases.push_back({"end code one bit before the data's end", w.finish(),
                         Bytes{'a', 'a', 'a', 'a', 144, 'b'}});
        BitWriter x;
        x.bits(1, 1).bits(1, 2);      // 3
        kFixedLiterals.put(x, 'a');   // 11
        kFixedLiterals.put(x, 258);   // 18: length 4
        kFixedDistances.put(x, 0);    // 23
        kFixedLiterals.put(x, 144);   // 32
        kFixedLiterals.put(x, 145);   // 41
        kFixedLiterals.put(x, 256);   // 48: exactly six bytes
        cases.push_back({"end code in the very last bit", x.finish(),
                         Bytes{'a', 'a', 'a', 'a', 'a', 144, 145}});
    }
    return cases;
}

TEST(Inflate, ValidEdgeCases) {
    for (const auto& c : valid_cases()) {
        for (Form form : kForms) {
            const Outcome o = inflate(c.stream, form);
            EXPECT_EQ(o.result, Result::kOk) << c.why << " " << name_of(form);
            EXPECT_EQ(o.bytes, c.want) << c.why << " " << name_of(form);
        }
    }
}

// Output of exactly one window: handed over once when it fills (16 full blocks), and the final
// hand-over has nothing left to add.
TEST(Inflate, OneFullWindowIsHandedOverOnce) {
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    kFixedLiterals.put(w, 'q');
    for (int left = 32767; left > 0;) {
        const int n = left >= 258 + 3 ? 258 : left > 258 ? left - 3 : left;
        // lengths 3..258 via fixed symbols: 285 is 258; shorter ones by symbol and extra bits
        if (n == 258) {
            kFixedLiterals.put(w, 285);
        } else {
            // RFC 1951 length table: find the symbol whose range holds n
            static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
            static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
            int s = 28;
            while (base[s] > n) --s;
            kFixedLiterals.put(w, 257 + s);
            w.bits(n - base[s], extra[s]);
        }
        kFixedDistances.put(w, 0);
        left -= n;
    }
    kFixedLiterals.put(w, 256);
    const auto stream = w.finish();
    for (Form form : kForms) {
        const Outcome o = inflate(stream, form);
        ASSERT_EQ(o.result, Result::kOk) << name_of(form);
        EXPECT_EQ(o.bytes, Bytes(32768, 'q')) << name_of(form);
        EXPECT_EQ(o.pieces, (std::vector<std::size_t>{32768, 0})) << name_of(form);
    }
}

// The window is not cleared between members: a distance before the member's start takes what
// the window holds there, without touching memory outside it.
TEST(Inflate, DistanceBeforeTheStartReadsTheWindow) {
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    kFixedLiterals.put(w, 257);  // length 3
    kFixedDistances.put(w, 29);  // 24577 and 13 extra bits
    w.bits(8191, 13);            // 32768: the oldest byte
    kFixedLiterals.put(w, 256);
    const auto stream = w.finish();
    for (Form form : kForms) {
        std::memset(decoder_test::shared_work_area().bytes, 0x5a, decoders::kWindowSize);
        const Outcome o = inflate(stream, form);
        EXPECT_EQ(o.result, Result::kOk);
        EXPECT_EQ(o.bytes, Bytes(3, 0x5a)) << name_of(form);
    }
}

// ---- The fast loop against the literal form -------------------------------------------------

// Both forms, each in a work area of its own. `same_start`: both windows filled alike first
// (after a failure the two may have left different made-up bytes behind).
struct Pair {
    Outcome fast, literal;
};
Pair both(const Bytes& stream, decoders::WorkArea& fast_work, decoders::WorkArea& literal_work,
          bool same_start = true) {
    if (same_start) {
        for (std::size_t i = 0; i < decoders::kWorkAreaSize; ++i)
            fast_work.bytes[i] = literal_work.bytes[i] = std::uint8_t(i * 29 + 3);
    }
    return {decoder_test::decode(decoders::inflate, stream, {8, 0, -1, 0}, &fast_work),
            decoder_test::decode(decoders::inflate_literal, stream, {8, 0, -1, 0}, &literal_work)};
}

void expect_same(const Pair& p, const std::string& what) {
    EXPECT_EQ(p.fast.result, p.literal.result) << what;
    EXPECT_EQ(p.fast.pieces, p.literal.pieces) << what;
    EXPECT_TRUE(p.fast.bytes == p.literal.bytes) << what;
}

// The fast form's inner loop runs while its input stage holds 16 bytes and more, and leaves
// the rest to its careful loop. Every stream of the corpora and of the fuzz seeds, whole, cut
// anywhere near a multiple of the stage (4,096 bytes) or within the last bytes, and with bits
// flipped, gives the same result, pieces and bytes in both forms (the first stage boundaries
// stand for all: the stage is refilled the same way each time).
TEST(InflateFastLoop, AgreesWithTheLiteralFormOnEveryStream) {
    std::vector<std::pair<std::string, Bytes>> streams;
    for (auto& s : fixture_streams()) streams.push_back({s.label, s.stream});
    for (auto& s : zlib_streams()) streams.push_back({s.label, s.stream});
    const std::filesystem::path seeds = std::string(VESPUNAR_SOURCE_DIR) + "/fuzz/corpus/inflate";
    for (const auto& f : std::filesystem::directory_iterator(seeds))
        streams.push_back({f.path().filename().string(), read_file(f.path())});
    ASSERT_GE(streams.size(), 15u);

    auto fast_work = std::make_unique<decoders::WorkArea>();
    auto literal_work = std::make_unique<decoders::WorkArea>();
    std::uint32_t seed = 4242;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int compared = 0;
    for (const auto& [label, stream] : streams) {
        std::vector<std::size_t> cuts = {stream.size()};
        // The cut variants on the smaller streams (several thousand decodes in all).
        if (stream.size() <= 40000) {
            for (std::size_t k = 4096; k < stream.size() && k <= 3 * 4096; k += 4096)
                for (std::size_t d : {0u, 1u, 8u, 16u, 17u}) {
                    if (k + d < stream.size()) cuts.push_back(k + d);
                    cuts.push_back(k - d);
                }
            for (std::size_t d : {1u, 2u, 3u, 8u, 15u, 16u, 17u})
                if (d < stream.size()) cuts.push_back(stream.size() - d);
        }
        for (std::size_t cut : cuts) {
            const Bytes part(stream.begin(), stream.begin() + long(cut));
            expect_same(both(part, *fast_work, *literal_work), label + " cut at " + std::to_string(cut));
            ++compared;
        }
        for (int k = 0; k < 4 && !stream.empty(); ++k) {
            Bytes damaged = stream;
            for (int i = 0; i <= k; ++i) damaged[next() % damaged.size()] ^= std::uint8_t(1u << (next() % 8));
            expect_same(both(damaged, *fast_work, *literal_work), label + " damaged " + std::to_string(k));
            ++compared;
        }
    }
    EXPECT_GT(compared, 200);
}

// A stream whose distances reach before its first byte reads what the window held from the
// member before, which the fast form keeps in a ring of twice the window: after members that
// end in either half of the ring, or after less than a window, both forms read the same bytes.
TEST(InflateFastLoop, TheNextMemberSeesTheSameWindow) {
    // Stored blocks give exact lengths; the bytes count up so that every position differs.
    const auto stored = [](std::size_t n) {
        BitWriter w;
        std::size_t done = 0;
        while (done < n || n == 0) {
            const std::size_t k = std::min<std::size_t>(n - done, 65535);
            w.bits(done + k == n ? 1 : 0, 1).bits(0, 2).align();
            w.bits(std::uint32_t(k), 16).bits(std::uint32_t(~k & 0xffff), 16);
            for (std::size_t i = 0; i < k; ++i) w.byte(std::uint8_t((done + i) * 7 + (done + i) / 256));
            done += k;
            if (n == 0) break;
        }
        return w.finish();
    };
    // Fixed block: a literal, then length 258 from distance 32768 (reaching before the start).
    BitWriter reach;
    reach.bits(1, 1).bits(1, 2);
    kFixedLiterals.put(reach, 'r');
    kFixedLiterals.put(reach, 285);
    kFixedDistances.put(reach, 29);
    reach.bits(8191, 13);
    kFixedLiterals.put(reach, 256);
    const Bytes reaching = reach.finish();

    for (std::size_t first : {0u, 100u, 32767u, 32768u, 40000u, 65535u, 65536u, 70000u, 100000u}) {
        auto fast_work = std::make_unique<decoders::WorkArea>();
        auto literal_work = std::make_unique<decoders::WorkArea>();
        const Pair before = both(stored(first), *fast_work, *literal_work, false);
        ASSERT_EQ(before.fast.result, Result::kOk) << first;
        expect_same(before, "member of " + std::to_string(first));
        const Pair after = both(reaching, *fast_work, *literal_work, false);
        ASSERT_EQ(after.literal.result, Result::kOk) << first;
        expect_same(after, "after a member of " + std::to_string(first));
    }
}

// Deflate64's longest step, a 15-bit code for symbol 285 with its 16 extra bits, at every
// position of the bit buffer: after 0 to 90 one-bit literals, so that the step starts with each
// number of bits left, in the inner and in the careful loop.
TEST(InflateFastLoop, Deflate64LongestLengthCodeAtEveryBitPosition) {
    // A complete code: 'a' .. 'n' of 1 to 14 bits, the end code and 285 of 15.
    std::vector<int> l(286, 0);
    for (int i = 0; i < 14; ++i) l['a' + i] = 1 + i;
    l[256] = 15;
    l[285] = 15;
    const Code lit(l);
    for (int k = 0; k <= 90; ++k) {
        BitWriter w;
        dynamic_header(w, true, l, {1});
        for (int i = 0; i < k; ++i) lit.put(w, 'a');
        lit.put(w, 'b');
        lit.put(w, 285);
        w.bits(65535, 16);  // length 65538
        w.bits(0, 1);       // distance 1
        lit.put(w, 256);
        const Bytes stream = w.finish();
        Bytes want(std::size_t(k), 'a');
        want.insert(want.end(), 65539, 'b');
        for (auto form : {decoders::inflate64, decoders::inflate64_literal}) {
            const Outcome o = decoder_test::decode(form, stream, {9, 0, -1, 0});
            EXPECT_EQ(o.result, Result::kOk) << k;
            EXPECT_TRUE(o.bytes == want) << k;
        }
    }
}

// Deflate64's longest pair of codes in the inner loop, a 12-bit code for symbol 285 with its
// 16 extra bits and a 15-bit distance code with its 14 extra bits (57 bits), followed by a
// 12-bit literal: the bits left for the literal after such a pair must be topped up first.
TEST(InflateFastLoop, Deflate64LongestPairThenALongLiteral) {
    // 'a' .. 'j' of 1 to 10 bits; 285, the end code, 'y' and 'z' of 12.
    std::vector<int> l(286, 0);
    for (int i = 0; i < 10; ++i) l['a' + i] = 1 + i;
    l[256] = l[285] = l['y'] = l['z'] = 12;
    // Distance codes 0 .. 13 of 1 to 14 bits, 30 and 31 of 15.
    std::vector<int> d(32, 0);
    for (int i = 0; i < 14; ++i) d[i] = 1 + i;
    d[30] = d[31] = 15;
    const Code lit(l), dist(d);
    for (int k = 0; k <= 70; ++k) {
        BitWriter w;
        dynamic_header(w, true, l, d);
        for (int i = 0; i < k; ++i) lit.put(w, 'a');
        lit.put(w, 'b');
        lit.put(w, 285);  // 'b' 65,538 times more, from distance 1
        w.bits(65535, 16);
        dist.put(w, 0);
        for (int i = 0; i < 40; ++i) {
            lit.put(w, 285);  // 3 + 1000 bytes from 32,769 + 16,000 back
            w.bits(1000, 16);
            dist.put(w, 30);
            w.bits(16000, 14);
            lit.put(w, i % 2 ? 'y' : 'z');
        }
        lit.put(w, 256);
        const Bytes stream = w.finish();
        Bytes want(std::size_t(k), 'a');
        want.insert(want.end(), 65539, 'b');
        for (int i = 0; i < 40; ++i) {
            for (int j = 0; j < 1003; ++j) want.push_back(want[want.size() - 48769]);
            want.push_back(i % 2 ? 'y' : 'z');
        }
        for (auto form : {decoders::inflate64, decoders::inflate64_literal}) {
            const Outcome o = decoder_test::decode(form, stream, {9, 0, -1, 0});
            EXPECT_EQ(o.result, Result::kOk) << k;
            EXPECT_TRUE(o.bytes == want) << k << (form == decoders::inflate64 ? " fast" : " literal");
        }
    }
}

// A match whose length code and distance code fit one table lookup takes the distance's extra
// bits from past that lookup: every distance code with its smallest and its largest extra value
// (up to the farthest distance, a whole window back), after 0 to 12 one-bit literals so that
// the codes start at every bit position, through the inner loop and, near the stream's end,
// the careful one; in Deflate and in Deflate64.
TEST(InflateFastLoop, MatchesOfOneLookupTakeTheirDistanceExtraBits) {
    // 'a' of 1 bit, length 3 (257) of 2, lengths 11 and 12 (265) of 3, the end code of 4, and
    // 64 literals of 10 bits, so that the fast form's table is as wide as it goes.
    std::vector<int> l(286, 0);
    l['a'] = 1;
    l[257] = 2;
    l[265] = 3;
    l[256] = 4;
    for (int i = 0; i < 64; ++i) l['b' + i] = 10;
    const Code lit(l);
    struct Format {
        unsigned method, window, distance_codes;
        decoders::Result (*fast)(decoders::WorkArea&, const decoders::DecoderIo&);
        decoders::Result (*literal)(decoders::WorkArea&, const decoders::DecoderIo&);
    };
    for (const Format f : {Format{8, 32768, 30, decoders::inflate, decoders::inflate_literal},
                           Format{9, 65536, 32, decoders::inflate64, decoders::inflate64_literal}}) {
        // Complete: Deflate's 30 codes two of 4 bits and 28 of 5, Deflate64's 32 of 5.
        std::vector<int> d(f.distance_codes, 5);
        if (f.distance_codes == 30) d[0] = d[1] = 4;
        const Code dist(d);
        for (int k = 0; k <= 12; ++k) {
            // A window of history in stored blocks, every byte different from its neighbours.
            BitWriter w;
            Bytes want;
            for (unsigned done = 0; done < f.window;) {
                const unsigned n = std::min(f.window - done, 65535u);
                w.bits(0, 1).bits(0, 2).align().bits(n, 16).bits(~n & 0xffffu, 16);
                for (unsigned i = 0; i < n; ++i) {
                    want.push_back(std::uint8_t((done + i) * 7 + (done + i) / 256));
                    w.byte(want.back());
                }
                done += n;
            }
            dynamic_header(w, true, l, d);
            for (int i = 0; i < k; ++i) {
                lit.put(w, 'a');
                want.push_back('a');
            }
            unsigned step = 0;
            for (unsigned c = 0; c < f.distance_codes; ++c) {
                const unsigned extra = c < 4 ? 0 : c / 2 - 1;
                const unsigned base = c < 4 ? c + 1 : (2u + (c & 1)) << extra | 1;
                for (unsigned value : {0u, (1u << extra) - 1}) {
                    const unsigned length = step % 3 == 0 ? 3 : 11 + step % 2;
                    if (length == 3) {
                        lit.put(w, 257);
                    } else {
                        lit.put(w, 265);
                        w.bits(length - 11, 1);
                    }
                    dist.put(w, int(c));
                    w.bits(value, int(extra));
                    for (unsigned i = 0; i < length; ++i) want.push_back(want[want.size() - (base + value)]);
                    ++step;
                }
            }
            lit.put(w, 256);
            const Bytes stream = w.finish();
            for (auto form : {f.fast, f.literal}) {
                const Outcome o = decoder_test::decode(form, stream, {std::uint16_t(f.method), 0, -1, 0});
                EXPECT_EQ(o.result, Result::kOk) << f.method << " after " << k;
                EXPECT_TRUE(o.bytes == want) << f.method << " after " << k
                                             << (form == f.fast ? " fast" : " literal");
            }
        }
    }
}

}  // namespace
