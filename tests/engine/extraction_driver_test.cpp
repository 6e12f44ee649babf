// The extraction driver: batches, the first-pass checks, local headers, the replace question and
// the VMS question, over archives built byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/recording_host.h"

namespace {

using namespace extest::prelude;

std::string tested(const std::string& name) { return "  Testing: " + pad22(name) + "  OK\n"; }
std::string extracted(const std::string& name) { return " Extracting: " + pad22(name) + " \n"; }

std::string status() { return recording::state().status; }

TEST(ExtractionDriver, ManyMembersGoInBatchesInDirectoryOrder) {
    std::vector<Member> members;
    std::string want;
    for (int i = 0; i < 150; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%03d.txt", i);
        members.push_back(stored(name, std::string(std::size_t(i), char('a' + i % 26))));
        want += tested(name);
    }
    ScratchDir dir;
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(run_members(members, test, dir), 0);
    EXPECT_EQ(status(), want);
    EXPECT_EQ(recording::state().play_count, 150);

    // Extraction writes every one of them; a member of the third batch numbers itself by its
    // place in the run.
    members[130].header_offset = 0x7FFFFF00u;
    EXPECT_EQ(run_members(members, RunRequest{}, dir), 3);
    EXPECT_NE(status().find("file #130:  bad zipfile offset (lseek)\n"), std::string::npos) << status();
    EXPECT_EQ(extest::contents(dir / "m149.txt"), std::string(149, char('a' + 149 % 26)));
    EXPECT_EQ(extest::contents(dir / "m000.txt"), "");
    EXPECT_EQ(extest::tree(dir.path()).size(), 149u);
}

TEST(ExtractionDriver, AHostThatAsksToStopEndsTheRunBeforeTheNextMember) {
    std::vector<Member> members;
    std::string want_first;
    for (int i = 0; i < 70; ++i) {  // past the first batch of 64
        char name[16];
        std::snprintf(name, sizeof name, "m%03d.txt", i);
        members.push_back(stored(name, std::string(100, 'x')));
        if (i < 66) want_first += tested(name);
    }
    ScratchDir dir;
    RunRequest test;
    test.mode = Mode::test;
    test.stop_after_members = 66;
    EXPECT_EQ(run_members(members, test, dir), 0);
    EXPECT_EQ(status(), want_first) << "the member under way is finished, no other begins";
    EXPECT_EQ(recording::state().play_count, 66);
    EXPECT_EQ(recording::state().decoded_byte_count, 66u * 100u);

    RunRequest extract;
    extract.stop_after_members = 1;
    EXPECT_EQ(run_members(members, extract, dir), 0);
    EXPECT_EQ(extest::tree(dir.path()), std::vector<std::string>{"m000.txt"});
}

TEST(ExtractionDriver, WrongCentralSignatureStopsCollectingButKeepsTheBatch) {
    std::vector<Member> members;
    for (int i = 0; i < 75; ++i) members.push_back(stored("f" + std::to_string(i), "x"));
    ziptest::Options options;
    options.bad_central_signature_at = 69;
    ScratchDir dir;
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(run_members(members, test, dir, options), 3);
    const std::string& s = status();
    EXPECT_NE(s.find("error:  expected central file header signature not found (file #5).\n"
                     "  (please check that you have transferred or created the zipfile in the\n"),
              std::string::npos)
        << s;
    int ok_lines = 0;
    for (std::size_t at = 0; (at = s.find(" OK\n", at)) != std::string::npos; ++at) ++ok_lines;
    EXPECT_EQ(ok_lines, 69);
    EXPECT_NE(s.find(tested("f68")), std::string::npos);
}

struct SkipCase {
    const char* why;
    Member member;
    std::string message;
};

std::vector<SkipCase> skip_cases() {
    std::vector<SkipCase> cases;
    // A version above what we do matters only with a feature we do not know (here the masked
    // central directory of version 6.2); see MembersAskingForALaterVersion.
    Member m = stored("newer.txt", "data");
    m.needed_version = 62;
    m.flags = 0x2000;
    cases.push_back({"needed version 6.2 for a masked directory", m,
                     " skipping: newer.txt               need PK compat. v6.2 (can do v4.5)\n"});
    m = stored("vms.txt", "data");
    m.needed_host = 2;
    m.needed_version = 50;
    cases.push_back({"VMS version 5.0", m,
                     " skipping: vms.txt                 need VMS compat. v5.0 (can do v4.2)\n"});
    // Each method we do not decode is named in words a user knows.
    const struct {
        std::uint16_t method;
        const char* words;
    } methods[] = {{7, " (Tokenize)"}, {12, " (BZip2)"}, {14, " (LZMA)"}, {93, " (Zstandard)"},
                   {95, " (XZ)"}, {98, " (PPMd)"}, {99, " (AES encryption)"}, {200, ""}};
    for (const auto& named : methods) {
        m = stored("packed.txt", "data");
        m.method = named.method;
        m.needed_version = 63;
        cases.push_back({"method", m,
                         " skipping: packed.txt              compression method " +
                             std::to_string(named.method) + named.words + "\n"});
    }
    // An encrypted member is no longer dropped here: it is asked a password for when it comes to
    // be decoded (tests/crypto/encrypted_extraction_test.cpp).
    m = stored("secret.txt", "data");
    m.flags = 0x41;
    m.needed_version = 50;
    cases.push_back({"strong encryption", m, " skipping: secret.txt              strong encryption (not supported)\n"});
    m = stored("patch.txt", "data");
    m.flags = 0x20;
    m.needed_version = 27;
    cases.push_back({"patched data", m, " skipping: patch.txt               compressed patched data (not supported)\n"});
    // Several faults at once: the checks run in order and the first one decides the message.
    m = stored("all.txt", "data");
    m.needed_version = 62;
    m.method = 12;
    m.flags = 0x2001;
    cases.push_back({"method before version and encryption", m,
                     " skipping: all.txt                 compression method 12 (BZip2)\n"});
    m.method = 0;
    cases.push_back({"version before encryption", m,
                     " skipping: all.txt                 need PK compat. v6.2 (can do v4.5)\n"});
    return cases;
}

TEST(ExtractionDriver, MembersThatCannotBeDecodedAreSkipped) {
    for (const SkipCase& c : skip_cases()) {
        ScratchDir dir;
        std::vector<Member> members = {stored("before.txt", "1"), c.member, stored("after.txt", "2")};
        EXPECT_EQ(run_members(members, RunRequest{}, dir), 1) << c.why;
        EXPECT_EQ(status(), c.message + extracted("before.txt") + extracted("after.txt")) << c.why;
        EXPECT_EQ(extest::tree(dir.path()), (std::vector<std::string>{"after.txt", "before.txt"})) << c.why;
    }
}

// Writers ask for a later version for features a member need not use: Zip64 records (4.5), or
// just their own version. A member whose method and flags we know is decoded all the same.
TEST(ExtractionDriver, MembersAskingForALaterVersion) {
    ScratchDir dir;
    std::vector<Member> members;
    for (std::uint8_t version : {25, 45, 63}) {
        Member m = stored("v" + std::to_string(version) + ".txt", "version " + std::to_string(version));
        m.needed_version = version;
        members.push_back(m);
    }
    EXPECT_EQ(run_members(members, RunRequest{}, dir), 0) << status();
    EXPECT_EQ(extest::tree(dir.path()), (std::vector<std::string>{"v25.txt", "v45.txt", "v63.txt"}));
    EXPECT_EQ(extest::contents(dir / "v63.txt"), "version 63");
}

TEST(ExtractionDriver, VmsQuestion) {
    Member vms = stored("vms.txt", "from VMS");
    vms.needed_host = 2;
    const std::string question = "\nvms.txt:  stored in VMS format.  Extract anyway? (y/n) ";
    {
        // Test runs never ask.
        ScratchDir dir;
        RunRequest test;
        test.mode = Mode::test;
        EXPECT_EQ(run_members({vms}, test, dir), 0);
        EXPECT_EQ(recording::state().vms_questions, 0);
        EXPECT_EQ(status(), tested("vms.txt"));
    }
    struct Row {
        std::vector<std::string> answers;
        bool extracted;
        const char* why;
    };
    {
        // Up to v4.2 a VMS member is asked about, not measured against the PK version 2.0.
        Member v42 = vms;
        v42.needed_version = 42;
        ScratchDir dir;
        RunRequest request;
        request.vms_answers = {"y"};
        EXPECT_EQ(run_members({v42}, request, dir), 0) << status();
        EXPECT_EQ(recording::state().vms_questions, 1);
        EXPECT_TRUE(fs::exists(dir / "vms.txt"));
    }
    const Row rows[] = {
        {{"y"}, true, "y extracts"},
        {{"Yes please"}, true, "only the first character counts"},
        {{}, true, "no line: the earlier answer stands"},
        {{"n"}, false, "n drops"},
        {{}, false, "no line: the earlier answer stands again"},
        {{"Y"}, true, "capital Y"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        RunRequest request;
        request.vms_answers = row.answers;
        int result = run_members({vms}, request, dir);
        EXPECT_EQ(recording::state().vms_questions, 1) << row.why;
        EXPECT_EQ(status().substr(0, question.size()), question) << row.why;
        EXPECT_EQ(fs::exists(dir / "vms.txt"), row.extracted) << row.why;
        EXPECT_EQ(result, row.extracted ? 0 : 1) << row.why;
    }
}

TEST(ExtractionDriver, BrokenLocalHeaderCostsOnlyItsMember) {
    // The archive comment carries a local signature and 5 bytes: a header cut short at the end.
    std::string tail = std::string("PK\x03\x04", 4) + "12345";
    std::vector<Member> members = {stored("a.txt", "A"), stored("b.txt", "B"), stored("c.txt", "C"),
                                   stored("d.txt", "D")};
    ziptest::Options options;
    options.comment = tail;
    std::uint32_t tail_offset =
        std::uint32_t(ziptest::build_zip(members, options).size() - tail.size());
    struct Row {
        std::uint32_t offset;
        int result;
        std::string message;
    };
    const Row rows[] = {
        {0x7FFFFF00u, 3, "file #1:  bad zipfile offset (lseek)\n"},
        {1, 3, "file #1:  bad zipfile offset (can't find local header sig)\n"},
        {tail_offset, 51, "\nfile #1:  bad local header\n"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        members[1].header_offset = row.offset;
        EXPECT_EQ(run_members(members, RunRequest{}, dir, options), row.result) << row.message;
        EXPECT_EQ(status(), extracted("a.txt") + row.message + extracted("c.txt") + extracted("d.txt"));
        EXPECT_EQ(extest::tree(dir.path()), (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
    }
}

const std::string kHint =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode and that you have compiled Vespunar properly)\n";

// Offset of the nth (from 0) record with the given signature.
std::size_t nth_record(const std::string& bytes, const char* signature, int n) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i, ++at) at = bytes.find(std::string(signature, 4), at);
    return at - 1;
}

TEST(ExtractionDriver, FieldsRunningPastTheEnd) {
    // The middle member's name, extra field or comment claims more bytes than the file holds.
    // In the directory that stops collecting (the members already kept are still extracted);
    // in a local header it costs that member only.
    const std::string end_warning =
        "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n" + kHint;
    struct Row {
        const char* signature;
        std::size_t length_field;  // offset of the length inside the record
        std::uint16_t length;
        std::string message;       // the failure's message, as it must appear
        std::vector<std::string> files;
        std::string status;        // the whole status, when it can be told (else the message)
    };
    const Row rows[] = {
        {"PK\x01\x02", 32, 0xFFFF, "\nb.txt:  bad file comment length\n", {"a.txt"},
         "\nb.txt:  bad file comment length\n" + extracted("a.txt") + end_warning},
        {"PK\x01\x02", 30, 0xFFFF, "b.txt:  bad extra field length (central)\n", {"a.txt"},
         "b.txt:  bad extra field length (central)\n" + extracted("a.txt") + end_warning},
        {"PK\x03\x04", 28, 0xFFFF, "b.txt:  bad extra field length (local)\n", {"a.txt", "c.txt"},
         extracted("a.txt") + "b.txt:  bad extra field length (local)\n" + extracted("c.txt")},
        {"PK\x03\x04", 26, 250, "  bad filename length (local)\n", {"a.txt", "c.txt"}, ""},
    };
    for (const Row& row : rows) {
        std::string bytes = ziptest::build_zip({stored("a.txt", "A"), stored("b.txt", "B"), stored("c.txt", "C")});
        std::size_t at = nth_record(bytes, row.signature, 1) + row.length_field;
        bytes[at] = char(row.length & 0xFF);
        bytes[at + 1] = char(row.length >> 8);
        ScratchDir dir, archive_dir;
        EXPECT_EQ(extest::run_on_bytes(bytes, RunRequest{}, archive_dir, dir.path()), 51) << row.message;
        if (!row.status.empty()) EXPECT_EQ(status(), row.status);
        else EXPECT_NE(status().find(row.message), std::string::npos) << status();
        EXPECT_EQ(extest::tree(dir.path()), row.files) << row.message;
    }
}

TEST(ExtractionDriver, DataDescriptorTakesCrcAndSizeFromTheDirectory) {
    Member m = stored("described.txt", std::string(3000, 'q') + "end");
    m.data_descriptor = true;
    ScratchDir dir;
    EXPECT_EQ(run_members({m, stored("next.txt", "n")}, RunRequest{}, dir), 0) << status();
    EXPECT_EQ(extest::contents(dir / "described.txt"), m.data);
    EXPECT_EQ(extest::contents(dir / "next.txt"), "n");
}

// The name listed and selected is the name written; a local header that names the member
// otherwise is a warning.
TEST(ExtractionDriver, CentralNameSelectsAndIsWritten) {
    Member m = stored("central.txt", "body");
    m.local_name = "local.txt";
    for (const char* pattern : {"central.txt", "local.txt"}) {
        ScratchDir dir;
        RunRequest request;
        request.names = {pattern};
        bool selected = std::string(pattern) == "central.txt";
        EXPECT_EQ(run_members({m}, request, dir), selected ? 1 : 0);
        EXPECT_EQ(extest::tree(dir.path()),
                  selected ? std::vector<std::string>{"central.txt"} : std::vector<std::string>{})
            << pattern;
        if (selected) {
            EXPECT_EQ(status(), "central.txt:  local header name differs (local.txt)\n Extracting: " +
                                    pad22("central.txt") + " \n");
        }
    }
}

TEST(ExtractionDriver, NamesAboveAsciiSelectByStoredOrShownForm) {
    Member legacy = stored("caf\x82.txt", "437");  // e with acute accent in code page 437
    Member modern = stored("na\xc3\xafve.txt", "utf8");  // i with diaeresis, UTF-8, flag bit 11
    modern.flags = 0x800;
    struct Row {
        std::vector<std::string> names;
        std::vector<std::string> files;
        const char* why;
    };
    const Row rows[] = {
        {{}, {"caf\xc3\xa9.txt", "na\xc3\xafve.txt"}, "all: 437 names are created as UTF-8"},
        {{"caf\xc3\xa9.txt"}, {"caf\xc3\xa9.txt"}, "the shown form of a 437 name"},
        {{"caf\x82.txt"}, {"caf\xc3\xa9.txt"}, "the stored bytes of a 437 name"},
        {{"na\xc3\xafve.txt"}, {"na\xc3\xafve.txt"}, "a UTF-8 name as it is"},
        {{"*\xc3\xa9*"}, {"caf\xc3\xa9.txt"}, "a pattern over the shown form"},
        {{"na\x8bve.txt"}, {}, "a UTF-8 name is not read as 437"},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        RunRequest request;
        request.names = row.names;
        EXPECT_EQ(run_members({legacy, modern}, request, dir), 0) << row.why << status();
        EXPECT_EQ(extest::tree(dir.path()), row.files) << row.why;
    }
}

struct ReplaceCase {
    const char* why;
    bool overwrite_all;
    std::vector<int> answers;
    std::vector<std::string> renames;
    std::vector<std::string> prompts;  // member_name as each prompt saw it
    std::vector<std::string> after;    // a.txt, b.txt, c.txt afterwards
    std::string renamed;               // contents of renamed.txt ("<missing>" when none)
};

const ReplaceCase kReplaceCases[] = {
    {"no answers: No for each", false, {}, {}, {"a.txt", "b.txt", "c.txt"}, {"old", "old", "old"}, "<missing>"},
    {"Yes replaces one", false, {102, 100, 100}, {}, {"a.txt", "b.txt", "c.txt"}, {"new a", "old", "old"}, "<missing>"},
    {"All replaces the rest unasked", false, {100, 103}, {}, {"a.txt", "b.txt"}, {"old", "new b", "new c"}, "<missing>"},
    {"None skips the rest unasked", false, {102, 104}, {}, {"a.txt", "b.txt"}, {"new a", "old", "old"}, "<missing>"},
    {"an unknown answer replaces", false, {2, 100, 100}, {}, {"a.txt", "b.txt", "c.txt"}, {"new a", "old", "old"}, "<missing>"},
    {"Rename to an existing name asks again", false, {105, 105, 100, 100}, {"b.txt", "renamed.txt"},
     {"a.txt", "b.txt", "b.txt", "c.txt"}, {"old", "old", "old"}, "new a"},
    {"overwrite_all never asks", true, {}, {}, {}, {"new a", "new b", "new c"}, "<missing>"},
};

TEST(ExtractionDriver, ReplaceQuestion) {
    for (const ReplaceCase& c : kReplaceCases) {
        ScratchDir dir;
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) ziptest::write_file((dir / n).string(), "old");
        RunRequest request;
        request.overwrite_all = c.overwrite_all;
        request.replace_answers = c.answers;
        request.rename_names = c.renames;
        EXPECT_EQ(run_members({stored("a.txt", "new a"), stored("b.txt", "new b"), stored("c.txt", "new c")}, request, dir), 0)
            << c.why;
        EXPECT_EQ(recording::state().replace_prompts, c.prompts) << c.why;
        std::vector<std::string> after = {extest::contents(dir / "a.txt"), extest::contents(dir / "b.txt"),
                                          extest::contents(dir / "c.txt")};
        EXPECT_EQ(after, c.after) << c.why;
        EXPECT_EQ(extest::contents(dir / "renamed.txt"), c.renamed) << c.why;
    }
}

TEST(ExtractionDriver, TestAndDisplayRunsNeitherAskNorMakeFolders) {
    std::vector<Member> members = {stored("dir/", ""), stored("dir/x.txt", "x"), stored("there.txt", "new")};
    for (Mode mode : {Mode::test, Mode::display}) {
        ScratchDir dir;
        ziptest::write_file((dir / "there.txt").string(), "old");
        RunRequest request;
        request.mode = mode;
        EXPECT_EQ(run_members(members, request, dir), 0) << status();
        EXPECT_TRUE(recording::state().replace_prompts.empty());
        EXPECT_EQ(extest::tree(dir.path()), std::vector<std::string>{"there.txt"});
        EXPECT_EQ(extest::contents(dir / "there.txt"), "old");
    }
}

TEST(ExtractionDriver, AttributesComeFromDosAndOs2MembersOnly) {
    struct Row {
        std::uint8_t made_by_host;
        std::uint32_t external_attributes;
        bool read_only;
        const char* why;
    };
    const Row rows[] = {
        {0, 0x21, true, "MS-DOS: the low word is the attribute word"},
        {6, 0x01, true, "OS/2 HPFS likewise"},
        {3, 0x81A40001u, false, "Unix: the archive bit only, whatever the low word says"},
        {0, 0x20, false, "MS-DOS archive bit"},
    };
    for (const Row& row : rows) {
        Member m = stored("attr.txt", "a");
        m.made_by_host = row.made_by_host;
        m.external_attributes = row.external_attributes;
        ScratchDir dir;
        EXPECT_EQ(run_members({m}, RunRequest{}, dir), 0) << row.why;
        fs::perms p = fs::status(dir / "attr.txt").permissions();
        bool writable = (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
                        fs::perms::none;
        EXPECT_EQ(!writable, row.read_only) << row.why;
    }
}

TEST(ExtractionDriver, MissingEndSignatureAfterTheDirectoryWarns) {
    // An archive whose recorded member count is one short: the driver meets the last central
    // header where it expects the end record.
    std::vector<Member> members = {stored("a", "1"), stored("b", "2")};
    std::string bytes = ziptest::build_zip(members);
    std::size_t end = bytes.size() - 22;
    bytes[end + 8] = 1;   // entries on this disk
    bytes[end + 10] = 1;  // total entries
    ScratchDir dir, archive_dir;
    RunRequest test;
    test.mode = Mode::test;
    EXPECT_EQ(extest::run_on_bytes(bytes, test, archive_dir, dir.path()), 1);
    EXPECT_EQ(status(), tested("a") +
                            "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n"
                            "  (please check that you have transferred or created the zipfile in the\n"
                            "  appropriate BINARY mode and that you have compiled Vespunar properly)\n");
}

}  // namespace
