// Decryption of encrypted members in front of every decoder.
//
// An encrypted member's data begin with what the cipher needs (the traditional 12-byte header;
// AES's salt and password verifier) and, for AES, end with a 10-byte authentication code. Those
// are read here, the password is settled (the one the run holds, else the host's answer), and
// from then on the input layer decrypts the member's bytes in its buffer as each block arrives,
// so that read_compressed_byte, read_compressed_bytes and the stored copy hand every decoder
// plain compressed bytes without knowing of the encryption.
//
// The run asks its host for a password once, and again only when a member refuses the one it
// holds; the password is wiped when the run ends.
#pragma once

#include <cstdint>

#include "crypto/aes_encryption.h"
#include "crypto/traditional_encryption.h"
#include "engine/host.h"

namespace engine {

struct Run;

enum class Cipher : std::uint8_t { none, traditional, aes };

// A run's password and its current member's cipher (Run::decryption).
struct DecryptionState {
    // ---- per run
    char password[kPasswordSize] = {};  // NUL-terminated while `have_password`
    bool have_password = false;
    bool cancelled = false;             // Cancel at the prompt: the run ends after the member
    // ---- per member
    Cipher active = Cipher::none;       // bytes arriving in input_buffer are decrypted
    crypto::TraditionalKeys keys{};
    crypto::AesDecryptorPtr aes;
    bool crc_unrecorded = false;        // AE-2
    bool touched_buffer = false;        // input_buffer holds decrypted bytes
    // Bytes of the member's encrypted data not yet decrypted. They lie in the archive from
    // input_buffer[read_pos] on, so each block read holds the next of them from its start.
    std::int64_t encrypted_left = 0;
};

// Whether the member of the central header just read (its extra field in extra_field) can be
// decrypted by this build, for the extraction driver's checks. `needed_version` is the highest
// "version needed" such a member may ask for (AES members ask for 5.1); `method` is the real
// compression method (AES members record 99 in the header). False, after its " skipping:" message,
// when the member must be dropped.
struct EncryptedMember {
    std::uint8_t needed_version = 20;
    std::uint16_t method = 0;
};
[[nodiscard]] bool check_encrypted_member(Run& run, std::uint16_t flags, std::uint16_t method, EncryptedMember& out);

// For the member about to be decoded (local_header, member_name, its local extra field in
// extra_field, compressed_left at the start of its data): when it is encrypted, reads the
// cipher's leading bytes, finds a password that fits and starts decrypting; `method` becomes
// the real compression method. Returns kMemberOk to go on decoding; otherwise a member result
// after its message (the member is then not decoded and nothing is created).
[[nodiscard]] int begin_member_decryption(Run& run, std::uint16_t& method);

// The input layer calls this after it has read a block into input_buffer: while a member is
// being decrypted, its bytes in the block are decrypted in place.
void decrypt_read_block(Run& run);

// After the decoder: for AES, the rest of the encrypted data and the authentication code are
// read and the code checked. Returns true when nothing is wrong (also for unencrypted and
// traditional members); false when the code does not match. Ends the member's decryption.
[[nodiscard]] bool end_member_decryption(Run& run);

// Ends the member's decryption without a check (the member stopped early). Safe to call twice.
void abandon_member_decryption(Run& run);

// The member records no CRC (AES AE-2): only its authentication code vouches for it.
[[nodiscard]] bool member_crc_unrecorded(const Run& run);

// The user answered Cancel at the password prompt: the run ends after the member.
[[nodiscard]] bool run_cancelled_at_password(const Run& run);

// Start and end of a run: no password held, nothing cancelled; the password is wiped.
void reset_run_decryption(Run& run);

}  // namespace engine
