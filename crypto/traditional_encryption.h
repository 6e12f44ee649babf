// The ZIP format's traditional encryption (general-purpose flag bit 0 on a member that is not
// AES): a stream cipher over three 32-bit keys that the password and then every plain byte
// advance through the CRC-32 table. A member's data start with a 12-byte encryption header whose
// last plain byte is a check byte; the compressed data follow, encrypted in the same stream.
//
// The cipher is weak by today's measure; it is read because archives still carry it, never
// written by the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto {

inline constexpr std::size_t kTraditionalHeaderSize = 12;

// The cipher's state: after the password, after the header, after every byte decrypted.
struct TraditionalKeys {
    std::uint32_t key0;
    std::uint32_t key1;
    std::uint32_t key2;
};

// The keys after the password's bytes (the bytes as the user typed them; no terminator).
[[nodiscard]] TraditionalKeys traditional_keys(std::span<const std::uint8_t> password);

// Decrypts n bytes in place and advances the keys over them. Pieces of any size give the same
// bytes as one call over the whole.
void traditional_decrypt(TraditionalKeys& keys, std::uint8_t* data, std::size_t n);

// The byte the header's last plain byte must equal: the high byte of the member's CRC-32, or,
// when the member's flags have bit 3 set (CRC and sizes written after the data, so unknown when
// the header was written), the high byte of its DOS time.
[[nodiscard]] std::uint8_t traditional_check_byte(std::uint16_t flags, std::uint32_t crc,
                                                  std::uint16_t mod_time);

// Decrypts the 12-byte header in place, leaving the keys ready for the compressed data, and
// tells whether its check byte is `check`. False means the password is wrong (or, 1 time in 256,
// right and the header damaged); true still lets a wrong password through 1 time in 256, which
// the member's CRC then catches.
[[nodiscard]] bool traditional_header_matches(TraditionalKeys& keys,
                                              std::uint8_t header[kTraditionalHeaderSize],
                                              std::uint8_t check);

}  // namespace crypto
