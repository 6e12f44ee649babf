// Output name mapping: the character rules of the DOS form and of the target forms (Windows and
// POSIX rules, both tried on every system, since they only compute names), directory creation
// and every failure message, and containment: whatever the stored name and the form, nothing
// lands outside the extraction folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/name_mapping.h"
#include "platform/files.h"
#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/support/recording_host.h"

namespace {

using engine::NameForm;
using engine::NameRules;
using extest::ScratchDir;
namespace fs = std::filesystem;

// Each constant leaves the second member of `NameRules` at its default. The rows for names made on
// VMS set it to true instead, and with it "file.txt;3" maps to "file.txt", where the plain POSIX
// form keeps the whole name.
constexpr NameRules kDos{NameForm::dos};
constexpr NameRules kPosix{NameForm::posix};
constexpr NameRules kWindows{NameForm::windows};

// Used in traces, so that a failure inside a loop over forms tells which form it was. The return
// after the switch covers a value that is none of the three.
const char* form_name(NameForm form) {
    switch (form) {
    case NameForm::dos: return "dos";
    case NameForm::windows: return "windows";
    case NameForm::posix: return "posix";
    }
    return "?";
}

// One mapping as the checks see it. In these tests 0 means that `path` can be used for a file, 2
// that the member was a folder entry, and 3 that the name was refused and `status` holds the
// reason.
struct Mapped {
    int result;
    std::string path;    // member_name afterwards
    std::string status;  // what was written
};

// Maps `stored` with the working folder made current, as the driver sees it.
Mapped map_in(const fs::path& dir, const std::string& stored, bool recreate, const NameRules& rules) {
    // Clears earlier messages, so `status` belongs to this call alone. The record is not cleared
    // afterwards, which lets a caller go on reading recording::state() until the next mapping.
    recording::reset();
    char name[260] = {};
    // The buffer starts zeroed and takes at most 259 bytes, so there is always a terminator.
    // Longer names are cut without notice; the longest one mapped here, 256 letters plus "/f", has
    // 258 bytes and fits.
    std::memcpy(name, stored.data(), std::min<std::size_t>(stored.size(), 259));
    // The mapper makes folders relative to the current folder, which belongs to the whole process.
    // It is put back before the caller's ScratchDir goes away, since Windows does not remove a
    // folder that is current.
    fs::path before = fs::current_path();
    fs::current_path(dir);
    // The mapped name replaces the stored one in `name`, so the same buffer is both input and
    // output.
    int r = engine::map_member_name(recording::host(), name, false, recreate, rules);
    fs::current_path(before);
    return {r, name, recording::state().status};
}

// Rows that expect a failure carry a null `path`. The tests must look at `result` before they
// compare the path, because a string cannot be compared with a null pointer.
struct MapCase {
    const char* stored;
    bool recreate;
    int result;
    const char* path;  // expected output path (when result 0)
    const char* why;
};

// For "docs/read.me.txt" the last component has two dots: the first becomes _ and the last stays,
// giving "read_me.txt". The same name appears with and without folders to show that the component
// is treated alike and that just the folder part differs.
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

// Each row gets a scratch folder of its own, because mapping with folders kept really creates
// them: "a\b\c.d.e" leaves a/b behind, which could otherwise affect a later row.
TEST(NameMapping, DosFormCharacterRules) {
    for (const MapCase& c : kMapCases) {
        ScratchDir dir;
        Mapped m = map_in(dir.path(), c.stored, c.recreate, kDos);
        EXPECT_EQ(m.result, c.result) << c.why << " [" << c.stored << "]";
        if (c.result == 0) {
            EXPECT_EQ(m.path, c.path) << c.why;
        } else {
            // The message quotes the name as it was stored, not what was left after characters
            // were dropped. For "[all dropped]" nothing is left, yet the whole text is shown.
            EXPECT_EQ(m.status, std::string("mapname:  conversion of [") + c.stored + "] failed\n")
                << c.why;
        }
    }
}

// A component that names a device gets a leading _, whether it is a folder or the file and
// whatever extension follows. The match covers the whole base name, so "console.txt" is left alone
// although it starts with "con".
TEST(NameMapping, DosFormOnWindowsDoesNotOpenDevices) {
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
    // Every row expects result 0, so the path can be compared without looking at the result first.
    for (const MapCase& c : cases) {
        ScratchDir dir;
        Mapped m = map_in(dir.path(), c.stored, c.recreate, kDos);
        EXPECT_EQ(m.result, c.result) << c.why;
        EXPECT_EQ(m.path, c.path) << c.why;
    }
#endif
}

// Unlike MapCase, a row carries its own rules, so one stored name can be listed under several
// forms: "ab:cd" stays as it is for POSIX and becomes "ab_cd" for Windows. Where a hex escape is
// followed by a letter that is also a hex digit, the literal is split in two; otherwise "\x01" and
// the "b" after it would be read as one escape.
struct TargetCase {
    const char* stored;
    NameRules rules;
    bool recreate;
    int result;
    const char* path;  // expected output path (when result 0)
    const char* why;
};

// Names today's tools write, which the DOS form changed, and what each file system refuses.
const TargetCase kTargetCases[] = {
    {"pip-24.2.dist-info/METADATA", kPosix, true, 0, "pip-24.2.dist-info/METADATA", "a wheel's metadata folder"},
    {"pip-24.2.dist-info/METADATA", kWindows, true, 0, "pip-24.2.dist-info/METADATA", "the same on Windows"},
    {"META-INF/services/java.nio.file.spi.FileSystemProvider", kPosix, true, 0,
     "META-INF/services/java.nio.file.spi.FileSystemProvider", "a jar's service file"},
    {"[Content_Types].xml", kPosix, true, 0, "[Content_Types].xml", "an Office document's part list"},
    {"[Content_Types].xml", kWindows, true, 0, "[Content_Types].xml", "brackets are fine on Windows"},
    {"semi;colon.txt", kPosix, true, 0, "semi;colon.txt", "a semicolon is an ordinary character"},
    {"a #%'b~$.txt", kWindows, true, 0, "a #%'b~$.txt", "what both systems take stays"},
    {"docs/read.me.txt", kPosix, false, 0, "read.me.txt", "without folders only the last component stays"},
    {"a\\b\\c.d.e", kPosix, true, 0, "a/b/c.d.e", "backslash separates like slash"},
    {"caf\x82.txt", kPosix, true, 0, "caf\x82.txt", "bytes above 127 are letters of the name's set"},
    {"caf\xC3\xA9/\xE6\x97\xA5.txt", kWindows, true, 0, "caf\xC3\xA9/\xE6\x97\xA5.txt", "UTF-8 passes whole"},
    // VMS version numbers
    {"file.txt;3", kPosix, true, 0, "file.txt;3", "not made on VMS: the name is the name"},
    {"file.txt;3", {NameForm::posix, true}, true, 0, "file.txt", "made on VMS: the version goes"},
    {"FILE.TXT;12", {NameForm::windows, true}, true, 0, "FILE.TXT", "several digits"},
    {"file;a", {NameForm::posix, true}, true, 0, "file;a", "only digits make a version"},
    {"file;", {NameForm::posix, true}, true, 0, "file;", "a semicolon without digits"},
    {"dir;1/file", {NameForm::posix, true}, true, 0, "dir;1/file", "only at the end of the name"},
    // what Windows refuses
    {"ab:cd", kPosix, true, 0, "ab:cd", "POSIX takes a colon"},
    {"ab:cd", kWindows, true, 0, "ab_cd", "Windows would open a stream of ab"},
    {"<>:\"|?*.txt", kWindows, true, 0, "_______.txt", "each refused character becomes _"},
    {"<>:\"|?*.txt", kPosix, true, 0, "<>:\"|?*.txt", "POSIX takes them all"},
    {"a\x01" "b\x1f\x7f", kPosix, true, 0, "ab", "control bytes are dropped on POSIX"},
    {"a\x01" "b\x1f\x7f", kWindows, true, 0, "a_b__", "and become _ on Windows"},
    {"trail. . /name. ", kWindows, true, 0, "trail/name", "trailing dots and blanks go on Windows"},
    {"trail. . /name. ", kPosix, true, 0, "trail. . /name. ", "and stay on POSIX"},
    {" lead", kWindows, true, 0, " lead", "leading blanks stay"},
    {"nul.txt", kWindows, true, 0, "_nul.txt", "a device name with an extension"},
    {"logs/COM1/lpt9", kWindows, true, 0, "logs/_COM1/_lpt9", "devices as folders and files"},
    {"aux .tar.gz", kWindows, true, 0, "_aux .tar.gz", "a blank does not hide a device"},
    {"con.", kWindows, true, 0, "_con", "nor a trailing dot"},
    {"nul.txt", kPosix, true, 0, "nul.txt", "no devices by name on POSIX"},
    {"console.txt", kWindows, true, 0, "console.txt", "longer names are ordinary"},
    // the way out of the folder is closed
    {"../up.txt", kPosix, true, 0, "up.txt", "a parent component is left out"},
    {"a/./b/../c", kPosix, true, 0, "a/b/c", "current and parent components are left out"},
    {"//x//y", kPosix, true, 0, "x/y", "leading and doubled separators"},
    {"\\\\server\\share\\f", kWindows, true, 0, "server/share/f", "a network path"},
    {"C:\\Users\\f.txt", kWindows, true, 0, "Users/f.txt", "a drive"},
    {"c:f.txt", kWindows, true, 0, "f.txt", "a drive-relative name"},
    {"C:\\Users\\f.txt", kPosix, true, 0, "C:/Users/f.txt", "no drives on POSIX: a folder named C:"},
    {"...", kPosix, true, 0, "...", "three dots are a name on POSIX"},
    {"..", kPosix, true, 3, nullptr, "nothing left but the parent"},
    {"a/..", kPosix, true, 3, nullptr, "the last component names no file"},
    {"...", kWindows, true, 3, nullptr, "dots only: nothing left on Windows"},
    {"\x01\x02", kPosix, false, 3, nullptr, "control bytes only"},
    {"", kPosix, true, 3, nullptr, "an empty name"},
};

// On Windows the POSIX rows that keep folders are skipped, while flat ones still run, since they
// make no folders. The other rows run on every system.
TEST(NameMapping, TargetFormCharacterRules) {
    for (const TargetCase& c : kTargetCases) {
#ifdef _WIN32
        // The POSIX form's folders ("C:", "trail. . ") mean something else to Windows.
        if (c.rules.form == NameForm::posix && c.recreate) continue;
#endif
        ScratchDir dir;
        Mapped m = map_in(dir.path(), c.stored, c.recreate, c.rules);
        // Set after the mapping and before the checks, so both of them report the reason, the
        // stored name and the form.
        SCOPED_TRACE(std::string(c.why) + " [" + c.stored + "] " + form_name(c.rules.form));
        EXPECT_EQ(m.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(m.path, c.path);
        } else {
            EXPECT_EQ(m.status, std::string("mapname:  conversion of [") + c.stored + "] failed\n");
        }
    }
}

// A name ending in a separator is a folder, in the target form whichever separator it is.
TEST(NameMapping, TargetFormFolderEntries) {
    // In the DOS form a trailing backslash is a failure (see "name\" above); here it marks a
    // folder just as a slash does. The message repeats the stored name with its own separator, so
    // the second pass expects "made\" although the folder on disk is "made".
    for (const char* stored : {"made/", "made\\"}) {
        ScratchDir dir;
        Mapped m = map_in(dir.path(), stored, true, kPosix);
        EXPECT_EQ(m.result, 2) << stored;
        EXPECT_EQ(m.status, std::string("   Creating: ") + stored + "\n");
        EXPECT_TRUE(fs::is_directory(dir / "made")) << stored;
    }
    ScratchDir dir;
    // Dots and blanks inside a component survive the Windows rules, which take them off at its end
    // alone. Both levels are created by the one folder entry.
    Mapped m = map_in(dir.path(), "a.b/c d/", true, kWindows);
    EXPECT_EQ(m.result, 2);
    EXPECT_TRUE(fs::is_directory(dir / "a.b/c d"));
}

// Folder creation and its messages are the same in every form.
const NameRules kEveryForm[] = {kDos, kPosix, kWindows};

// Two scratch folders keep the runs apart: the flat mapping must leave its folder empty, which
// could not be seen if the first mapping had already filled it.
TEST(NameMapping, FoldersAreMadeOnlyWhenKept) {
    for (const NameRules& rules : kEveryForm) {
        SCOPED_TRACE(form_name(rules.form));
        ScratchDir a, b;
        EXPECT_EQ(map_in(a.path(), "docs/sub/read.me.txt", true, rules).result, 0);
        // The listing holds the two parents and no file: mapping prepares the folders and gives
        // the path, and writing the file is left to the caller.
        EXPECT_EQ(extest::tree(a.path()), (std::vector<std::string>{"docs/", "docs/sub/"}));
        EXPECT_EQ(recording::state().status, "") << "no message for a member that is not a folder";
        EXPECT_EQ(map_in(b.path(), "docs/sub/read.me.txt", false, rules).result, 0);
        EXPECT_TRUE(extest::tree(b.path()).empty());
    }
}

// The steps share one scratch folder and their order matters. The first call creates "dir", the
// second finds it there and stays silent, and the third creates one level below it.
TEST(NameMapping, FolderEntry) {
    for (const NameRules& rules : kEveryForm) {
        SCOPED_TRACE(form_name(rules.form));
        ScratchDir dir;
        Mapped first = map_in(dir.path(), "dir/", true, rules);
        EXPECT_EQ(first.result, 2);
        EXPECT_EQ(first.status, "   Creating: dir/\n");
        EXPECT_TRUE(fs::is_directory(dir / "dir"));
        Mapped again = map_in(dir.path(), "dir/", true, rules);
        EXPECT_EQ(again.result, 2);
        EXPECT_EQ(again.status, "") << "an existing folder is not announced";
        Mapped deeper = map_in(dir.path(), "dir/new.d/", true, rules);
        EXPECT_EQ(deeper.status, "   Creating: dir/new.d/\n") << "the stored name is shown, not the mapped one";
        // With folders not kept, a folder entry still gives 2, so the caller can tell it from a
        // file, but nothing is created or announced.
        Mapped flat = map_in(dir.path(), "other/", false, rules);
        EXPECT_EQ(flat.result, 2);
        EXPECT_EQ(flat.status, "");
        EXPECT_FALSE(fs::exists(dir / "other"));
    }
}

TEST(NameMapping, FileInTheWayOfAFolder) {
    for (const NameRules& rules : kEveryForm) {
        SCOPED_TRACE(form_name(rules.form));
        ScratchDir dir;
        // Asserted rather than expected: without this file in place the mapper could simply create
        // the folder, and the checks below would say nothing about a clash.
        ASSERT_TRUE(ziptest::write_file((dir / "dir").string(), "x"));
        Mapped m = map_in(dir.path(), "dir/file", true, rules);
        EXPECT_EQ(m.result, 3);
        // Two lines are expected, the first naming the component that is in the way and the second
        // the whole stored name.
        EXPECT_EQ(m.status,
                  "mapname:  dir exists but is not a directory\n"
                  "mapame:  unable to process [dir/file]\n");
    }
}

TEST(NameMapping, FolderThatCannotBeMade) {
    for (const NameRules& rules : kEveryForm) {
        SCOPED_TRACE(form_name(rules.form));
        ScratchDir dir;
        // Longer than any file system takes for one component.
        std::string stored = std::string(256, 'd') + "/f";
        Mapped m = map_in(dir.path(), stored, true, rules);
        EXPECT_EQ(m.result, 3);
        // The status starts with the component that could not be made, followed by the line that
        // quotes the whole name. With the empty first folder of "/etc/x" that leading part is
        // empty, so the expected text further down begins directly with the line.
        EXPECT_EQ(m.status, std::string(256, 'd') + "mapame:  unable to process [" + stored + "]\n");
    }
    // In the DOS form a leading separator gives an empty first folder, reported the same way;
    // the target form leaves the separator out.
    ScratchDir dir;
    // One stored name, two outcomes. The DOS form stops at the empty component before the slash;
    // the POSIX form leaves it out, makes "etc" inside the scratch folder and gives "etc/x".
    Mapped abs = map_in(dir.path(), "/etc/x", true, kDos);
    EXPECT_EQ(abs.result, 3);
    EXPECT_EQ(abs.status, "mapame:  unable to process [/etc/x]\n");
    Mapped inside = map_in(dir.path(), "/etc/x", true, kPosix);
    EXPECT_EQ(inside.result, 0);
    EXPECT_EQ(inside.path, "etc/x");
    EXPECT_TRUE(fs::is_directory(dir / "etc"));
}

// This repeats the steps of map_in instead of calling it, because the fault has to be armed after
// the recorder, the scratch folder and the current folder are set up.
TEST(NameMapping, OutOfMemory) {
    for (const NameRules& rules : kEveryForm) {
        SCOPED_TRACE(form_name(rules.form));
        ScratchDir dir;
        recording::reset();
        char name[260] = "a/b.txt";
        fs::path before = fs::current_path();
        fs::current_path(dir.path());
        // Armed directly before the call and cleared directly after it, so that the failing
        // allocation is one made during the mapping and not one made by the test around it.
        platform::fault::fail_nth_allocation(1);
        int r = engine::map_member_name(recording::host(), name, false, true, rules);
        platform::fault::clear();
        fs::current_path(before);
        EXPECT_EQ(r, 3);
        EXPECT_EQ(recording::state().status, "mapname:  out of memory [a/b.txt]\n");
        // Folders were asked for, yet "a" must not exist: the failure has to come before anything
        // is created on disk.
        EXPECT_TRUE(extest::tree(dir.path()).empty());
    }
}

// ---- how a stored name is read ------------------------------------------------------------

TEST(NameCharset, NameAsItsWriterMeantIt) {
    // Builds an Info-ZIP Unicode path block: the two id bytes, a two-byte size, a version byte of
    // 1, the CRC-32 of the name it belongs to, and the UTF-8 name. Numbers are stored low byte
    // first.
    auto unicode_path = [](const std::string& tied_to, const std::string& utf8) {
        // The CRC ties the block to one stored name. Passing "renamed" for a member stored under
        // another name gives a mismatch, and the block must then be ignored.
        std::uint32_t crc = ziptest::crc32_of(tied_to);
        std::string b = "\x75\x70";
        // The size counts what follows it: 5 bytes for version and CRC plus the name. For the
        // 300-letter name that is 305, or 0x0131, written as 31 01.
        b += char((5 + utf8.size()) & 0xFF);
        b += char((5 + utf8.size()) >> 8);
        b += '\x01';
        for (int i = 0; i < 4; ++i) b += char((crc >> (8 * i)) & 0xFF);
        return b + utf8;
    };
    // `utf8` is the expected return value, and `name` what the buffer must hold afterwards. Plain
    // ASCII expects false, although its bytes would be valid UTF-8 too.
    struct Case {
        std::string stored;
        std::uint16_t flags;
        std::string extra;
        bool utf8;
        std::string name;  // afterwards
        const char* why;
    };
    // The last two rows show the cut. The buffer has 260 bytes, so 259 remain beside the
    // terminator and 300 letters become 259. With 258 letters and a two-byte character the name
    // needs 260; cutting at 259 would split that character, so it is dropped whole and 258 stay.
    const Case cases[] = {
        {"caf\x82", 0, "", false, "caf\x82", "code page 437"},
        {"plain.txt", 0, "", false, "plain.txt", "ASCII reads the same either way"},
        {"caf\xC3\xA9", 0, "", true, "caf\xC3\xA9", "valid UTF-8 with a multi-byte sequence"},
        {"caf\xC3\xA9", 0x0800, "", true, "caf\xC3\xA9", "flag bit 11"},
        {"caf\x82", 0, unicode_path("caf\x82", "caf\xC3\xA9"), true, "caf\xC3\xA9", "Unicode path block"},
        {"caf\x82", 0, unicode_path("renamed", "caf\xC3\xA9"), false, "caf\x82",
         "a block for another name is ignored"},
        {"x", 0, unicode_path("x", std::string(300, 'a')), true, std::string(259, 'a'),
         "a long Unicode name is cut to the name's room"},
        {"y", 0, unicode_path("y", std::string(258, 'a') + "\xC3\xA9"), true, std::string(258, 'a'),
         "and cut between characters"},
    };
    for (const Case& c : cases) {
        char name[260] = {};
        std::memcpy(name, c.stored.data(), c.stored.size());
        // The span points into the row's own string, which must stay alive through both calls
        // below. An empty string gives an empty span, meaning no extra fields.
        std::span<const std::uint8_t> extra(reinterpret_cast<const std::uint8_t*>(c.extra.data()), c.extra.size());
        // The fields are parsed first, with the stored name at hand, and then passed on together
        // with the raw bytes. The call after it rewrites `name` in place, within the size it is
        // given.
        engine::ExtraFields fields = engine::parse_extra_fields(extra, engine::HeaderKind::central, {}, c.stored);
        EXPECT_EQ(engine::name_as_meant(name, sizeof name, c.flags, extra, fields), c.utf8) << c.why;
        EXPECT_EQ(std::string(name), c.name) << c.why;
    }
}

// ---- containment ---------------------------------------------------------------------------

struct Hostile {
    // A std::string rather than a literal, because some of the names are built from the path of
    // the scratch folder at run time.
    std::string stored;
    const char* why;
};

// `outside` is the scratch root above the extraction folder. Absolute names point into it, and the
// relative ones climb two levels at most from a folder three levels deep, so a file that escaped
// that way would turn up in the listing of the root.
std::vector<Hostile> hostile_names(const fs::path& outside) {
    // For the escaped leading slash, substr(1) takes off the first character of the absolute path,
    // which on POSIX is its slash, and the Ctrl-V pair in front puts one back.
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
        {"./.././evil18.txt", "current and parent components mixed"},
        {". ./.. /evil19.txt", "dots with blanks (Windows drops trailing blanks)"},
        {"..\\/..\\/evil20.txt", "both separators in a row"},
        {"D:/../evil21.txt", "a drive, then a parent"},
        {"..", "only the parent"},
        {"a/../../evil22/", "a folder entry that climbs"},
    };
}

