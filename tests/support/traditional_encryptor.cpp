// The test encryptor; see traditional_encryptor.h.
#include "tests/support/traditional_encryptor.h"

#include <array>
#include <string>

namespace test_support {

namespace {

// Encrypts a member byte by byte with three running keys. The password is mixed into the keys
// first, then the 12 header bytes and the data pass through the same Keys object in order, so each
// cipher byte depends on all the plain bytes before it. The text overload only changes the view of
// its arguments and calls the span one.
std::uint32_t crc_byte(std::uint32_t crc, std::uint8_t b) {
    std::uint32_t c = (crc ^ b) & 0xFF;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c ^ (crc >> 8);
}

struct Keys {
    std::uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;

    void update(std::uint8_t plain) {
        k0 = crc_byte(k0, plain);
        // Each key uses the one just updated, so these three steps cannot be reordered. Unsigned
        // arithmetic wraps modulo 2^32, as the cipher requires.
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crc_byte(k2, std::uint8_t(k1 >> 24));
    }
    std::uint8_t encrypt(std::uint8_t plain) {
        // With t at most 65535, the product t * (t ^ 1) stays below 2^32.
        std::uint32_t t = (k2 | 2) & 0xFFFF;
        std::uint8_t cipher = std::uint8_t(plain ^ std::uint8_t((t * (t ^ 1)) >> 8));
        // The keys advance on the plain byte, after the cipher byte is formed; a decryptor
        // recovers that byte and stays in step.
        update(plain);
        return cipher;
    }
};

}  // namespace

std::vector<std::uint8_t> traditional_encrypt(std::span<const std::uint8_t> password,
                                              std::span<const std::uint8_t> compressed,
                                              std::uint8_t check, std::uint32_t seed) {
    Keys keys;
    for (std::uint8_t b : password) keys.update(b);
    std::vector<std::uint8_t> out;
    out.reserve(12 + compressed.size());
    std::uint32_t r = seed;
    for (int i = 0; i < 11; ++i) {
        // Repeatable for a given seed: seed 1 gives 1103527590, whose bits 16 to 23 make the first
        // plain byte 198.
        r = r * 1103515245u + 12345u;
        out.push_back(keys.encrypt(std::uint8_t(r >> 16)));
    }
    out.push_back(keys.encrypt(check));
    for (std::uint8_t b : compressed) out.push_back(keys.encrypt(b));
    return out;
}

std::vector<std::uint8_t> traditional_encrypt(const std::string& password, const std::vector<std::uint8_t>& compressed,
                                              std::uint8_t check, std::uint32_t seed) {
    std::span<const std::uint8_t> pw(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    return traditional_encrypt(pw, std::span<const std::uint8_t>(compressed), check, seed);
}

}  // namespace test_support
