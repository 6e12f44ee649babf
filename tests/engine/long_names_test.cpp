// Member names far longer than the 259 bytes of old: node_modules paths of a thousand bytes, a
// hundred Japanese letters in 300. They are listed, tested and extracted whole; only a name
// beyond the engine's bound is cut, between two characters when it is UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_record.h"
#include "platform/files.h"
#include "tests/engine/archive_builder.h"
#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/recording_host.h"

namespace {

using namespace extest::prelude;

constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::size_t kKept = engine::kMemberNameSize - 1;  // the longest name kept whole

// Hiragana from U+3042 on: three bytes of UTF-8 each.
std::string hiragana(std::size_t i) {
    const unsigned cp = 0x3042 + unsigned(i % 80);
    return {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
}

// A path of exactly `bytes` bytes ending in ".txt", in folders of about 100 bytes: a file system
// takes 255 bytes per component, so only the whole path is long.
std::string long_name(std::size_t bytes, bool japanese) {
    const std::size_t body = bytes - 4;
    std::string out;
    std::size_t in_component = 0;
    for (std::size_t i = 0; out.size() < body; ++i) {
        if (in_component >= 100 && out.size() + 1 < body) {
            out += '/';
            in_component = 0;
            continue;
        }
        std::string unit = japanese ? hiragana(i) : std::string(1, char('a' + i % 26));
        if (out.size() + unit.size() > body) unit = "_";
        out += unit;
        in_component += unit.size();
    }
    return out + ".txt";
}

struct Script {
    bool japanese;
    const char* what;
};
constexpr Script kScripts[] = {{false, "ASCII"}, {true, "UTF-8 Japanese"}};
// Around the old bound of 259 (cut at 259 bytes from 260 on), and today's long paths.
constexpr std::size_t kLengths[] = {258, 259, 260, 300, 1000};

std::vector<Member> long_named_members(bool japanese) {
    std::vector<Member> members;
    for (std::size_t n : kLengths) {
        Member m = stored(long_name(n, japanese), "data of " + std::to_string(n));
        if (japanese) m.flags = kUtf8Flag;
        members.push_back(m);
    }
    // After them, so that a name field read short or long would put this one wrong.
    members.push_back(stored("next.txt", "next"));
    return members;
}

TEST(LongNames, ListedTestedAndExtractedWhole) {
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.what);
        const std::vector<Member> members = long_named_members(script.japanese);
        ScratchDir dir;
        const std::string archive = (dir.path() / "long.zip").string();
        ASSERT_TRUE(ziptest::write_file(archive, ziptest::build_zip(members)));

        EXPECT_EQ(fixture::list_archive(archive), 0);
        EXPECT_EQ(recording::state().status, "") << "no warning";
        const auto& lines = recording::state().lines;
        ASSERT_EQ(lines.size(), members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Compared as truth values: a failure would print these names whole.
            EXPECT_TRUE(lines[i].stored_name == members[i].name) << members[i].name.size() << " bytes";
            EXPECT_TRUE(lines[i].line.substr(lines[i].name_offset) == members[i].name)
                << members[i].name.size() << " bytes";
        }

        RunRequest test;
        test.mode = Mode::test;
        EXPECT_EQ(run_members(members, test, dir), 0);
        std::string tested;
        for (const Member& m : members) tested += "  Testing: " + pad22(m.name) + "  OK\n";
        EXPECT_EQ(recording::state().status, tested);

        ScratchDir out;
        EXPECT_EQ(run_members(members, RunRequest{}, out), 0) << recording::state().status;
        for (const Member& m : members)
            EXPECT_EQ(extest::contents(out.path() / fs::u8path(m.name)), m.data) << m.name.size() << " bytes";
#ifndef _WIN32  // the C++ library's folder walk on Windows stops at MAX_PATH
        // Folders aside, nothing but the members' own files: no cut name beside them.
        std::size_t files = 0;
        for (const std::string& entry : extest::tree(out.path())) files += entry.back() != '/';
        EXPECT_EQ(files, members.size());
#endif
    }
}

