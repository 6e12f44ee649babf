// AES-encrypted ZIP members (method 99 with the AE-1 / AE-2 extra field 0x9901, which
// engine/extra_fields reads: vendor version, strength, the real method).
//
// A member's data are laid out as
//     salt (8, 12 or 16 bytes) | password verifier (2) | encrypted data | authentication code (10)
// PBKDF2-HMAC-SHA1 over the password and the salt, 1000 iterations, gives the AES key, then an
// HMAC-SHA1 key of the same length, then the 2 verifier bytes. The data are AES in counter mode
// with a 128-bit little-endian block counter that starts at 1; the authentication code is the
// first 10 bytes of HMAC-SHA1 over the encrypted data. AE-1 members record the CRC-32 of the plain
// data as usual; AE-2 members record 0 there and rely on the authentication code alone.
//
// The cryptography is libgcrypt's; this unit is the format's glue around it. A build without the
// library (aes_available() false) refuses AES members instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace crypto {

inline constexpr std::uint16_t kAesMethod = 99;
inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesAuthCodeSize = 10;
inline constexpr std::size_t kAesMaxSaltSize = 16;

// Salt bytes for a strength: 8, 12 or 16; 0 for a strength the format does not define.
[[nodiscard]] std::size_t aes_salt_size(std::uint8_t strength);

// Bytes of a member's data that are not the encrypted data: salt, verifier, authentication code.
[[nodiscard]] inline std::size_t aes_overhead(std::uint8_t strength) {
    return aes_salt_size(strength) + kAesVerifierSize + kAesAuthCodeSize;
}

// True when this build can decrypt AES members (libgcrypt linked and usable).
[[nodiscard]] bool aes_available();

// The decryption of one member: keys, counter, key stream and the running HMAC. Its keys are
// wiped when it is destroyed.
struct AesDecryptor;
struct AesDecryptorDeleter {
    void operator()(AesDecryptor* d) const;
};
using AesDecryptorPtr = std::unique_ptr<AesDecryptor, AesDecryptorDeleter>;

enum class AesStart {
    ok,              // `out` is ready for the encrypted data
    wrong_password,  // the verifier differs: certainly the wrong password (or damaged bytes)
    unavailable,     // no usable library in this build, or it refused the key derivation
    no_memory,
};

// Derives the keys from `password` and the member's `salt` (aes_salt_size(strength) bytes) and
// checks `verifier`. A verifier that matches lets a wrong password through 1 time in 65536; the
// authentication code catches it.
[[nodiscard]] AesStart aes_begin(AesDecryptorPtr& out, std::uint8_t strength,
                                 std::span<const std::uint8_t> password,
                                 std::span<const std::uint8_t> salt,
                                 const std::uint8_t verifier[kAesVerifierSize]);

// Adds n encrypted bytes to the authentication and decrypts them in place. Pieces of any size
// give the same bytes as one call over the whole.
void aes_decrypt(AesDecryptor& d, std::uint8_t* data, std::size_t n);

// After the last encrypted byte: true when `code` is the authentication code of all of them.
[[nodiscard]] bool aes_authentic(AesDecryptor& d, const std::uint8_t code[kAesAuthCodeSize]);

}  // namespace crypto
