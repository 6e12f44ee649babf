// Arbitrary bytes as the data of one encrypted member, decrypted with a fixed password and then
// decoded by the method the input picks: nothing may crash, hang or read or write out of bounds
// in the decryption, the authentication or a decoder fed with what decryption makes of noise.
//
// Random bytes would almost never get past the password check (1 in 256 for the traditional
// header, 1 in 65536 for AES), so the target makes them pass it: the header's check byte is
// fixed up, and the AES verifier is computed from the fixed password and the input's salt.
//
// Input: byte 0 picks the cipher (bit 0: AES), the method (bits 1-3), the AES strength (bits 4-5),
// a data descriptor (bit 6) and AE-1 or AE-2 (bit 7); byte 1 the general flags' Implode bits;
// bytes 2-3 the uncompressed size claimed; the rest is the member's data.
#include <gcrypt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "crypto/aes_encryption.h"
#include "crypto/traditional_encryption.h"
#include "engine/run.h"
#include "tests/engine/zip_records.h"
#include "tests/support/recording_host.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kPassword = "fuzz password";
constexpr std::uint16_t kMethods[] = {0, 1, 2, 3, 4, 5, 6, 8};
constexpr std::uint16_t kModTime = 0x9A5E;

const fs::path& archive_path() {
    static const fs::path p = [] {
        const char* dir = std::getenv("TMPDIR");
        fs::path r = fs::path(dir && *dir ? dir : "/tmp") /
                     ("vespunar-fuzz-encrypted-" + std::to_string(::getpid()) + ".zip");
        static char at_exit[4096];
        std::snprintf(at_exit, sizeof at_exit, "%s", r.c_str());
        std::atexit([] { std::remove(at_exit); });
        return r;
    }();
    return p;
}

// The member's data with the password check made to pass.
Bytes member_data(const std::uint8_t* data, std::size_t size, bool aes, std::uint8_t strength,
                  std::uint8_t check) {
    Bytes out(data, data + size);
    std::span<const std::uint8_t> pw(reinterpret_cast<const std::uint8_t*>(kPassword.data()), kPassword.size());
    if (!aes) {
        if (out.size() < crypto::kTraditionalHeaderSize) return out;
        crypto::TraditionalKeys keys = crypto::traditional_keys(pw);
        Bytes head(out.begin(), out.begin() + 11);
        crypto::traditional_decrypt(keys, head.data(), head.size());
        std::uint8_t stream = 0;
        crypto::traditional_decrypt(keys, &stream, 1);  // 0 decrypts to the key stream byte
        out[11] = std::uint8_t(check ^ stream);
        return out;
    }
    std::size_t salt = crypto::aes_salt_size(strength), key = 2 * salt;
    if (out.size() < salt + crypto::kAesVerifierSize) return out;
    std::uint8_t derived[2 * 32 + 2];
    if (gcry_kdf_derive(kPassword.data(), kPassword.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, out.data(), salt,
                        1000, 2 * key + 2, derived) == 0) {
        out[salt] = derived[2 * key];
        out[salt + 1] = derived[2 * key + 1];
    }
    return out;
}

Bytes archive(const std::uint8_t* data, std::size_t size) {
    std::uint8_t pick = size > 0 ? data[0] : 0;
    std::uint8_t implode_flags = size > 1 ? std::uint8_t(data[1] & 6) : 0;
    std::uint32_t claimed = size > 3 ? std::uint32_t(data[2] | data[3] << 8) % 4097 : 0;
    const std::uint8_t* rest = size > 4 ? data + 4 : data + size;
    std::size_t rest_size = size > 4 ? size - 4 : 0;

    bool aes = (pick & 1) != 0;
    std::uint16_t method = kMethods[(pick >> 1) & 7];
    std::uint8_t strength = std::uint8_t(((pick >> 4) & 3) == 0 ? 1 : (pick >> 4) & 3);
    bool descriptor = (pick & 0x40) != 0;
    std::uint16_t vendor = (pick & 0x80) != 0 ? 2 : 1;
    const std::uint32_t crc = 0x12345678u;  // the data are noise: any CRC will do

    ziprecords::MemberFields f;
    f.needed_version = aes ? 51 : 20;
    f.flags = std::uint16_t(1 | implode_flags | (descriptor ? 8 : 0));
    f.method = aes ? crypto::kAesMethod : method;
    f.mod_time = kModTime;
    f.mod_date = 0x5A2F;
    f.crc = aes && vendor == 2 ? 0 : crc;
    f.size = claimed;
    std::uint8_t check = descriptor ? std::uint8_t(kModTime >> 8) : std::uint8_t(crc >> 24);
    Bytes body = member_data(rest, rest_size, aes, strength, check);
    f.compressed_size = std::uint32_t(body.size());
    std::string extra;
    if (aes) {
        extra = std::string("\x01\x99\x07\x00", 4);
        extra += char(vendor);
        extra += '\0';
        extra += "AE";
        extra += char(strength);
        extra += char(method & 0xFF);
        extra += char(method >> 8);
    }
    return ziprecords::one_member_archive<Bytes>(f, "member", extra, body);
}

void run_with(const fs::path& path, std::deque<std::string> answers) {
    recording::reset();
    recording::state().password_answers = std::move(answers);
    (void)engine::run({.archive = path.c_str(), .test = true}, recording::host());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& path = archive_path();
    Bytes zip = archive(data, size);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(zip.data(), 1, zip.size(), f);
    std::fclose(f);
    run_with(path, {kPassword});
    // A wrong password first: the member is asked again, then decrypted.
    run_with(path, {"wrong", kPassword});
    return 0;
}