// The forms whose names the file system here can be asked to make: the POSIX form's names
// ("C:" as a folder, say) mean something else to Windows.
std::vector<NameRules> forms_to_make_here() {
#ifdef _WIN32
    return {kDos, kWindows};
#else
    return {kDos, kPosix, kWindows};
#endif
}

// rfind with position 0 matches at the start alone, so it serves as a prefix test. The three
// folders the test makes itself are accepted by their exact names; "one/evil1.txt", two levels too
// high, is not.
bool inside_workdir(const std::string& entry) {
    return entry.rfind("one/two/three/", 0) == 0 || entry == "one/" || entry == "one/two/" ||
           entry == "one/two/three/";
}

// What no mapped path may hold, whatever the form.
void expect_contained(const std::string& path, NameForm form, bool recreate, const char* why) {
    SCOPED_TRACE(std::string(why) + " -> " + path + " (" + form_name(form) + ")");
    // front() needs a path that is not empty, so callers pass paths from mappings that gave 0.
    EXPECT_NE(path.front(), '/');
    // A colon is an ordinary character under the POSIX rules, where "C:" may be a folder's name.
    // In the other two forms it could mean a drive or a stream.
    if (form != NameForm::posix) {
        EXPECT_EQ(path.find(':'), std::string::npos);
    }
    EXPECT_EQ(path.find('\\'), std::string::npos);
    // Read as unsigned char, since with a signed char the bytes from 0x80 up would be negative and
    // fail the comparison although they are allowed.
    for (unsigned char ch : path) EXPECT_GE(ch, 0x20);
    std::string component;
    // The added slash closes the last component, so it goes through the same checks as those
    // before it.
    for (char ch : path + "/") {
        if (ch != '/') {
            component += ch;
            continue;
        }
        EXPECT_NE(component, "..");
        if (form != NameForm::dos) {
            EXPECT_NE(component, ".") << "the target form leaves it out";
        }
        // Windows drops trailing dots and blanks, so ". ." and ".. " would mean "." and "..".
        bool dots_only = !component.empty() && component.find_first_not_of(". ") == std::string::npos;
        // Two adjacent dots among nothing but dots and blanks are refused, as in ".. " or "...".
        // The component ". ." passes, since it has no adjacent dots, and so does "a..", which
        // holds a letter.
        if (form != NameForm::posix) {
            EXPECT_FALSE(dots_only && component.find("..") != std::string::npos);
        }
        component.clear();
    }
    if (!recreate) {
        EXPECT_EQ(path.find('/'), std::string::npos);
    }
}

