// Clearing secrets (passwords, derived keys) from memory when they are no longer needed, in a
// way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

namespace crypto {

inline void wipe_secret(void* p, std::size_t n) {
    auto* v = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace crypto
