// Reading the peers' archives; see peer_archive.h.
#include "tests/crypto/peer_archive.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "decoders/decoders.h"

namespace peer {

namespace {

// Both bytes are read without a bounds check, so callers must first make sure that at + 2 lies
// within the buffer.
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The upper half is widened before the shift; as a promoted int, a value of 0x8000 or more
    // would overflow when moved up 16 bits.
    return std::uint32_t(le16(b, at)) | std::uint32_t(le16(b, at + 2)) << 16;
}

}  // namespace

std::string fixture_dir() { return std::string(VESPUNAR_SOURCE_DIR) + "/tests/fixtures/encrypted/"; }

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that did not open yields an iterator already at its end, hence the empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<Member> read_members(const std::string& path) {
    const std::vector<std::uint8_t> b = read_file(path);
    // The end record takes 22 bytes. Without this test the subtraction below would wrap round for
    // a shorter file.
    if (b.size() < 22) return {};
    std::size_t end = b.size() - 22;  // the fixtures carry no archive comment
    if (le32(b, end) != 0x06054B50u) return {};
    std::size_t count = le16(b, end + 10);
    std::size_t at = le32(b, end + 16);
    std::vector<Member> members;
    for (std::size_t i = 0; i < count; ++i) {
        // The fixed 46 bytes are checked before any field is read. One bad entry discards the
        // members already gathered, so a test sees no members instead of some of them.
        if (at + 46 > b.size() || le32(b, at) != 0x02014B50u) return {};
        Member m;
        m.flags = le16(b, at + 8);
        m.method = le16(b, at + 10);
        m.crc = le32(b, at + 16);
        std::uint32_t packed = le32(b, at + 20);
        m.size = le32(b, at + 24);
        std::size_t name_length = le16(b, at + 28);
        // A central entry is followed by its name, extra field and comment, and all three lengths
        // are needed to reach the next entry.
        std::size_t next = at + 46 + name_length + le16(b, at + 30) + le16(b, at + 32);
        m.name.assign(b.begin() + std::ptrdiff_t(at + 46), b.begin() + std::ptrdiff_t(at + 46 + name_length));
        std::size_t local = le32(b, at + 42);
        if (local + 30 > b.size() || le32(b, local) != 0x04034B50u) return {};
        m.mod_time = le16(b, local + 10);
        // The data start is worked out from the local header's own lengths, because its extra
        // field may differ in size from the central one.
        std::size_t extra_at = local + 30 + le16(b, local + 26);
        std::size_t data_at = extra_at + le16(b, local + 28);
        if (data_at + packed > b.size()) return {};
        m.extra.assign(b.begin() + std::ptrdiff_t(extra_at), b.begin() + std::ptrdiff_t(data_at));
        m.data.assign(b.begin() + std::ptrdiff_t(data_at), b.begin() + std::ptrdiff_t(data_at + packed));
        members.push_back(std::move(m));
        at = next;
    }
    return members;
}

std::vector<std::uint8_t> plain_of(const std::string& name) { return read_file(fixture_dir() + name); }

std::optional<std::vector<std::uint8_t>> decode(std::uint16_t method, const std::vector<std::uint8_t>& packed,
                                                std::uint32_t size) {
    // Stored data are returned as they are and `size` is not compared; callers find a wrong length
    // by comparing with the plain file.
    if (method == 0) return packed;
    if (method != 8) return std::nullopt;
    // The decoder hands over its output in pieces, which this sink joins in order.
    struct Collect final : decoders::Sink {
        std::vector<std::uint8_t> bytes;
        void put(const std::uint8_t* b, std::size_t n) override { bytes.insert(bytes.end(), b, b + n); }
    } out;
    decoders::MemorySource source(packed.data(), packed.size());
    const auto work = std::make_unique<decoders::WorkArea>();
    if (decoders::inflate(*work, {source, out, {method, 0, std::int64_t(packed.size()), size}}) !=
        decoders::Result::kOk)
        return std::nullopt;
    return out.bytes;
}

}  // namespace peer