// Two kinds of check: a complete run over an archive of all the names, for each pairing of folders
// and DOS names, and then the mapper alone for each form. The second part does not depend on
// `dos_names`, so it runs on one of its two values.
TEST(NameMapping, NothingLeavesTheExtractionFolder) {
    for (bool recreate : {true, false})
    for (bool dos_names : {true, false}) {
        // A whole run, in each of the forms runs use.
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
        // The archive gets a folder outside `root`; inside it, archive.zip would be listed below
        // as a file written outside the extraction folder.
        ScratchDir archive_dir;
        extest::RunRequest request;
        request.recreate_dirs = recreate;
        // No answers are scripted for the host, so a file that already exists must not lead to a
        // question.
        request.overwrite_all = true;
        request.dos_names = dos_names;
        // The result is not looked at, because some of these names are refused. What counts is
        // where the rest ended up.
        extest::run_on_bytes(ziptest::build_zip(members), request, archive_dir, workdir);
        for (const std::string& entry : extest::tree(root.path())) {
            EXPECT_TRUE(inside_workdir(entry)) << entry << " written outside (recreate " << recreate
                                               << ", DOS names " << dos_names << ")\n"
                                               << recording::state().status;
        }
        if (dos_names) continue;  // the forms on their own are tried once

        // Every form on its own: the folders it makes and the file at each path it gives stay
        // inside, and each path is checked as text too, so that one the file system happened
        // to refuse still shows.
        for (const NameRules& rules : forms_to_make_here()) {
            ScratchDir form_root;
            fs::path form_workdir = form_root / "one/two/three";
            fs::create_directories(form_workdir);
            for (const Hostile& h : hostile_names(form_root.path())) {
                Mapped m = map_in(form_workdir, h.stored, recreate, rules);
                // Refused names and folder entries give no file to write. Folders they made on the
                // way are still covered by the listing after the loop.
                if (m.result != 0) continue;
                expect_contained(m.path, rules.form, recreate, h.why);
                // Whether the write worked is ignored, since the file system may refuse a name.
                // The text check has already been made by then.
                ziptest::write_file((form_workdir / m.path).string(), h.why);
            }
            for (const std::string& entry : extest::tree(form_root.path())) {
                EXPECT_TRUE(inside_workdir(entry)) << entry << " made outside (recreate " << recreate
                                                   << ", " << form_name(rules.form) << ")";
            }
        }
    }
}

}  // namespace
