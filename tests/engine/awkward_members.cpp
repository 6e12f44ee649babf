/*
 * Builds lists of ZIP members from seeded, repeatable content, so that a test run twice sees the
 * same bytes. A member starts as a stored one holding the plain data; deflating puts a method and
 * a compressed stream beside that data, and encrypting then replaces the stream with its sealed
 * form. The list builders afterwards overwrite single fields such as the CRC, recorded size or
 * header offset, which leaves the rest consistent and gives each odd entry one known defect. Order
 * within a list matters, because the reaching stream depends on its predecessor.
 */
#include "tests/engine/awkward_members.h"

#include "tests/engine/fixed_deflate.h"
#include "tests/support/traditional_encryptor.h"

namespace awkward {

std::string text(std::size_t n, unsigned seed) {
    static const char* const kWords[] = {"member", "window", "block", "table", "code", "length", "the",
                                         "archive", "of", "distance", "and", "entry", "\n"};
    std::string out;
    unsigned x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        out += kWords[(x >> 16) % 13];
        // About one separator in seven is a number instead of a space, which breaks up the
        // repeats.
        out += (x >> 8) % 7 == 0 ? std::to_string(x % 1000) : " ";
    }
    // The loop stops at or past n, so the last word may be cut to give exactly n bytes.
    out.resize(n);
    return out;
}
std::string noise(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    unsigned x = seed;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        // Takes high bits of the state, since the low bits of such a generator repeat after short
        // cycles.
        c = char(x >> 23);
    }
    return out;
}

Member stored(const std::string& name, const std::string& data) { return ziptest::stored(name, data); }
Member deflated(const std::string& name, const std::string& data) {
    Member m = stored(name, data);
    m.method = 8;
    m.compressed = test_deflate::fixed_deflate(data);
    return m;
}
Member reaching(const std::string& name) {
    Member m = stored(name, std::string(259, 'r'));
    m.method = 8;
    m.compressed = test_deflate::reaching_back();
    m.crc = 0;
    return m;
}
Member encrypted(Member m, const std::string& password) {
    // Encryption covers the bytes as they would lie in the archive, so compress first: a deflated
    // member has its stream sealed, a stored one its data.
    const std::string plain = m.compressed ? *m.compressed : m.data;
    m.flags |= 1;
    // An explicitly set CRC wins, even 0 as in reaching(), so the check byte made from its top
    // eight bits agrees with the recorded CRC.
    const std::uint32_t crc = m.crc ? *m.crc : ziptest::crc32_of(m.data);
    const auto sealed = test_support::traditional_encrypt(password, std::vector<std::uint8_t>(plain.begin(), plain.end()),
                                                          std::uint8_t(crc >> 24));
    m.compressed = std::string(sealed.begin(), sealed.end());
    return m;
}

std::vector<Member> damaged_members() {
    Member bad_crc = deflated("badcrc.txt", text(40000, 3));
    bad_crc.crc = 0x12345678;
    Member invalid = stored("invalid.dat", "whatever it was");
    invalid.method = 8;
    // The low three bits of 0x07 are all set: final block, type 3. The explicit length keeps the
    // zero bytes.
    invalid.compressed = std::string("\x07\x00\x00", 3);  // a block of the reserved type
    Member truncated = deflated("truncated.txt", text(100000, 4));
    truncated.compressed = truncated.compressed->substr(0, truncated.compressed->size() / 2);
    Member unknown = stored("method14.bin", "not decoded here");
    unknown.method = 14;
    Member bomb = deflated("bomb.txt", text(300000, 5));
    bomb.recorded_size = 1000;
    Member short_record = stored("short.txt", text(5000, 6));
    short_record.recorded_size = 9000;
    Member described = deflated("described.txt", text(70000, 7));
    described.data_descriptor = true;
    Member elsewhere = stored("elsewhere.txt", "lost");
    // Points into the record of a.txt, the first in the list, and not at the start of one.
    elsewhere.header_offset = 5;
    Member renamed = stored("central.txt", "named twice");
    renamed.local_name = "local.txt";
    return {stored("a.txt", "alpha"),  deflated("big.txt", text(1500000, 1)), bad_crc, invalid, truncated,
            unknown, bomb, short_record, stored("empty.txt", ""), described, elsewhere, renamed,
            deflated("noise.bin", noise(70000, 8)), stored("after.txt", "the end")};
}

std::vector<Member> many_members() {
    std::vector<Member> out;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "m" + std::to_string(i) + ".txt";
        // Most are small and decoded by the run itself; every tenth is large enough to run ahead.
        const std::string data = i % 10 == 4 ? noise(20000 + std::size_t(i) * 100, unsigned(i))
                                             : text(10 + std::size_t(i) * 397 % 9000, unsigned(i));
        Member m = i % 3 == 0 ? stored(name, data) : deflated(name, data);
        if (i % 20 == 7) m.crc = 1;
        out.push_back(m);
    }
    return out;
}

std::vector<Member> overlapping_members() {
    std::vector<Member> out = {deflated("shared.txt", text(50000, 9))};
    for (const char* name : {"again1.txt", "again2.txt"}) {
        // Same length and seed as shared.txt, so size and CRC still fit the record at offset 0.
        Member m = deflated(name, text(50000, 9));
        m.header_offset = 0;
        m.omit_local = true;
        out.push_back(m);
    }
    Member inside = stored("inside.txt", "x");
    // The header of shared.txt takes 30 bytes and its name 10, so offset 100 falls in its
    // compressed data.
    inside.header_offset = 100;
    inside.omit_local = true;
    out.push_back(inside);
    out.push_back(deflated("own.txt", text(30000, 10)));
    return out;
}

std::vector<Member> encrypted_after_plain() {
    return {deflated("one.txt", text(40000, 16)), deflated("two.txt", text(50000, 17)),
            encrypted(reaching("sealed.bin")), encrypted(deflated("sealed.txt", text(3000, 18))),
            deflated("last.txt", text(5000, 19))};
}

std::vector<Member> costliest_last(int batches) {
    std::vector<Member> out;
    for (int b = 0; b < batches; ++b) {
        // Small ones fill each batch to its 64 members; they are decoded by the run thread.
        const int small = batches > 1 ? 50 : 0;
        for (int i = 0; i < 14 + small; ++i) {
            const std::string name = "b" + std::to_string(b) + "_" + std::to_string(i) + ".txt";
            // i stays below 64, so seeds of different batches never coincide.
            const unsigned seed = unsigned(100 * b + i);
            if (i >= 14) {
                out.push_back(deflated(name, text(300 + std::size_t(i) * 7, seed)));
                continue;
            }
            // Sizes climb from 20000 bytes at i = 0 to 98000 at i = 13.
            Member m = deflated(name, text(20000 + std::size_t(i) * 6000, seed));
            if (i == 3) m.crc = 7;
            if (i == 6) m.compressed = m.compressed->substr(0, m.compressed->size() / 2);
            out.push_back(m);
            // Follows the intact 44000-byte text of i = 4, whose output is what the stream reaches
            // back into.
            if (i == 4) out.push_back(reaching("b" + std::to_string(b) + "_reaching.bin"));
            if (i == 8) out.push_back(stored("b" + std::to_string(b) + "_noise.bin", noise(60000, seed)));
            if (i == 10 && batches > 1) {
                // Skipped by the run (made for a later version of VMS), though large and plain.
                Member vms = deflated("b" + std::to_string(b) + "_vms.txt", text(30000, seed));
                vms.needed_host = 2;
                vms.needed_version = 50;
                out.push_back(vms);
            }
        }
    }
    return out;
}

}  // namespace awkward
