// Decryption of encrypted members; see member_decryption.h.
#include "engine/member_decryption.h"

#include <cstring>
#include <span>

#include "crypto/secret_memory.h"
#include "engine/archive_io.h"
#include "engine/directory_reader.h"
#include "engine/extra_fields.h"
#include "engine/host.h"
#include "engine/member_decoding.h"
#include "engine/records.h"
#include "engine/run_record.h"

namespace engine {

namespace {

constexpr std::uint8_t kAesNeededVersion = 51;  // 5.1: what the AES writers record
constexpr std::uint8_t kPlainNeededVersion = 20;

ExtraFields extra_of(std::span<const std::uint8_t> field, HeaderKind kind) {
    return parse_extra_fields(field, kind, {}, {});
}

// A null extra_field gives an empty span whatever extra_field_length says, so the parser never
// gets a length without bytes behind it.
std::span<const std::uint8_t> current_extra(const Run& run) {
    return {run.extra_field, run.extra_field == nullptr ? std::size_t(0) : run.extra_field_length};
}

// Works in place and moves the cipher's state on, so each byte must pass through once and in
// stream order. Whatever is not traditional is taken as AES and dereferences st.aes, so callers
// must rule out Cipher::none first.
void decrypt(DecryptionState& st, std::uint8_t* p, std::size_t n) {
    if (st.active == Cipher::traditional)
        crypto::traditional_decrypt(st.keys, p, n);
    else
        crypto::aes_decrypt(*st.aes, p, n);
}

// Decrypts the member's bytes that wait in input_buffer from read_pos on.
void decrypt_waiting(Run& run) {
    DecryptionState& st = run.decryption;
    std::int64_t n = run.input.bytes_left;
    // The block can run on past the member's data into bytes this cipher does not cover. With 4096
    // bytes waiting and 100 left to decrypt, just 100 are changed, and the next call returns at
    // the test below.
    if (n > st.encrypted_left) n = st.encrypted_left;
    if (n <= 0) return;
    decrypt(st, run.input_buffer + run.input.read_pos, std::size_t(n));
    st.encrypted_left -= n;
    st.touched_buffer = true;
}

// The length comes from strlen, so it relies on the terminator that begin_member_decryption forces
// into the last byte.
std::span<const std::uint8_t> password_bytes(const DecryptionState& st) {
    return {reinterpret_cast<const std::uint8_t*>(st.password), std::strlen(st.password)};
}

// After `fits` the cipher state in DecryptionState is ready for the data; `refused` leads to
// another question; `failed` means that result is already set.
enum class Try { fits, refused, failed };

// What stands in front of the member's data: the traditional header, or the AES salt followed
// directly by the verifier. It is read once and kept, because each further password is tried on
// the same bytes.
struct Leading {
    std::uint8_t bytes[crypto::kAesMaxSaltSize + crypto::kAesVerifierSize];  // as read, encrypted
    std::size_t size;
    std::uint8_t check;     // traditional: what the header's last byte must be
    std::uint8_t strength;  // AES
};

// Tries the run's password on the member. `failed` after its message (nothing more to try).
Try try_password(Run& run, const Leading& lead, Cipher cipher, int& result) {
    DecryptionState& st = run.decryption;
    if (cipher == Cipher::traditional) {
        // The check gets a copy, so that lead.bytes stay as read for the next password. Decryption
        // of the data later carries on from st.keys as this check leaves them.
        std::uint8_t header[crypto::kTraditionalHeaderSize];
        std::memcpy(header, lead.bytes, sizeof header);
        st.keys = crypto::traditional_keys(password_bytes(st));
        return crypto::traditional_header_matches(st.keys, header, lead.check) ? Try::fits : Try::refused;
    }
    std::size_t salt = crypto::aes_salt_size(lead.strength);
    switch (crypto::aes_begin(st.aes, lead.strength, password_bytes(st), std::span(lead.bytes, salt),
                              lead.bytes + salt)) {
    case crypto::AesStart::ok: return Try::fits;
    case crypto::AesStart::wrong_password: return Try::refused;
    case crypto::AesStart::no_memory:
        run.host.status_printf("%s:  not enough memory to decrypt\n", run.member_name);
        result = kMemberNoMemory;
        return Try::failed;
    case crypto::AesStart::unavailable: break;
    }
    run.host.status_printf(" skipping: %-22s  AES decryption is not available\n", run.member_name);
    result = kMemberWarning;
    return Try::failed;
}

}  // namespace

// Tells from the central header whether the member can be tried, and which method and needed
// version to judge it by. An AES member whose real method is 8 gives {51, 8} instead of 99. False
// comes after a message, and out then still holds the plain defaults.
bool check_encrypted_member(Run& run, std::uint16_t flags, std::uint16_t method, EncryptedMember& out) {
    out = {kPlainNeededVersion, method};
    if ((flags & kFlagEncrypted) == 0 || method != crypto::kAesMethod) return true;
    ExtraFields f = extra_of(current_extra(run), HeaderKind::central);
    // Without the AES block, 99 is just a method nobody knows: the method check reports it.
    if (!f.aes) return true;
    const AesInfo& a = f.aes_info;
    if ((a.vendor_version != kAesVendorAe1 && a.vendor_version != kAesVendorAe2) ||
        crypto::aes_salt_size(a.strength) == 0) {
        run.host.status_printf(" skipping: %-22s  unknown AES encryption (AE-%u, strength %u)\n",
                                 run.member_name, unsigned(a.vendor_version), unsigned(a.strength));
        return false;
    }
    if (!crypto::aes_available()) {
        run.host.status_printf(" skipping: %-22s  AES decryption is not available\n", run.member_name);
        return false;
    }
    out = {kAesNeededVersion, a.real_method};
    return true;
}

// Expects the input at the member's first byte and compressed_left at the full recorded size. On
// kMemberOk the next byte read is decrypted data, compressed_left counts the data alone, and
// method is the one to decode with.
int begin_member_decryption(Run& run, std::uint16_t& method) {
    DecryptionState& st = run.decryption;
    // Done before the flag test, so that a plain member after an encrypted one is not run through
    // the old cipher. crc_unrecorded needs its own reset because abandon_member_decryption leaves
    // it alone.
    abandon_member_decryption(run);
    st.crc_unrecorded = false;
    if ((run.local_header.flags & kFlagEncrypted) == 0) return kMemberOk;

    Leading lead{};
    Cipher cipher = Cipher::traditional;
    std::size_t trailer = 0;
    if (method == crypto::kAesMethod) {
        ExtraFields f = extra_of(current_extra(run), HeaderKind::local);
        const AesInfo& a = f.aes_info;
        if (!f.aes || (a.vendor_version != kAesVendorAe1 && a.vendor_version != kAesVendorAe2) ||
            crypto::aes_salt_size(a.strength) == 0) {
            run.host.status_printf(" skipping: %-22s  unknown encryption (no AES block in the local header)\n",
                                     run.member_name);
            return kMemberWarning;
        }
        cipher = Cipher::aes;
        lead.strength = a.strength;
        lead.size = crypto::aes_salt_size(a.strength) + crypto::kAesVerifierSize;
        trailer = crypto::kAesAuthCodeSize;
        method = a.real_method;
        // The decoders and everything after see the method the data were compressed with.
        run.local_header.method = method;
        // AE-2 leaves the CRC out of the header and relies on the authentication code;
        // decode_member then skips its CRC comparison.
        st.crc_unrecorded = a.vendor_version == kAesVendorAe2;
    } else {
        lead.size = crypto::kTraditionalHeaderSize;
        lead.check = crypto::traditional_check_byte(run.local_header.flags, run.local_header.crc, run.local_header.mod_time);
    }
    // The leading bytes and the trailer are part of the recorded compressed size.
    if (run.compressed_left < std::int64_t(lead.size + trailer) ||
        read_compressed_bytes(run, lead.bytes, lead.size) < lead.size) {
        run.host.status_printf("%s:  encrypted data too short\n", run.member_name);
        return kMemberBadData;
    }
    // Holds the authentication code back from the decoder. With a recorded size of 100 and AES
    // strength 3, 18 bytes of salt and verifier are read and 10 held back, leaving 72; a
    // traditional member has no trailer and keeps 88.
    run.compressed_left -= std::int32_t(trailer);

    bool again = false;
    int result = kMemberOk;
    // A password kept from an earlier member is tried first without a question. The loop ends when
    // a password fits, when the try fails, or when the host answers with anything but ok.
    for (;;) {
        if (!st.have_password || again) {
            crypto::wipe_secret(st.password, sizeof st.password);
            st.have_password = false;
            PasswordAnswer answer = run.host.ask_password(run.member_name, run.member_name_utf8, again, st.password);
            st.password[kPasswordSize - 1] = '\0';
            if (answer == PasswordAnswer::ok) {
                st.have_password = true;
            } else {
                crypto::wipe_secret(st.password, sizeof st.password);
                if (answer == PasswordAnswer::cancel) {
                    // Stays set across members until reset_run_decryption, so that the caller can
                    // end the run instead of asking again for the next one.
                    st.cancelled = true;
                    run.host.status_printf(" skipping: %-22s  password not given, run cancelled\n", run.member_name);
                } else {
                    run.host.status_printf(again ? " skipping: %-22s  incorrect password\n"
                                                   : " skipping: %-22s  encrypted, no password given\n",
                                             run.member_name);
                }
                return kMemberWarning;
            }
        }
        Try t = try_password(run, lead, cipher, result);
        if (t == Try::failed) return result;
        if (t == Try::fits) break;
        // Makes the next pass ask although have_password is still true, and tells the host that
        // the last answer was wrong.
        again = true;
    }
    crypto::wipe_secret(lead.bytes, sizeof lead.bytes);
    st.active = cipher;
    st.encrypted_left = run.compressed_left;
    // The bytes that came into the block along with the leading ones were loaded while no cipher
    // was active, so they are decrypted here. active and encrypted_left must be set before this
    // call.
    decrypt_waiting(run);
    return kMemberOk;
}

// Must run exactly once for a freshly loaded block, before its bytes are used: a second pass would
// garble them and count them twice against encrypted_left.
void decrypt_read_block(Run& run) {
    if (run.decryption.active != Cipher::none) decrypt_waiting(run);
}

// True when nothing contradicts the data; without AES there is no code to check, so the answer is
// true and the CRC has to decide.
bool end_member_decryption(Run& run) {
    DecryptionState& st = run.decryption;
    if (st.active != Cipher::aes) {
        abandon_member_decryption(run);
        return true;
    }
    // The code covers all the encrypted data, also what the decoder left unread.
    std::uint8_t rest[512];
    // Runs while the cipher is still active, so that blocks loaded here are decrypted like the
    // others. A read of 0 means the input ended early; encrypted_left then stays above 0 and the
    // member fails below.
    while (run.compressed_left > 0) {
        std::size_t want = run.compressed_left < std::int32_t(sizeof rest) ? std::size_t(run.compressed_left) : sizeof rest;
        if (read_compressed_bytes(run, rest, want) == 0) break;
    }
    bool whole = st.encrypted_left == 0;
    st.active = Cipher::none;  // the code itself is not encrypted
    std::uint8_t code[crypto::kAesAuthCodeSize];
    // The code's bytes were taken off compressed_left at the start, so the reader would stop here;
    // this lets it go on for exactly the code. st.aes must live until the comparison, hence the
    // clean-up after it.
    run.compressed_left = std::int32_t(sizeof code);
    bool ok = whole && read_compressed_bytes(run, code, sizeof code) == sizeof code &&
              crypto::aes_authentic(*st.aes, code);
    abandon_member_decryption(run);
    return ok;
}

// Can be repeated: a second call finds touched_buffer false and drops no block. The password, the
// cancel mark and crc_unrecorded survive it, since they are needed after the member's decryption
// has ended.
void abandon_member_decryption(Run& run) {
    DecryptionState& st = run.decryption;
    st.active = Cipher::none;
    st.aes.reset();
    st.keys = {};
    st.encrypted_left = 0;
    // A later member whose data overlap this one's (two headers pointing at the same bytes) must
    // read them as stored, not as decrypted here: the block is read again on the next seek.
    if (st.touched_buffer) run.input.block_loaded = false;
    st.touched_buffer = false;
}

// Still valid after end_member_decryption, which is when decode_member asks; the next
// begin_member_decryption resets it.
bool member_crc_unrecorded(const Run& run) { return run.decryption.crc_unrecorded; }

bool run_cancelled_at_password(const Run& run) { return run.decryption.cancelled; }

// Between runs the password and the cancel mark go too, so the next run asks afresh.
void reset_run_decryption(Run& run) {
    DecryptionState& st = run.decryption;
    abandon_member_decryption(run);
    crypto::wipe_secret(st.password, sizeof st.password);
    st.have_password = false;
    st.cancelled = false;
    st.crc_unrecorded = false;
}

}  // namespace engine
