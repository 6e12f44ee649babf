// Traditional ZIP encryption; see traditional_encryption.h.
#include "crypto/traditional_encryption.h"

#include "engine/crc32.h"

namespace crypto {

namespace {

inline std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte) {
    return engine::kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

inline void update_keys(TraditionalKeys& k, std::uint8_t plain) {
    k.key0 = crc_step(k.key0, plain);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * 134775813u + 1;
    k.key2 = crc_step(k.key2, std::uint8_t(k.key1 >> 24));
}

// The key-stream byte the next cipher byte is combined with.
inline std::uint8_t stream_byte(const TraditionalKeys& k) {
    std::uint32_t t = (k.key2 | 2) & 0xFFFF;
    return std::uint8_t((t * (t ^ 1)) >> 8);
}

}  // namespace

TraditionalKeys traditional_keys(std::span<const std::uint8_t> password) {
    TraditionalKeys k{0x12345678u, 0x23456789u, 0x34567890u};
    for (std::uint8_t b : password) update_keys(k, b);
    return k;
}

void traditional_decrypt(TraditionalKeys& keys, std::uint8_t* data, std::size_t n) {
    // Each byte depends on the keys the previous one left, so the loop is one long chain; the keys
    // stay in registers for its length.
    TraditionalKeys k = keys;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t plain = std::uint8_t(data[i] ^ stream_byte(k));
        data[i] = plain;
        update_keys(k, plain);
    }
    keys = k;
}

std::uint8_t traditional_check_byte(std::uint16_t flags, std::uint32_t crc, std::uint16_t mod_time) {
    return (flags & 0x0008) != 0 ? std::uint8_t(mod_time >> 8) : std::uint8_t(crc >> 24);
}

bool traditional_header_matches(TraditionalKeys& keys, std::uint8_t header[kTraditionalHeaderSize],
                                std::uint8_t check) {
    traditional_decrypt(keys, header, kTraditionalHeaderSize);
    return header[kTraditionalHeaderSize - 1] == check;
}

}  // namespace crypto
