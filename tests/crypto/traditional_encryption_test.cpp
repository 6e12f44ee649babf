// The traditional cipher against the archives 7zz and bsdtar encrypted, and against our own test
// encryptor (which Python's zipfile checks in turn).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/traditional_encryption.h"
#include "tests/crypto/peer_archive.h"
#include "tests/engine/archive_builder.h"
#include "tests/engine/zip_records.h"
#include "tests/support/reference_crc32.h"
#include "tests/support/shell_quote.h"
#include "tests/support/traditional_encryptor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decrypted {
    bool header_matches;
    Bytes data;  // the member's compressed bytes, decrypted
};

Decrypted decrypt_member(const peer::Member& m, const std::string& password) {
    crypto::TraditionalKeys keys = crypto::traditional_keys(peer::bytes_of(password));
    Bytes data = m.data;
    if (data.size() < crypto::kTraditionalHeaderSize) return {false, {}};
    bool ok = crypto::traditional_header_matches(
        keys, data.data(), crypto::traditional_check_byte(m.flags, m.crc, m.mod_time));
    crypto::traditional_decrypt(keys, data.data() + crypto::kTraditionalHeaderSize,
                                data.size() - crypto::kTraditionalHeaderSize);
    data.erase(data.begin(), data.begin() + crypto::kTraditionalHeaderSize);
    return {ok, data};
}

struct PeerCase {
    const char* archive;
    const char* why;
};
constexpr PeerCase kPeerArchives[] = {
    {"7zz-zipcrypto-deflate.zip", "check byte from the CRC; a Deflate and a stored member"},
    {"7zz-zipcrypto-store.zip", "stored members run past the 2048-byte input block"},
    {"bsdtar-traditional-deflate.zip", "data descriptors: check byte from the DOS time"},
    {"bsdtar-traditional-store.zip", "data descriptors, stored"},
};

TEST(TraditionalEncryption, PeerMembersDecryptToTheirPlainFiles) {
    for (const PeerCase& c : kPeerArchives) {
        auto members = peer::read_members(peer::fixture_dir() + c.archive);
        ASSERT_EQ(members.size(), 2u) << c.archive;
        for (const peer::Member& m : members) {
            ASSERT_EQ(m.flags & 1, 1) << c.archive << " " << m.name;
            Decrypted d = decrypt_member(m, peer::kPassword);
            EXPECT_TRUE(d.header_matches) << c.archive << " " << m.name << ": " << c.why;
            auto plain = peer::decode(m.method, d.data, m.size);
            ASSERT_TRUE(plain) << c.archive << " " << m.name << ": " << c.why;
            EXPECT_EQ(*plain, peer::plain_of(m.name)) << c.archive << " " << m.name << ": " << c.why;
        }
    }
}

TEST(TraditionalEncryption, AWrongPasswordNeverGivesThePlainBytes) {
    // The check byte turns away all but 1 in 256 wrong passwords; whatever passes it must still
    // not decode to the member (the engine's CRC check then reports it).
    const char* wrong[] = {"", "correct horsE", "correct horse ", "correct", "\xe9t\xe9"};
    for (const PeerCase& c : kPeerArchives) {
        for (const peer::Member& m : peer::read_members(peer::fixture_dir() + c.archive)) {
            for (const char* w : wrong) {
                Decrypted d = decrypt_member(m, w);
                auto plain = d.header_matches ? peer::decode(m.method, d.data, m.size) : std::nullopt;
                EXPECT_FALSE(plain && *plain == peer::plain_of(m.name)) << c.archive << " " << m.name << " '" << w << "'";
            }
        }
    }
}

TEST(TraditionalEncryption, CheckByteComesFromTheTimeOnlyWithADataDescriptor) {
    EXPECT_EQ(crypto::traditional_check_byte(0x0001, 0xA1B2C3D4u, 0x9358), 0xA1);
    EXPECT_EQ(crypto::traditional_check_byte(0x0009, 0xA1B2C3D4u, 0x9358), 0x93);
    EXPECT_EQ(crypto::traditional_check_byte(0x0809, 0, 0x0158), 0x01);  // other flags play no part
}

