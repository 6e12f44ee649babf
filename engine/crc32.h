// CRC-32 of ISO-HDLC / IEEE 802.3: reflected polynomial 0xEDB88320, register preset to
// 0xFFFFFFFF, result complemented. The register is kept uncomplemented between blocks:
//   crc = kCrcPreset; crc = crc32_update(crc, block...); ...; value = ~crc.
//
// Several kernels compute the same register: the literal byte loop (the reference), slicing by
// 8 (any processor), carry-less-multiply folding (x86-64 with PCLMULQDQ, and on 256-bit
// registers where VPCLMULQDQ is there too) and the CRC instructions (ARM64). crc32_update uses the fastest one the processor runs, chosen on its first
// call; every kernel gives the same register for the same bytes however they are split into
// calls, so a member's CRC does not depend on its block boundaries or on the machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

inline constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;

// The standard 256-entry table for the polynomial, followed by the 7 further tables of
// slicing-by-8 (table k advances a byte that lies k bytes ahead of the register's end).
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_crc_tables(std::uint32_t poly) {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? poly ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

inline constexpr auto kCrcTables = make_crc_tables(0xEDB88320u);
inline constexpr const std::array<std::uint32_t, 256>& kCrcTable = kCrcTables[0];
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du,
              "not the standard CRC-32 table");

// The literal byte loop: register = table[(register ^ byte) & 0xFF] ^ (register >> 8). Kept as
// the reference every other kernel is tested against.
std::uint32_t crc32_update_bytewise(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

// The same result with the selected kernel (by default the fastest this processor runs). Safe to
// call from several threads at once.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

enum class CrcKernel : std::uint8_t {
    bytewise,   // the literal loop
    sliced,     // eight bytes per step through kCrcTables; the fallback everywhere
    clmul,      // folding 64 bytes per step with PCLMULQDQ (x86-64 only)
    vpclmul,    // folding 128 bytes per step with VPCLMULQDQ on 256-bit registers (x86-64 only)
    arm_crc,    // the ARMv8 CRC32X instruction, eight bytes per step (ARM64 only)
};
inline constexpr CrcKernel kAllCrcKernels[] = {CrcKernel::bytewise, CrcKernel::sliced,
                                               CrcKernel::clmul, CrcKernel::vpclmul,
                                               CrcKernel::arm_crc};

const char* crc32_kernel_name(CrcKernel k);

// True when this build contains the kernel and this processor can run it.
bool crc32_kernel_available(CrcKernel k);

// The kernel crc32_update uses now.
CrcKernel crc32_selected_kernel();

// Makes crc32_update use kernel k from now on, for tests and benchmarks. Returns false, changing
// nothing, when k is not available. crc32_select_best() goes back to the default choice.
[[nodiscard]] bool crc32_select_kernel(CrcKernel k);
void crc32_select_best();

inline std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) {
    return crc32_update(crc, data.data(), data.size());
}

}  // namespace engine
