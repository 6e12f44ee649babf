// CRC-32 kernels and the choice between them; see crc32.h.
//
// The folding kernel keeps the CRC's meaning simple: the bytes not yet reduced are replaced by a
// shorter string with the same remainder modulo the polynomial, and the last 16 bytes of that
// string go through the sliced loop with a register of 0. No final reduction step is needed, and
// the constants below are computed here from the polynomial rather than copied from anywhere.
#include "engine/crc32.h"

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
#define VESPUNAR_CRC_X86 1
#include <immintrin.h>
#elif defined(__aarch64__)
#define VESPUNAR_CRC_ARM 1
#if defined(__linux__)
#include <sys/auxv.h>
#elif defined(_WIN32)
#include <windows.h>
#endif
#endif

namespace engine {

namespace {

constexpr std::uint32_t bytewise(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    while (n--) crc = kCrcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}
constexpr std::uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(~bytewise(kCrcPreset, kCheck, 9) == 0xCBF43926u, "CRC-32 check value");

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t sliced(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    const auto& t = kCrcTables;
    while (n >= 8) {
        std::uint32_t lo = load_le32(data) ^ crc;
        std::uint32_t hi = load_le32(data + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        n -= 8;
    }
    return bytewise(crc, data, n);
}

#if VESPUNAR_CRC_X86

// Bit order. A 16-byte chunk loaded little-endian into a register holds the message's first bit
// (bit 0 of its first byte) in register bit 0, as the coefficient of the highest power. Read
// that way, register bit i of a 128-bit value is the coefficient of x^(127-i), and bit j of a
// 64-bit value the coefficient of x^(63-j). The carry-less product of two such 64-bit values is
// then a 128-bit value of the same kind equal to x * (the product of the two polynomials): the
// constants carry one power of x less to make up for it.
//
// Moving a 128-bit value A = H x^64 + L forward by d bits (so that it lines up with the chunk d
// bits further on) multiplies it by x^d; modulo P that is
//   H * (x^(d+63) mod P)  +  L * (x^(d-1) mod P)       (each a 64 x 32 bit product)
// where H sits in the register's low half and L in its high half.

// x^k mod P in the ordinary (unreflected) form, P = x^32 + 0x04C11DB7.
constexpr std::uint32_t x_power_mod_p(unsigned k) {
    std::uint64_t r = 1;
    while (k--) {
        r <<= 1;
        if (r & 0x100000000u) r ^= 0x104C11DB7u;
    }
    return std::uint32_t(r);
}

// The 64-bit register form of a polynomial of degree below 32: coefficient of x^d at bit 63-d.
constexpr std::uint64_t as_register64(std::uint32_t poly) {
    std::uint64_t out = 0;
    for (unsigned d = 0; d < 32; ++d)
        if (poly >> d & 1) out |= std::uint64_t(1) << (63 - d);
    return out;
}

struct FoldConstants {
    std::uint64_t for_low_half, for_high_half;
};
constexpr FoldConstants fold_by(unsigned bits) {
    return {as_register64(x_power_mod_p(bits + 63)), as_register64(x_power_mod_p(bits - 1))};
}
// The reflected polynomial is the register form of P without its x^32 term.
static_assert(as_register64(0x04C11DB7u) >> 32 == 0xEDB88320u, "bit order of the register form");

constexpr FoldConstants kFold128 = fold_by(128);
constexpr FoldConstants kFold256 = fold_by(256);
constexpr FoldConstants kFold512 = fold_by(512);
constexpr FoldConstants kFold1024 = fold_by(1024);

// Four independent accumulators, so that the next multiply need not wait for the last.
constexpr unsigned kLanes = 4;

__attribute__((target("pclmul"))) inline __m128i constants128(FoldConstants k) {
    return _mm_set_epi64x(std::int64_t(k.for_high_half), std::int64_t(k.for_low_half));
}

__attribute__((target("pclmul"))) inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

__attribute__((target("pclmul"))) inline __m128i load128(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The common end of both folding kernels: acc, 16 bytes standing for everything before p, is
// folded over the remaining whole chunks; the remainder goes through the tables.
__attribute__((target("pclmul"))) std::uint32_t finish(__m128i acc, const std::uint8_t* p,
                                                       std::size_t n) {
    const __m128i k128 = constants128(kFold128);
    while (n >= 16) {
        acc = _mm_xor_si128(fold(acc, k128), load128(p));
        p += 16;
        n -= 16;
    }
    std::uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), acc);
    return sliced(sliced(0, rest, 16), p, n);
}

__attribute__((target("pclmul"))) std::uint32_t clmul(std::uint32_t crc, const std::uint8_t* p,
                                                      std::size_t n) {
    constexpr std::size_t kStride = 16 * kLanes;
    if (n < 2 * kStride) return sliced(crc, p, n);
    const __m128i k_stride = constants128(kFold512);
    const __m128i k128 = constants128(kFold128);
    // The register so far enters as the first 32 bits of the message: its remainder carries
    // forward exactly as the table loop's would.
    __m128i x[kLanes];
    for (unsigned i = 0; i < kLanes; ++i) x[i] = load128(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(crc)));
    p += kStride;
    n -= kStride;
    while (n >= kStride) {
        for (unsigned i = 0; i < kLanes; ++i) x[i] = _mm_xor_si128(fold(x[i], k_stride), load128(p + 16 * i));
        p += kStride;
        n -= kStride;
    }
    __m128i acc = x[0];
    for (unsigned i = 1; i < kLanes; ++i) acc = _mm_xor_si128(fold(acc, k128), x[i]);
    return finish(acc, p, n);
}

// The same folding on 256-bit registers: each multiply instruction does two of the 128-bit
// folds, which doubles the rate where the multiplier, not the memory, is the limit.
#define VESPUNAR_TARGET_VPCLMUL __attribute__((target("avx2,pclmul,vpclmulqdq")))

VESPUNAR_TARGET_VPCLMUL inline __m256i constants256(FoldConstants k) {
    return _mm256_set_epi64x(std::int64_t(k.for_high_half), std::int64_t(k.for_low_half),
                             std::int64_t(k.for_high_half), std::int64_t(k.for_low_half));
}

VESPUNAR_TARGET_VPCLMUL inline __m256i fold256(__m256i a, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(a, k, 0x00), _mm256_clmulepi64_epi128(a, k, 0x11));
}