TEST(TraditionalEncryption, RoundTripsOurEncryptorForEveryPassword) {
    Bytes data;
    for (int i = 0; i < 3000; ++i) data.push_back(std::uint8_t(i * 7 + i / 256));
    struct Row {
        std::string password;
        const char* why;
    };
    const Row rows[] = {
        {"", "the empty password leaves the initial keys"},
        {"x", "one byte"},
        {"p\xe4ssw\xf6rd \x01\xff", "bytes above 127 and control bytes are key material like any other"},
        {std::string(300, 'k'), "longer than any buffer a host might keep"},
    };
    for (const Row& r : rows) {
        Bytes enc = test_support::traditional_encrypt(r.password, data, 0x5A, 7);
        crypto::TraditionalKeys keys = crypto::traditional_keys(peer::bytes_of(r.password));
        EXPECT_TRUE(crypto::traditional_header_matches(keys, enc.data(), 0x5A)) << r.why;
        crypto::traditional_decrypt(keys, enc.data() + 12, enc.size() - 12);
        EXPECT_EQ(Bytes(enc.begin() + 12, enc.end()), data) << r.why;
    }
    // With a fixed header these passwords are known to miss the check byte; it is the common case
    // (255 in 256) of a wrong password.
    for (const char* w : {"X", "secret", "correct horse"}) {
        Bytes enc = test_support::traditional_encrypt("x", data, 0x5A, 7);
        crypto::TraditionalKeys keys = crypto::traditional_keys(peer::bytes_of(w));
        EXPECT_FALSE(crypto::traditional_header_matches(keys, enc.data(), 0x5A)) << w;
    }
}

TEST(TraditionalEncryption, PiecesOfAnySizeGiveTheSameBytes) {
    auto members = peer::read_members(peer::fixture_dir() + "7zz-zipcrypto-store.zip");
    ASSERT_FALSE(members.empty());
    const Bytes& cipher = members[0].data;
    crypto::TraditionalKeys start = crypto::traditional_keys(peer::bytes_of(peer::kPassword));
    Bytes whole = cipher;
    crypto::TraditionalKeys k = start;
    crypto::traditional_decrypt(k, whole.data(), whole.size());
    for (std::size_t cut = 0; cut <= cipher.size(); cut += 1 + cut / 64) {
        Bytes pieces = cipher;
        crypto::TraditionalKeys p = start;
        crypto::traditional_decrypt(p, pieces.data(), cut);
        crypto::traditional_decrypt(p, pieces.data() + cut, pieces.size() - cut);
        ASSERT_EQ(pieces, whole) << "cut " << cut;
        EXPECT_EQ(p.key2, k.key2) << "cut " << cut;
    }
    Bytes single = cipher;
    crypto::TraditionalKeys s = start;
    for (auto& b : single) crypto::traditional_decrypt(s, &b, 1);
    EXPECT_EQ(single, whole);
}

#ifndef _WIN32
// Python's zipfile, a reader of its own, decrypts what our test encryptor wrote: the encryptor
// that the legacy methods' tests rely on is the format's cipher, check byte rules included.
TEST(TraditionalEncryption, PythonDecryptsOurEncryptorsMembers) {
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string text = "what the test encryptor hid\n";
    Bytes data(text.begin(), text.end());
    std::uint32_t crc = test_support::reference_crc32(data);
    for (std::uint16_t flags : {std::uint16_t(0x0001), std::uint16_t(0x0009)}) {
        ziprecords::MemberFields f;
        f.flags = flags;
        f.mod_time = 0x9358;
        f.mod_date = 0x5A2F;
        f.crc = crc;
        f.size = std::uint32_t(data.size());
        std::uint8_t check = crypto::traditional_check_byte(flags, crc, f.mod_time);
        Bytes enc = test_support::traditional_encrypt("py secret", data, check);
        f.compressed_size = std::uint32_t(enc.size());
        const auto zip = ziprecords::one_member_archive<std::string>(f, "m.txt", "", enc);

        // A folder of this process's own: the native and sanitizer trees of several checkouts run
        // this test at the same moment, and one shared name let one run read another's archive.
        std::string path = fixture::write_temp("traditional_py.zip", zip);
        std::string script = "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "sys.exit(0 if z.read('m.txt', pwd=b'py secret') == sys.argv[2].encode() else 1)\n";
        std::string cmd = "python3 -c " + test_support::shell_quoted(script) + " " +
                          test_support::shell_quoted(path) + " " + test_support::shell_quoted(text);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "flags " << flags;
    }
}
#endif

}  // namespace
