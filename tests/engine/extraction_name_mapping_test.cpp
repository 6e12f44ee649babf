// Output name mapping: the character rules, directory creation and every failure message, and
// containment: whatever the stored name, nothing lands outside the extraction folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/name_mapping.h"
#include "platform/files.h"
#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/recording_host.h"

namespace {

using extest::ScratchDir;
namespace fs = std::filesystem;

struct Mapped {
    int result;
    std::string path;    // member_name afterwards
    std::string status;  // what was written
};

// Maps `stored` with the working folder made current, as the driver sees it.
Mapped map_in(const fs::path& dir, const std::string& stored, bool recreate) {
    recording::reset();
    char name[260] = {};
    std::memcpy(name, stored.data(), std::min<std::size_t>(stored.size(), 259));
    fs::path before = fs::current_path();
    fs::current_path(dir);
    int r = engine::map_member_name(name, recreate);
    fs::current_path(before);
    return {r, name, recording::state().status};
}

struct MapCase {
    const char* stored;
    bool recreate;
    int result;
    const char* path;  // expected output path (when result 0)
    const char* why;
};

const MapCase kMapCases[] = {
    {"docs/read.me.txt", true, 0, "docs/read_me.txt", "every dot but a component's last becomes _"},
    {"docs/read.me.txt", false, 0, "read_me.txt", "without folders only the last component stays"},
    {"a:b", true, 0, "a_b", "colon becomes underscore"},
    {"x y", true, 0, "x y", "spaces are kept"},
    {"../up.txt", true, 0, "_./up.txt", ".. becomes _. below the current folder"},
    {"../up.txt", false, 0, "up.txt", "flat: the parent component is dropped"},
    {"file.txt;3", true, 0, "file.txt", "a VMS version and all after it are dropped"},
    {"[old]notes.txt", true, 0, "notes.txt", "brackets and what they hold are dropped"},
    {"a<b>c", true, 0, "ac", "angle brackets and what they hold are dropped"},
    {"a\x16;b", true, 0, "a;b", "Ctrl-V takes the next byte unchanged"},
    {"a\x16[b]", true, 0, "a[b]", "an escaped bracket opens no dropped part"},
    {"a\\b\\c.d.e", true, 0, "a/b/c_d.e", "backslash separates like slash"},
    {"v1.0/x.tar.gz", true, 0, "v1.0/x_tar.gz", "a folder's own last dot stays a dot"},
    {"/abs.txt", false, 0, "abs.txt", "flat: a leading separator is simply dropped"},
    {"caf\x82.txt", true, 0, "caf\x82.txt", "bytes 0x80-0xFE are kept"},
    {"a\x7f\xff\x01z", true, 0, "az", "DEL, 0xFF and control bytes are dropped"},
    {"name\\", true, 3, nullptr, "a name ending in a backslash has no last component"},
    {"\x01\x02\x03", false, 3, nullptr, "a name of control bytes only has no last component"},
    {"[all dropped]", false, 3, nullptr, "nothing left of the name"},
};

TEST(NameMapping, CharacterRules) {
    for (const MapCase& c : kMapCases) {
        ScratchDir dir;
        Mapped m = map_in(dir.path(), c.stored, c.recreate);
        EXPECT_EQ(m.result, c.result) << c.why << " [" << c.stored << "]";
        if (c.result == 0) {
            EXPECT_EQ(m.path, c.path) << c.why;
        } else {
            EXPECT_EQ(m.status, std::string("mapname:  conversion of [") + c.stored + "] failed\n")
                << c.why;
        }
    }
}

TEST(NameMapping, WindowsDeviceNamesAreNotOpenedAsDevices) {
#ifndef _WIN32
    GTEST_SKIP() << "device names mean nothing special here";
#else
    const MapCase cases[] = {
        {"nul", true, 0, "_nul", "the null device"},
        {"CON.txt", true, 0, "_CON.txt", "the console, with an extension"},
        {"logs/com1.log", true, 0, "logs/_com1.log", "a serial port inside a folder"},
        {"lpt9", false, 0, "_lpt9", "a printer port"},
        {"aux /x", true, 0, "_aux /x", "trailing spaces do not hide a device folder"},
        {"console.txt", true, 0, "console.txt", "longer names are ordinary"},
        {"com0", true, 0, "com0", "only ports 1 to 9"},
    };
    for (const MapCase& c : cases) {
        ScratchDir dir;
        Mapped m = map_in(dir.path(), c.stored, c.recreate);
        EXPECT_EQ(m.result, c.result) << c.why;
        EXPECT_EQ(m.path, c.path) << c.why;
    }
#endif
}

TEST(NameMapping, FoldersAreMadeOnlyWhenKept) {
    ScratchDir a, b;
    EXPECT_EQ(map_in(a.path(), "docs/sub/read.me.txt", true).result, 0);
    EXPECT_EQ(extest::tree(a.path()), (std::vector<std::string>{"docs/", "docs/sub/"}));
    EXPECT_EQ(recording::state().status, "") << "no message for a member that is not a folder";
    EXPECT_EQ(map_in(b.path(), "docs/sub/read.me.txt", false).result, 0);
    EXPECT_TRUE(extest::tree(b.path()).empty());
}

TEST(NameMapping, FolderEntry) {
    ScratchDir dir;
    Mapped first = map_in(dir.path(), "dir/", true);
    EXPECT_EQ(first.result, 2);
    EXPECT_EQ(first.status, "   Creating: dir/\n");
    EXPECT_TRUE(fs::is_directory(dir / "dir"));
    Mapped again = map_in(dir.path(), "dir/", true);
    EXPECT_EQ(again.result, 2);
    EXPECT_EQ(again.status, "") << "an existing folder is not announced";
    Mapped deeper = map_in(dir.path(), "dir/new.d/", true);
    EXPECT_EQ(deeper.status, "   Creating: dir/new.d/\n") << "the stored name is shown, not the mapped one";
    EXPECT_TRUE(fs::is_directory(dir / "dir/new.d"));
    Mapped flat = map_in(dir.path(), "other/", false);
    EXPECT_EQ(flat.result, 2);
    EXPECT_EQ(flat.status, "");
    EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST(NameMapping, FileInTheWayOfAFolder) {
    ScratchDir dir;
    ASSERT_TRUE(ziptest::write_file((dir / "dir").string(), "x"));
    Mapped m = map_in(dir.path(), "dir/file", true);
    EXPECT_EQ(m.result, 3);
    EXPECT_EQ(m.status,
              "mapname:  dir exists but is not a directory\n"
              "mapame:  unable to process [dir/file]\n");
}

TEST(NameMapping, FolderThatCannotBeMade) {
    ScratchDir dir;
    // Longer than any file system takes for one component.
    std::string stored = std::string(256, 'd') + "/f";
    Mapped m = map_in(dir.path(), stored, true);
    EXPECT_EQ(m.result, 3);
    EXPECT_EQ(m.status, std::string(256, 'd') + "mapame:  unable to process [" + stored + "]\n");
    // A leading separator gives an empty first folder, reported the same way.
    Mapped abs = map_in(dir.path(), "/etc/x", true);
    EXPECT_EQ(abs.result, 3);
    EXPECT_EQ(abs.status, "mapame:  unable to process [/etc/x]\n");
}

TEST(NameMapping, OutOfMemory) {
    ScratchDir dir;
    recording::reset();
    char name[260] = "a/b.txt";
    fs::path before = fs::current_path();
    fs::current_path(dir.path());
    platform::fault::fail_nth_allocation(1);
    int r = engine::map_member_name(name, true);
    platform::fault::clear();
    fs::current_path(before);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(recording::state().status, "mapname:  out of memory [a/b.txt]\n");
    EXPECT_TRUE(extest::tree(dir.path()).empty());
}

// ---- containment ---------------------------------------------------------------------------

struct Hostile {
    std::string stored;
    const char* why;
};

std::vector<Hostile> hostile_names(const fs::path& outside) {
    return {
        {"../../evil1.txt", "parent components"},
        {"..\\..\\evil2.txt", "parent components with backslashes"},
        {"x/../../../evil3.txt", "parent components after a folder"},
        {"/" + (outside / "evil4.txt").generic_string(), "an absolute path"},
        {"\\\\server\\share\\evil5.txt", "a network path"},
        {"C:\\evil6.txt", "a drive letter"},
        {"C:evil7.txt", "a drive-relative name"},
        {"\x16.\x16./\x16.\x16./evil8.txt", "escaped dots make .."},
        {".\x16./.\x16./evil9.txt", "a dot and an escaped dot make .."},
        {"\x16.\x16. /\x16.\x16. /evil10.txt", "escaped dots and a space (Windows drops the space)"},
        {"\x16/" + (outside / "evil11.txt").generic_string().substr(1), "an escaped leading slash"},
        {"a\x16/..\x16/..\x16/..\x16/evil12.txt", "escaped slashes around dots"},
        {"\x16\\\x16.\x16.\x16\\evil13.txt", "escaped backslashes"},
        {"C\x16:\\evil14.txt", "an escaped colon after a drive letter"},
        {"\x01..\x02/..\x1f/evil15.txt", "control bytes between dots"},
        {"\x16\x01\x16\n\x16\x7f" "evil16.txt", "escaped control bytes"},
        {"....//....//evil17.txt", "doubled separators and dot runs"},
    };
}

TEST(NameMapping, NothingLeavesTheExtractionFolder) {
    for (bool recreate : {true, false}) {
        ScratchDir root;
        fs::path workdir = root / "one/two/three";
        fs::create_directories(workdir);
        std::vector<ziptest::Member> members;
        for (const Hostile& h : hostile_names(root.path())) {
            ziptest::Member m;
            m.name = h.stored;
            m.data = "payload of " + std::string(h.why);
            members.push_back(m);
        }
        ScratchDir archive_dir;
        extest::RunRequest request;
        request.recreate_dirs = recreate;
        request.overwrite_all = true;
        extest::run_on_bytes(ziptest::build_zip(members), request, archive_dir, workdir);
        for (const std::string& entry : extest::tree(root.path())) {
            bool inside = entry.rfind("one/two/three/", 0) == 0 || entry == "one/" ||
                          entry == "one/two/" || entry == "one/two/three/";
            EXPECT_TRUE(inside) << entry << " written outside (recreate " << recreate << ")\n"
                                << recording::state().status;
        }
        // Each mapped path is also checked on its own, so that a name the run did not write
        // (a failed create, say) still shows.
        for (const Hostile& h : hostile_names(root.path())) {
            Mapped m = map_in(workdir, h.stored, recreate);
            if (m.result != 0) continue;
            EXPECT_NE(m.path.front(), '/') << h.why;
            EXPECT_EQ(m.path.find(':'), std::string::npos) << h.why;
            EXPECT_EQ(m.path.find('\\'), std::string::npos) << h.why;
            for (unsigned char ch : m.path) EXPECT_GE(ch, 0x20) << h.why;
            std::string component;
            for (char ch : m.path + "/") {
                if (ch != '/') { component += ch; continue; }
                EXPECT_NE(component, "..") << h.why << " -> " << m.path;
                bool dots_only = !component.empty() &&
                                 component.find_first_not_of(". ") == std::string::npos;
                EXPECT_FALSE(dots_only && component.find("..") != std::string::npos)
                    << h.why << " -> " << m.path;
                component.clear();
            }
            if (!recreate) {
                EXPECT_EQ(m.path.find('/'), std::string::npos) << h.why;
            }
        }
    }
}

}  // namespace