VESPUNAR_TARGET_VPCLMUL inline __m256i load256(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VESPUNAR_TARGET_VPCLMUL std::uint32_t vpclmul(std::uint32_t crc, const std::uint8_t* p,
                                              std::size_t n) {
    constexpr std::size_t kStride = 32 * kLanes;
    if (n < 2 * kStride) return clmul(crc, p, n);
    const __m256i k_stride = constants256(kFold1024);
    const __m256i k256 = constants256(kFold256);
    __m256i x[kLanes];
    for (unsigned i = 0; i < kLanes; ++i) x[i] = load256(p + 32 * i);
    x[0] = _mm256_xor_si256(x[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(crc))));
    p += kStride;
    n -= kStride;
    while (n >= kStride) {
        for (unsigned i = 0; i < kLanes; ++i) x[i] = _mm256_xor_si256(fold256(x[i], k_stride), load256(p + 32 * i));
        p += kStride;
        n -= kStride;
    }
    __m256i acc = x[0];
    for (unsigned i = 1; i < kLanes; ++i) acc = _mm256_xor_si256(fold256(acc, k256), x[i]);
    // The low half holds the earlier 16 bytes.
    const __m128i first = _mm256_castsi256_si128(acc), second = _mm256_extracti128_si256(acc, 1);
    _mm256_zeroupper();
    return finish(_mm_xor_si128(fold(first, constants128(kFold128)), second), p, n);
}

bool clmul_supported() { return __builtin_cpu_supports("pclmul"); }
bool vpclmul_supported() {
    // The library's check of AVX2 includes the system's saving of the 256-bit registers.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") && clmul_supported();
}

#endif  // VESPUNAR_CRC_X86

