// Compression methods and encryption in the words a user knows them by, for the messages that
// say why a member is skipped.
#pragma once

#include <cstdint>

namespace engine {

// The name of compression method `method` ("BZip2", "LZMA", "Zstandard"...), or null for a
// number no writer is known to use.
[[nodiscard]] const char* method_description(std::uint16_t method);

// Method 99 marks AES encryption: the real method is in the AES extra field.
inline constexpr std::uint16_t kMethodAes = 99;

}  // namespace engine
