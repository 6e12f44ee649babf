// The traditional ZIP cipher in the encrypting direction, for test archives: the engine only
// decrypts, and the peers encrypt only the methods they write (stored, Deflate), so members of
// the legacy methods reach the engine encrypted only through this. Written from the cipher's
// definition, apart from the engine's code, with its own CRC table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

// A member's data as an encrypting writer stores them: the 12-byte encryption header (11 bytes
// drawn from `seed`, then `check`, which a reader compares with the high byte of the CRC, or of
// the DOS time for a member with a data descriptor) followed by `compressed`, all encrypted with
// `password`.
std::vector<std::uint8_t> traditional_encrypt(std::span<const std::uint8_t> password,
                                              std::span<const std::uint8_t> compressed,
                                              std::uint8_t check, std::uint32_t seed = 1);

// The same for a password and data given as text.
std::vector<std::uint8_t> traditional_encrypt(const std::string& password, const std::vector<std::uint8_t>& compressed,
                                              std::uint8_t check, std::uint32_t seed = 1);

}  // namespace test_support
