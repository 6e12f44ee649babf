// AES-encrypted ZIP members; see aes_encryption.h.
#include "crypto/aes_encryption.h"

#include <bit>
#include <cstring>
#include <new>

#include "crypto/secret_memory.h"

#if VESPUNAR_HAVE_GCRYPT
#include <gcrypt.h>
#endif

namespace crypto {

namespace {

constexpr std::size_t kAesBlock = 16;
// Counter blocks encrypted per library call: enough for the library's parallel AES paths to pay,
// small enough to stay in the first-level cache.
constexpr std::size_t kStreamBlocks = 256;
constexpr std::size_t kStreamSize = kStreamBlocks * kAesBlock;
constexpr int kIterations = 1000;
constexpr std::size_t kMaxKeySize = 32;

std::size_t key_size(std::uint8_t strength) {
    switch (strength) {
    case 1: return 16;
    case 2: return 24;
    case 3: return 32;
    default: return 0;
    }
}

}  // namespace

std::size_t aes_salt_size(std::uint8_t strength) { return key_size(strength) / 2; }

#if VESPUNAR_HAVE_GCRYPT

namespace {

// The library wants one initialisation per process before any other call. Secure memory is
// turned off: it needs privileges to lock pages and would warn on standard error otherwise; our
// own buffers holding secrets are wiped instead.
bool library_ready() {
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

}  // namespace

struct AesDecryptor {
    gcry_cipher_hd_t cipher = nullptr;  // AES; its CFB decryption encrypts our counter blocks
    gcry_mac_hd_t mac = nullptr;        // HMAC-SHA1 over the encrypted data
    std::uint64_t counter = 1;          // the next counter block; the format starts at 1
    // stream[pos .. kStreamSize) is key stream not yet used.
    std::uint8_t stream[kStreamSize];
    std::size_t pos = kStreamSize;

    ~AesDecryptor() {
        if (cipher != nullptr) gcry_cipher_close(cipher);  // the library wipes its key schedule
        if (mac != nullptr) gcry_mac_close(mac);
        wipe_secret(stream, sizeof stream);
    }
};

namespace {

// The low 8 bytes of a counter block, little-endian.
inline std::uint64_t le_bytes(std::uint64_t c) {
    if constexpr (std::endian::native == std::endian::little) return c;
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < 8; ++i) reinterpret_cast<std::uint8_t*>(&out)[i] = std::uint8_t(c >> (8 * i));
    return out;
}

void put_counter(std::uint8_t* block, std::uint64_t c) {
    std::uint64_t low = le_bytes(c), high = 0;
    std::memcpy(block, &low, 8);
    std::memcpy(block + 8, &high, 8);
}

// data[0 .. n) ^= stream[0 .. n), eight bytes at a time.
inline void xor_into(std::uint8_t* data, const std::uint8_t* stream, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, stream + i, 8);
        a ^= b;
        std::memcpy(data + i, &a, 8);
    }
    for (; i < n; ++i) data[i] ^= stream[i];
}

// The counter blocks are little-endian 128-bit numbers; the library's own counter mode counts
// big-endian, and its ECB mode encrypts one block at a time. Its CFB decryption is parallel and
// gives P[i] = C[i] ^ E(C[i-1]), with C[-1] the IV: with the IV the first counter block and
// C[i] the counter block after counter i, E of every counter block is P[i] ^ C[i].
void refill_stream(AesDecryptor& d) {
    std::uint8_t iv[kAesBlock];
    put_counter(iv, d.counter);
    (void)gcry_cipher_setiv(d.cipher, iv, sizeof iv);
    for (std::size_t b = 0; b < kStreamBlocks; ++b) put_counter(d.stream + b * kAesBlock, d.counter + 1 + b);
    (void)gcry_cipher_decrypt(d.cipher, d.stream, kStreamSize, nullptr, 0);
    for (std::size_t b = 0; b < kStreamBlocks; ++b) {
        std::uint64_t next = le_bytes(d.counter + 1 + b);  // only its low 8 bytes are not 0
        xor_into(d.stream + b * kAesBlock, reinterpret_cast<const std::uint8_t*>(&next), 8);
    }
    d.counter += kStreamBlocks;
    d.pos = 0;
}

}  // namespace