TEST(LongNames, OnlyANameBeyondTheBoundIsCutAndBetweenCharacters) {
    const std::string a4090(4090, 'a'), a4094(4094, 'a');
    struct Case {
        std::string name;
        std::uint16_t flags;
        std::string kept;
        const char* why;
    };
    const Case cases[] = {
        {std::string(5000, 'n'), 0, std::string(kKept, 'n'), "ASCII: the first 4,095 bytes"},
        {a4094 + hiragana(0) + hiragana(1), kUtf8Flag, a4094,
         "flag bit 11: the letter the cut goes through is dropped whole"},
        {hiragana(0) + a4090 + hiragana(1) + hiragana(2), 0, hiragana(0) + a4090,
         "UTF-8 without the flag (a name that reads as UTF-8), the same"},
        {a4094 + "\xE9\x82\x82", 0, a4094 + "\xE9",
         "code page 437 (not UTF-8): every byte that fits, though one looks like a lead byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        fixture::Entry first{.name = c.name, .data = "x", .flags = c.flags, .extra = "ab", .comment = "c"};
        auto built = fixture::build({first, {.name = "next.txt", .data = "y"}});
        std::string path = fixture::write_temp("beyond.zip", built.bytes);
        EXPECT_EQ(fixture::list_archive(path), 1);
        EXPECT_TRUE(recording::state().status ==
                    "warning:  filename too long--truncating.\n[ " + c.kept + " ]\nc\n");
        ASSERT_EQ(recording::state().lines.size(), 2u);
        EXPECT_EQ(recording::state().lines[0].stored_name.size(), c.kept.size());
        EXPECT_TRUE(recording::state().lines[0].stored_name == c.kept);
        EXPECT_EQ(recording::state().lines[1].stored_name, "next.txt") << "the rest of the name skipped";
    }
}

TEST(LongNames, AUnicodePathBeyondTheBoundIsCutWithTheWarningToo) {
    std::string utf8 = std::string(4094, 'u') + hiragana(0) + "tail";
    const std::string stored_name = "plain";
    std::string block = "\x75\x70";
    block += char((5 + utf8.size()) & 0xFF);
    block += char((5 + utf8.size()) >> 8);
    block += '\x01';
    const std::uint32_t crc = fixture::crc_of(stored_name);
    for (int i = 0; i < 4; ++i) block += char((crc >> (8 * i)) & 0xFF);
    block += utf8;
    auto built = fixture::build({{.name = stored_name, .data = "x", .extra = block}, {.name = "next.txt", .data = "y"}});
    std::string path = fixture::write_temp("unicodepath.zip", built.bytes);
    EXPECT_EQ(fixture::list_archive(path), 1);
    const std::string kept(4094, 'u');  // the letter the cut went through goes whole
    EXPECT_TRUE(recording::state().status == "warning:  filename too long--truncating.\n[ " + kept + " ]\n");
    ASSERT_EQ(recording::state().lines.size(), 2u);
    EXPECT_TRUE(recording::state().lines[0].stored_name == kept);
    EXPECT_EQ(recording::state().lines[1].stored_name, "next.txt");
}

TEST(LongNames, OverwritePromptAndRenameCarryTheWholeName) {
    const std::string name = long_name(1000, true);
    const std::string renamed = long_name(900, true);
    std::vector<Member> members = {stored(name, "new")};
    members[0].flags = kUtf8Flag;
    ScratchDir out;
    ASSERT_EQ(run_members({stored(name, "old")}, RunRequest{}, out), 0);

    RunRequest ask;
    ask.replace_answers = {engine::kReplaceRename};
    ask.rename_names = {renamed};
    EXPECT_EQ(run_members(members, ask, out), 0) << recording::state().status;
    ASSERT_EQ(recording::state().replace_prompts.size(), 1u);
    EXPECT_EQ(recording::state().replace_prompts[0], name);
    EXPECT_EQ(extest::contents(out.path() / fs::u8path(name)), "old");
    EXPECT_EQ(extest::contents(out.path() / fs::u8path(renamed)), "new");

    // A rename onto a name that is there too is asked about again, by that whole name.
    ask.replace_answers = {engine::kReplaceRename, engine::kReplaceYes};
    ask.rename_names = {renamed};
    EXPECT_EQ(run_members(members, ask, out), 0) << recording::state().status;
    EXPECT_EQ(recording::state().replace_prompts, (std::vector<std::string>{name, renamed}));
}

TEST(LongNames, AnExistingFileBehindAPathLongerThanOneSystemCallTakesIsAskedAbout) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX's limit of one call; Wine hands Linux whole paths and cannot go past it";
#endif
    // Code page 437 block letters become three bytes each: 1,500 stored bytes are a path of
    // more than 4,096 bytes, which POSIX takes only folder by folder.
    std::string name;
    for (int i = 0; i < 18; ++i) name += std::string(80, '\xDB') + "/";
    name += "end.txt";
    ScratchDir out;
    ASSERT_EQ(run_members({stored(name, "old")}, RunRequest{}, out), 0) << recording::state().status;
    EXPECT_EQ(run_members({stored(name, "new")}, RunRequest{}, out), 0) << recording::state().status;
    EXPECT_EQ(recording::state().replace_prompts.size(), 1u) << "asked, not replaced unasked";
    // Read the way it was written, a folder at a time.
    std::string folder;
    for (int k = 0; k < 80; ++k) folder += "\xE2\x96\x88";  // U+2588
    const fs::path before = fs::current_path();
    fs::current_path(out.path());
    for (int i = 0; i < 18; ++i) fs::current_path(fs::u8path(folder));
    EXPECT_EQ(extest::contents("end.txt"), "old");
    fs::current_path(before);
}

TEST(LongNames, AComponentTheFileSystemRefusesCostsThatMemberOnly) {
    // 300 bytes in one component: more than any common file system takes (255).
    const std::string file = "d/" + std::string(296, 'f') + ".txt";
    const std::string folder = std::string(300, 'g') + "/in.txt";
    ScratchDir out;
    int r = run_members({stored(file, "1"), stored(folder, "2"), stored("ok.txt", "3")}, RunRequest{}, out);
    EXPECT_GE(r, 2);
    const std::string& status = recording::state().status;
    EXPECT_NE(status.find("\n" + file + ":  cannot create\n"), std::string::npos) << status;
    EXPECT_NE(status.find("mapame:  unable to process [" + folder + "]\n"), std::string::npos) << status;
    EXPECT_EQ(extest::contents(out / "ok.txt"), "3");
    EXPECT_EQ(extest::tree(out.path()), (std::vector<std::string>{"d/", "ok.txt"}));
}

}  // namespace

namespace {

TEST(LongNames, SetUpOfAWalkingRunTakesTheBatchWithTheOtherBuffers) {
    ScratchDir out;
    const std::string archive = (out.path() / "one.zip").string();
    ASSERT_TRUE(ziptest::write_file(archive, ziptest::build_zip({stored("a.txt", "a")})));
    // archive name, input, output, member name, then the batch.
    recording::reset();
    platform::fault::fail_nth_allocation(5);
    EXPECT_EQ(engine::run({.archive = archive.c_str(), .test = true}, recording::host()),
              engine::kResultNoMemory);
    platform::fault::clear();
    EXPECT_EQ(recording::state().no_memory_reports, 1);
    EXPECT_EQ(platform::memory_blocks_held(), 0);
}

}  // namespace
