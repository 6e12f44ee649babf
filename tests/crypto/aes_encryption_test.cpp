// AES members: the members 7zz (AE-2) and bsdtar (AE-1) encrypted with AES-128, -192 and -256,
// decrypted and authenticated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/aes_encryption.h"
#include "engine/extra_fields.h"
#include "tests/crypto/peer_archive.h"
#include "tests/support/reference_crc32.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A member's data split as the format lays them out.
struct Parts {
    // In this order: salt by strength, 2 bytes of password verifier, the encrypted data, and 10
    // bytes of authentication code.
    Bytes salt, verifier, encrypted, code;
};

Parts split(const Bytes& data, std::uint8_t strength) {
    std::size_t salt = crypto::aes_salt_size(strength);
    Parts p;
    // Keeps the iterator arithmetic below inside the data; too short a member gives four empty
    // parts. At strength 3 the limit is 16 + 2 + 10 = 28 bytes, and a member of just 28 has an
    // empty encrypted part.
    if (data.size() < crypto::aes_overhead(strength)) return p;
    auto at = data.begin();
    p.salt.assign(at, at + std::ptrdiff_t(salt));
    p.verifier.assign(at + std::ptrdiff_t(salt), at + std::ptrdiff_t(salt + 2));
    p.encrypted.assign(at + std::ptrdiff_t(salt + 2), data.end() - 10);
    p.code.assign(data.end() - 10, data.end());
    return p;
}

struct Opened {
    // The defaults are the failing answers, so a step not reached cannot look like a success.
    crypto::AesStart start = crypto::AesStart::unavailable;
    bool authentic = false;
    Bytes plain;  // the decrypted compressed bytes
};

// Decrypts `p` in pieces of `piece` bytes (0: in one call).
Opened open_member(const Parts& p, std::uint8_t strength, const std::string& password, std::size_t piece = 0) {
    crypto::AesDecryptorPtr d;
    Opened o;
    o.start = crypto::aes_begin(d, strength, peer::bytes_of(password), p.salt, p.verifier.data());
    if (o.start != crypto::AesStart::ok) return o;
    // Decryption works in place on this copy; the caller's parts stay as they were and can be
    // opened again.
    o.plain = p.encrypted;
    // For empty data the step is 0, but the loop then does not run. With 5000 bytes and a piece of
    // 4096 the calls get 4096 and 904 bytes.
    std::size_t step = piece == 0 ? o.plain.size() : piece;
    for (std::size_t at = 0; at < o.plain.size(); at += step)
        crypto::aes_decrypt(*d, o.plain.data() + at, std::min(step, o.plain.size() - at));
    // Comes last, because the code covers all the encrypted bytes and they have to have passed
    // through the decryptor first.
    o.authentic = crypto::aes_authentic(*d, p.code.data());
    return o;
}

struct PeerCase {
    const char* archive;
    std::uint8_t strength;
    // 1 for AE-1, 2 for AE-2; it decides below whether a CRC is expected.
    std::uint16_t vendor_version;
    std::size_t members = 2;
};
constexpr PeerCase kPeerArchives[] = {
    {"7zz-aes128-deflate.zip", 1, 2}, {"7zz-aes128-store.zip", 1, 2},
    {"7zz-aes192-deflate.zip", 2, 2}, {"7zz-aes192-store.zip", 2, 2},
    {"7zz-aes256-deflate.zip", 3, 2}, {"7zz-aes256-store.zip", 3, 2},
    {"bsdtar-aes256-deflate.zip", 3, 1}, {"bsdtar-aes256-store.zip", 3, 1},
    // big.bin runs over several batches of key stream.
    {"7zz-aes256-big-store.zip", 3, 2, 1}, {"bsdtar-aes128-big-store.zip", 1, 1, 1},
};

class AesPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all. The layout and start tests at
        // the end do not use this fixture and so run without AES too.
        if (!crypto::aes_available()) GTEST_SKIP() << "this build has no AES (no libgcrypt)";
    }
};

TEST_F(AesPeers, MembersDecryptAuthenticateAndDecodeToTheirPlainFiles) {
    for (const PeerCase& c : kPeerArchives) {
        auto members = peer::read_members(peer::fixture_dir() + c.archive);
        // Without the count an unreadable archive could give no members and the loop below would
        // pass without a check.
        ASSERT_EQ(members.size(), c.members) << c.archive;
        for (const peer::Member& m : members) {
            SCOPED_TRACE(std::string(c.archive) + " " + m.name);
            // The header names only the AES method; the real compression method is in the extra
            // field and is used after decryption.
            ASSERT_EQ(m.method, crypto::kAesMethod);
            engine::ExtraFields fields = engine::parse_extra_fields(m.extra, engine::HeaderKind::local, {}, m.name);
            ASSERT_TRUE(fields.aes);
            const engine::AesInfo& extra = fields.aes_info;
            EXPECT_EQ(extra.strength, c.strength);
            EXPECT_EQ(extra.vendor_version, c.vendor_version);
            Opened o = open_member(split(m.data, extra.strength), extra.strength, peer::kPassword);
            ASSERT_EQ(o.start, crypto::AesStart::ok);
            EXPECT_TRUE(o.authentic);
            auto plain = peer::decode(extra.real_method, o.plain, m.size);
            ASSERT_TRUE(plain) << "method " << extra.real_method;
            EXPECT_EQ(*plain, peer::plain_of(m.name));
            // AE-2 records no CRC: only the authentication code vouches for the data.
            EXPECT_EQ(m.crc, c.vendor_version == 2 ? 0u : test_support::reference_crc32(*plain));
        }
    }
}