void AesDecryptorDeleter::operator()(AesDecryptor* d) const { delete d; }

bool aes_available() { return library_ready(); }

AesStart aes_begin(AesDecryptorPtr& out, std::uint8_t strength, std::span<const std::uint8_t> password,
                   std::span<const std::uint8_t> salt, const std::uint8_t verifier[kAesVerifierSize]) {
    out.reset();
    std::size_t keylen = key_size(strength);
    if (keylen == 0 || salt.size() != aes_salt_size(strength) || !library_ready())
        return AesStart::unavailable;

    // AES key | HMAC key | verifier
    std::uint8_t derived[2 * kMaxKeySize + kAesVerifierSize];
    std::size_t derived_size = 2 * keylen + kAesVerifierSize;
    // The library refuses an empty passphrase buffer pointer; an empty password is still a password.
    static const std::uint8_t kNothing = 0;
    if (gcry_kdf_derive(password.empty() ? &kNothing : password.data(), password.size(),
                        GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt.data(), salt.size(), kIterations,
                        derived_size, derived) != 0) {
        wipe_secret(derived, sizeof derived);
        return AesStart::unavailable;
    }
    if (std::memcmp(derived + 2 * keylen, verifier, kAesVerifierSize) != 0) {
        wipe_secret(derived, sizeof derived);
        return AesStart::wrong_password;
    }

    AesDecryptorPtr d(new (std::nothrow) AesDecryptor);
    if (!d) {
        wipe_secret(derived, sizeof derived);
        return AesStart::no_memory;
    }
    int algo = strength == 1 ? GCRY_CIPHER_AES128 : strength == 2 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
    bool ok = gcry_cipher_open(&d->cipher, algo, GCRY_CIPHER_MODE_CFB, 0) == 0 &&
              gcry_cipher_setkey(d->cipher, derived, keylen) == 0 &&
              gcry_mac_open(&d->mac, GCRY_MAC_HMAC_SHA1, 0, nullptr) == 0 &&
              gcry_mac_setkey(d->mac, derived + keylen, keylen) == 0;
    wipe_secret(derived, sizeof derived);
    if (!ok) return AesStart::unavailable;
    out = std::move(d);
    return AesStart::ok;
}

void aes_decrypt(AesDecryptor& d, std::uint8_t* data, std::size_t n) {
    (void)gcry_mac_write(d.mac, data, n);
    while (n > 0) {
        if (d.pos == kStreamSize) refill_stream(d);
        std::size_t take = kStreamSize - d.pos;
        if (take > n) take = n;
        xor_into(data, d.stream + d.pos, take);
        d.pos += take;
        data += take;
        n -= take;
    }
}

bool aes_authentic(AesDecryptor& d, const std::uint8_t code[kAesAuthCodeSize]) {
    std::uint8_t full[20];
    std::size_t length = sizeof full;
    if (gcry_mac_read(d.mac, full, &length) != 0 || length < kAesAuthCodeSize) return false;
    // Every byte compared whatever the first difference, so the time taken tells nothing.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < kAesAuthCodeSize; ++i) diff |= std::uint8_t(full[i] ^ code[i]);
    return diff == 0;
}

#else  // no libgcrypt in this build: AES members are refused by name

struct AesDecryptor {};

void AesDecryptorDeleter::operator()(AesDecryptor* d) const { delete d; }

bool aes_available() { return false; }

AesStart aes_begin(AesDecryptorPtr& out, std::uint8_t, std::span<const std::uint8_t>,
                   std::span<const std::uint8_t>, const std::uint8_t*) {
    out.reset();
    return AesStart::unavailable;
}

void aes_decrypt(AesDecryptor&, std::uint8_t*, std::size_t) {}

bool aes_authentic(AesDecryptor&, const std::uint8_t*) { return false; }

#endif

}  // namespace crypto
