// Runs of the engine over encrypted members: the peers' archives and our own encoders' legacy
// methods behind our traditional encryptor, extracted and tested with the password the host
// gives; wrong passwords, skipping and cancelling; a password asked once per run; damaged AES
// members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/crypto/peer_archive.h"
#include "tests/decoders/implode_encoder.h"
#include "tests/decoders/reduce_encoder.h"
#include "tests/decoders/shrink_encoder.h"
#include "tests/engine/extraction_run.h"
#include "tests/support/recording_host.h"
#include "tests/support/traditional_encryptor.h"

namespace {

using namespace extest::prelude;
using Bytes = std::vector<std::uint8_t>;

const std::string kPw = peer::kPassword;

// The helper reads the record anew at each call, so it must be called after the run whose output
// is wanted and before the next one.
std::string status() { return recording::state().status; }

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<std::string> prompts() {
    std::vector<std::string> out;
    // The suffix " again" follows the host's flag, not the member's own history: "three.txt again"
    // below is the first prompt for three.txt, raised because the password already held did not
    // open it.
    for (const auto& p : recording::state().password_prompts)
        out.push_back(p.member_name + (p.again ? " again" : ""));
    return out;
}

// A member whose data are `packed` (compressed by `method`) encrypted with the traditional
// cipher, its check byte by the rule the member's descriptor flag asks for.
Member encrypted(const std::string& name, const std::string& data, const std::string& password,
                 std::uint16_t method = 0, const Bytes& packed = {}, bool descriptor = false) {
    // Starting from a stored member keeps the plain text in m.data, which the tests compare with
    // the extracted file; only the compressed bytes are replaced by ciphertext.
    Member m = stored(name, data);
    m.method = method;
    m.flags = 1;
    m.data_descriptor = descriptor;
    // A reader compares this byte with the last one of the decrypted header. A CRC of 0xA1B2C3D4
    // gives 0xA1; with a descriptor, a time of 0x9358 gives 0x93.
    std::uint8_t check = descriptor ? std::uint8_t(m.mod_time >> 8) : std::uint8_t(ziptest::crc32_of(data) >> 24);
    // For method 0 the plain data are encrypted and `packed` is ignored, so it may stay empty. For
    // any other method the caller must pass the compressed bytes, or the member would hold nothing
    // but the encryption header.
    Bytes plain = method == 0 ? bytes_of(data) : packed;
    m.compressed = text_of(test_support::traditional_encrypt(password, plain, check));
    return m;
}

// Each archive must hold both text.txt and noise.bin, since the test below looks for the two names
// in every one of them.
const char* kPeerArchives[] = {
    "7zz-zipcrypto-deflate.zip", "7zz-zipcrypto-store.zip", "7zz-aes128-deflate.zip",
    "7zz-aes128-store.zip",      "7zz-aes192-deflate.zip",  "7zz-aes192-store.zip",
    "7zz-aes256-deflate.zip",    "7zz-aes256-store.zip",    "bsdtar-traditional-deflate.zip",
    "bsdtar-traditional-store.zip", "bsdtar-aes256-deflate.zip", "bsdtar-aes256-store.zip",
};

TEST(EncryptedExtraction, PeerArchivesExtractByteIdenticalAndTestOk) {
    const std::string text = text_of(peer::plain_of("text.txt"));
    const std::string noise = text_of(peer::plain_of("noise.bin"));
    for (const char* name : kPeerArchives) {
        SCOPED_TRACE(name);
        const fs::path archive = peer::fixture_dir() + name;
        ScratchDir out;
        RunRequest extract;
        // One answer serves two members, so the second must be opened with the password held from
        // the first.
        extract.password_answers = {kPw};
        EXPECT_EQ(extest::run_engine(archive, extract, out.path()), 0) << status();
        EXPECT_EQ(recording::state().password_prompts.size(), 1u) << "asked once for the run";
        EXPECT_EQ(extest::contents(out / "text.txt"), text);
        EXPECT_EQ(extest::contents(out / "noise.bin"), noise);

        RunRequest test;
        test.mode = Mode::test;
        test.password_answers = {kPw};
        // A test run gets an empty folder of its own, so that the check at the end can show that
        // testing writes no file at all.
        ScratchDir none;
        EXPECT_EQ(extest::run_engine(archive, test, none.path()), 0) << status();
        // The whole line is matched, padding and line end included, so a change to the status
        // layout breaks this check even when decryption works.
        EXPECT_NE(status().find("  Testing: " + pad22("text.txt") + "  OK\n"), std::string::npos) << status();
        EXPECT_NE(status().find("  Testing: " + pad22("noise.bin") + "  OK\n"), std::string::npos) << status();
        EXPECT_TRUE(extest::tree(none.path()).empty());
    }
}

TEST(EncryptedExtraction, LegacyMethodsDecodeBehindTheTraditionalCipher) {
    const Bytes data = implode_test::mixed_data(9000, 5);
    const std::string text = text_of(data);
    std::vector<Member> members;
    members.push_back(encrypted("shrunk", text, kPw, 1, shrink_test::shrink(data)));
    // The four reduction factors are methods 2 to 5, hence 1 + factor: factor 1 gives method 2 and
    // factor 4 gives method 5.
    for (int factor = 1; factor <= 4; ++factor)
        members.push_back(encrypted("reduced" + std::to_string(factor), text, kPw, std::uint16_t(1 + factor),
                                    reduce_test::reduce(data, {.factor = factor})));
    for (implode_test::Variant v : {implode_test::Variant{false, false}, implode_test::Variant{true, true}}) {
        Member m = encrypted(std::string("imploded") + (v.eight_k ? "8k" : "4k"), text, kPw, 6,
                             implode_test::implode(data, v));
        // The variant's flags are added with OR because encrypted() has already set bit 0. A plain
        // assignment would clear it, and the engine would take the ciphertext for compressed data.
        m.flags = std::uint16_t(m.flags | v.flags());
        members.push_back(m);
    }
    // With a data descriptor the check byte is the time's: the CRC is not known when the
    // header is written.
    members.push_back(encrypted("described", text, kPw, 1, shrink_test::shrink(data), true));
    ScratchDir dir;
    RunRequest r;
    r.password_answers = {kPw};
    EXPECT_EQ(run_members(members, r, dir), 0) << status();
    for (const Member& m : members) EXPECT_EQ(extest::contents(dir / m.name), text) << m.name;
    // The eight members (one shrunk, four reduced, two imploded and one with a descriptor) share
    // one prompt, so the held password must survive a change of method and of check byte rule.
    EXPECT_EQ(recording::state().password_prompts.size(), 1u);
}

TEST(EncryptedExtraction, AMixedArchiveAsksOnceAndExtractsEveryMember) {
    // A plain member comes first and another stands between the two encrypted ones: the first must
    // not cause a prompt, and the second must not make the engine forget the password.
    std::vector<Member> members = {stored("plain1.txt", "plain one"), encrypted("secret1.txt", "hidden one", kPw),
                                   stored("plain2.txt", "plain two"), encrypted("secret2.txt", "hidden two", kPw)};
    ScratchDir dir;
    RunRequest r;
    r.password_answers = {kPw};
    EXPECT_EQ(run_members(members, r, dir), 0) << status();
    // Comparing the whole list proves three things at once: no prompt for a plain member, none for
    // secret2.txt, and no repeat for secret1.txt.
    EXPECT_EQ(prompts(), (std::vector<std::string>{"secret1.txt"}));
    for (const Member& m : members) EXPECT_EQ(extest::contents(dir / m.name), m.data) << m.name;
    // The password never reaches the status text.
    EXPECT_EQ(status().find(kPw), std::string::npos);
}

TEST(EncryptedExtraction, WrongPasswordsSkipAndCancel) {
    using recording::kPasswordCancel;
    using recording::kPasswordSkip;
    // The answers are used up in the order of the prompts. The files are listed in name order, not
    // archive order, and each message need only occur somewhere in the status text.
    struct Row {
        const char* why;
        std::vector<std::string> answers;
        int result;
        std::vector<std::string> prompts;
        std::vector<std::string> files;
        std::vector<std::string> messages;
    };
    // one.txt and two.txt under "first", three.txt under "second", then a plain member.
    const std::vector<Member> members = {encrypted("one.txt", "first file", "first"),
                                         encrypted("two.txt", "second file", "first"),
                                         encrypted("three.txt", "third file", "second"), stored("four.txt", "plain")};
    // In the second row "wrong" fails on one.txt and Skip drops that member. The prompt for
    // two.txt then comes without "again", so the failed password was not kept. "first" opens
    // two.txt and is held, which is why three.txt starts with "again". One wrong password in 256
    // passes a check byte by chance, so changing a password or a member's text here can upset
    // these sequences.
    const Row rows[] = {
        {"each password asked for when the one held does not fit", {"first", "second"}, 0,
         {"one.txt", "three.txt again"}, {"four.txt", "one.txt", "three.txt", "two.txt"}, {}},
        {"a wrong password is asked again; Skip skips only that member", {"wrong", kPasswordSkip, "first", kPasswordSkip}, 1,
         {"one.txt", "one.txt again", "two.txt", "three.txt again"}, {"four.txt", "two.txt"},
         {" skipping: " + pad22("one.txt") + "  incorrect password\n",
          " skipping: " + pad22("three.txt") + "  incorrect password\n"}},
        {"no password at all: every encrypted member skipped", {}, 1,
         {"one.txt", "two.txt", "three.txt"}, {"four.txt"},
         {" skipping: " + pad22("one.txt") + "  encrypted, no password given\n"}},
        {"Cancel ends the run: nothing after it is processed", {"first", kPasswordCancel}, 1,
         {"one.txt", "three.txt again"}, {"one.txt", "two.txt"},
         {" skipping: " + pad22("three.txt") + "  password not given, run cancelled\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ScratchDir dir;
        RunRequest r;
        r.password_answers = row.answers;
        EXPECT_EQ(run_members(members, r, dir), row.result) << status();
        EXPECT_EQ(prompts(), row.prompts);
        // The exact list of files also catches an empty or partly written file left by a skipped
        // member.
        EXPECT_EQ(extest::tree(dir.path()), row.files) << "a member not decrypted leaves no file";
        for (const std::string& m : row.messages) EXPECT_NE(status().find(m), std::string::npos) << status();
        // None of the member names or engine messages may contain these three words, or this check
        // would fail without any password having leaked; a member called first.txt would do that.
        for (const char* pw : {"first", "second", "wrong"}) EXPECT_EQ(status().find(pw), std::string::npos);
    }
}

TEST(EncryptedExtraction, DamagedAesMembersFailAuthentication) {
    struct Row {
        const char* archive;
        const char* why;
    };
    const Row rows[] = {
        {"7zz-aes128-store.zip", "AE-2 records no CRC: the code alone finds the damage"},
        {"bsdtar-aes256-store.zip", "AE-1: the code speaks before the CRC"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        auto bytes = ziptest::read_file(peer::fixture_dir() + row.archive);
        ASSERT_TRUE(bytes);
        // A byte inside noise.bin's encrypted data (2600 bytes after a local header whose name
        // and extra field take less than 100).
        std::string damaged = *bytes;
        // The first match is the name in the local header, as the central directory comes later.
        // With under 100 bytes of name and extra field, 600 bytes on is at least 500 bytes into
        // the data: past the salt and password verifier in front, and well before the
        // authentication code at the end. The password is therefore still accepted.
        std::size_t at = damaged.find("noise.bin") + 600;
        // Flipping one bit is sure to change the byte, whatever it holds; writing a fixed value
        // could leave it as it was.
        damaged[at] = char(damaged[at] ^ 0x20);
        ScratchDir dir, out;
        RunRequest r;
        r.mode = Mode::test;
        r.password_answers = {kPw};
        EXPECT_EQ(extest::run_on_bytes(damaged, r, dir, out.path()), 1) << status();
        EXPECT_NE(status().find("  Testing: " + pad22("noise.bin") + "  failed authentication: damaged or altered data\n"),
                  std::string::npos)
            << status();
        // The other member still tests OK, so the failure stays with the damaged member and does
        // not end the run.
        EXPECT_NE(status().find("  Testing: " + pad22("text.txt") + "  OK\n"), std::string::npos) << status();
    }
}

TEST(EncryptedExtraction, DamagedLayoutsAreReportedNotDecoded) {
    Member too_short = stored("short.bin", "data");
    too_short.flags = 1;  // 4 bytes cannot hold the 12-byte header
    Member aes_without_block = stored("aes.bin", std::string(40, 'x'));
    aes_without_block.flags = 1;
    // Method 99 only says that AES is used; the real method and key strength belong in an extra
    // field. Without that field there is nothing to decrypt by, so the member is expected to be
    // skipped under its method number.
    aes_without_block.method = 99;
    struct Row {
        Member m;
        int result;
        std::string message;
    };
    // The results differ on purpose: data too short for their header count as an archive error, 2,
    // while a member that is merely skipped gives 1.
    const Row rows[] = {
        {too_short, 2, "short.bin:  encrypted data too short\n"},
        {aes_without_block, 1, " skipping: " + pad22("aes.bin") + "  compression method 99 (AES encryption)\n"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        RunRequest r;
        r.password_answers = {kPw};
        // A good member follows the bad one, so the file check below shows both that the run went
        // on and that the bad member left no file.
        EXPECT_EQ(run_members({row.m, stored("after.txt", "after")}, r, dir), row.result) << status();
        EXPECT_NE(status().find(row.message), std::string::npos) << status();
        EXPECT_EQ(extest::tree(dir.path()), (std::vector<std::string>{"after.txt"}));
    }
}

}  // namespace