TEST_F(AesPeers, AWrongPasswordIsRefusedByTheVerifierOrTheCode) {
    // The verifier turns away all but 1 in 65536 wrong passwords; the code the rest.
    auto members = peer::read_members(peer::fixture_dir() + "7zz-aes256-deflate.zip");
    ASSERT_FALSE(members.empty());
    for (const char* w : {"", "correct horsE", "correct horse ", "\xe9t\xe9"}) {
        Opened o = open_member(split(members[0].data, 3), 3, w);
        EXPECT_NE(o.start, crypto::AesStart::unavailable) << "'" << w << "' is a password like any other";
        // A wrong password may get past the 2-byte verifier, so either refusal counts.
        EXPECT_TRUE(o.start == crypto::AesStart::wrong_password || !o.authentic) << "'" << w << "'";
    }
}

TEST_F(AesPeers, AFlippedByteFailsAuthentication) {
    // 7zz writes AE-2: no CRC, so the code is all that tells a damaged member from a good one.
    auto members = peer::read_members(peer::fixture_dir() + "7zz-aes128-store.zip");
    ASSERT_FALSE(members.empty());
    const Parts good = split(members[0].data, 1);
    // Makes sure 1023, 1024 and the last byte are three different places inside the data.
    ASSERT_GT(good.encrypted.size(), 2000u);
    for (std::size_t at : {std::size_t(0), std::size_t(1023), std::size_t(1024), good.encrypted.size() - 1}) {
        Parts bad = good;
        bad.encrypted[at] ^= 0x01;
        Opened o = open_member(bad, 1, peer::kPassword);
        // Salt and verifier are untouched, so the password still passes; only the code can show
        // the damage.
        ASSERT_EQ(o.start, crypto::AesStart::ok);
        EXPECT_FALSE(o.authentic) << "data byte " << at;
    }
    Parts bad_code = good;
    bad_code.code[9] ^= 0x80;
    EXPECT_FALSE(open_member(bad_code, 1, peer::kPassword).authentic) << "last byte of the code";
    Parts bad_salt = good;
    // The salt goes into the key derivation, so a changed one acts like a wrong password.
    bad_salt.salt[0] ^= 0x01;
    Opened o = open_member(bad_salt, 1, peer::kPassword);
    EXPECT_TRUE(o.start == crypto::AesStart::wrong_password || !o.authentic) << "salt";
}

TEST_F(AesPeers, PiecesOfAnySizeGiveTheSameBytesAndCode) {
    auto members = peer::read_members(peer::fixture_dir() + "7zz-aes256-big-store.zip");
    ASSERT_FALSE(members.empty());
    const Parts p = split(members[0].data, 3);
    const Bytes whole = open_member(p, 3, peer::kPassword).plain;
    ASSERT_EQ(whole, peer::plain_of("big.bin"));
    ASSERT_FALSE(whole.empty());
    // Around the AES block (16) and the key stream made per call (4096).
    for (std::size_t piece : {1u, 3u, 15u, 16u, 17u, 1000u, 1023u, 1024u, 1025u, 2047u, 4095u, 4096u, 4097u}) {
        // The decryptor has to carry its place in the key stream from call to call: with pieces of
        // 17 the second call starts one byte into the second AES block.
        Opened o = open_member(p, 3, peer::kPassword, piece);
        EXPECT_EQ(o.plain, whole) << "pieces of " << piece;
        EXPECT_TRUE(o.authentic) << "pieces of " << piece;
    }
}

TEST(AesLayout, SaltSizesAndOverheadByStrength) {
    EXPECT_EQ(crypto::aes_salt_size(1), 8u);
    EXPECT_EQ(crypto::aes_salt_size(2), 12u);
    EXPECT_EQ(crypto::aes_salt_size(3), 16u);
    EXPECT_EQ(crypto::aes_salt_size(0), 0u);
    EXPECT_EQ(crypto::aes_salt_size(4), 0u);
    EXPECT_EQ(crypto::aes_overhead(3), 28u);
}

TEST(AesStart, RefusesWhatItCannotDecrypt) {
    std::uint8_t salt[16] = {}, verifier[2] = {};
    crypto::AesDecryptorPtr d;
    EXPECT_EQ(crypto::aes_begin(d, 4, peer::bytes_of("pw"), std::span(salt, 16), verifier),
              crypto::AesStart::unavailable) << "strength 4";
    // 8 bytes is the salt for strength 1; strength 3 needs 16.
    EXPECT_EQ(crypto::aes_begin(d, 3, peer::bytes_of("pw"), std::span(salt, 8), verifier),
              crypto::AesStart::unavailable) << "salt of another strength";
    EXPECT_FALSE(d);
#if !VESPUNAR_HAVE_GCRYPT
    EXPECT_FALSE(crypto::aes_available());
    // Strength and salt fit each other here, so the lack of the library is the only ground for
    // refusing.
    EXPECT_EQ(crypto::aes_begin(d, 1, peer::bytes_of("pw"), std::span(salt, 8), verifier),
              crypto::AesStart::unavailable) << "a build without the library refuses by name";
#endif
}

}  // namespace