#if VESPUNAR_CRC_ARM

// The compilers' own names for the instructions: their headers declare the usual ones only when
// the whole file is compiled for processors that have them.
#if defined(__clang__)
#define VESPUNAR_TARGET_CRC __attribute__((target("crc")))
#define VESPUNAR_CRC32X __builtin_arm_crc32d
#define VESPUNAR_CRC32B __builtin_arm_crc32b
#else
#define VESPUNAR_TARGET_CRC __attribute__((target("+crc")))
#define VESPUNAR_CRC32X __builtin_aarch64_crc32x
#define VESPUNAR_CRC32B __builtin_aarch64_crc32b
#endif

VESPUNAR_TARGET_CRC std::uint32_t arm_crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    while (n >= 8) {
        std::uint64_t v = std::uint64_t(load_le32(p)) | std::uint64_t(load_le32(p + 4)) << 32;
        crc = VESPUNAR_CRC32X(crc, v);
        p += 8;
        n -= 8;
    }
    while (n--) crc = VESPUNAR_CRC32B(crc, *p++);
    return crc;
}

bool arm_crc_supported() {
#if defined(__ARM_FEATURE_CRC32) || defined(__APPLE__)
    return true;
#elif defined(__linux__)
#ifndef HWCAP_CRC32
#define HWCAP_CRC32 (1 << 7)
#endif
    return (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
#elif defined(_WIN32)
    return IsProcessorFeaturePresent(PF_ARM_V8_CRC32_INSTRUCTIONS_AVAILABLE) != 0;
#else
    return false;
#endif
}

#endif  // VESPUNAR_CRC_ARM

using KernelFn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

struct Kernel {
    CrcKernel id;
    const char* name;
    KernelFn fn;  // null when this build does not contain it
    bool (*supported)();
};

bool always() { return true; }
bool never() { return false; }

// In kAllCrcKernels' order: the default choice is the last one available.
const Kernel kKernels[] = {
    {CrcKernel::bytewise, "bytewise", bytewise, always},
    {CrcKernel::sliced, "sliced", sliced, always},
#if VESPUNAR_CRC_X86
    {CrcKernel::clmul, "clmul", clmul, clmul_supported},
    {CrcKernel::vpclmul, "vpclmul", vpclmul, vpclmul_supported},
#else
    {CrcKernel::clmul, "clmul", nullptr, never},
    {CrcKernel::vpclmul, "vpclmul", nullptr, never},
#endif
#if VESPUNAR_CRC_ARM
    {CrcKernel::arm_crc, "arm_crc", arm_crc, arm_crc_supported},
#else
    {CrcKernel::arm_crc, "arm_crc", nullptr, never},
#endif
};
static_assert(std::size(kKernels) == std::size(kAllCrcKernels), "one entry per kernel");

const Kernel& entry(CrcKernel k) { return kKernels[std::size_t(k)]; }

bool available(const Kernel& k) { return k.fn && k.supported(); }

const Kernel* best() {
    const Kernel* b = &kKernels[0];
    for (const auto& k : kKernels)
        if (available(k)) b = &k;
    return b;
}

// Null until the first call; every thread that races to fill it computes the same choice.
std::atomic<const Kernel*> selected{nullptr};

const Kernel& current() {
    const Kernel* k = selected.load(std::memory_order_acquire);
    if (!k) {
        k = best();
        selected.store(k, std::memory_order_release);
    }
    return *k;
}

}  // namespace

std::uint32_t crc32_update_bytewise(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return bytewise(crc, data, n);
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return current().fn(crc, data, n);
}

const char* crc32_kernel_name(CrcKernel k) { return entry(k).name; }

bool crc32_kernel_available(CrcKernel k) { return available(entry(k)); }

CrcKernel crc32_selected_kernel() { return current().id; }

bool crc32_select_kernel(CrcKernel k) {
    if (!available(entry(k))) return false;
    selected.store(&entry(k), std::memory_order_release);
    return true;
}

void crc32_select_best() { selected.store(best(), std::memory_order_release); }

}  // namespace engine
