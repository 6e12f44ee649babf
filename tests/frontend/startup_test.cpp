// Start-up: the settings file on the first run, the migration from the system profile, the
// reading rules of every key, and the command-line archive.
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "frontend/app_state.h"
#include "frontend/selection_runs.h"
#include "frontend/startup.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;

// The settings file's lines (key=value) of the section.
std::map<std::string, std::string> section_of(const std::string& ini) {
    std::map<std::string, std::string> keys;
    char buf[4096];
    DWORD n = GetPrivateProfileSectionA("Vespunar", buf, sizeof buf, ini.c_str());
    for (const char* p = buf; p < buf + n && *p; p += std::strlen(p) + 1) {
        std::string line = p;
        auto eq = line.find('=');
        keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

class StartupTest : public AppTest {
protected:
    void TearDown() override {
        WriteProfileStringA("Vespunar", nullptr, nullptr);
        AppTest::TearDown();
    }
};

TEST_F(StartupTest, FirstRunWritesTheDefaultsAndOpensTheAboutBox) {
    WriteProfileStringA("Vespunar", nullptr, nullptr);
    answers_.expect({"About Vespunar", IDOK, 0, "", "about"});
    start("", true);
    harness::pump(500);
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_NE(answers_.seen()[0].text.find("Windows interface by:"), std::string::npos);
    std::map<std::string, std::string> want = {
        {"Re-createDirs", "yes"}, {"Overwrite", "no"},      {"Format", "long"},
        {"UnzipToZipDir", "no"},  {"LBSelection", "display"}, {"SoundOption", "none"},
        {"FirstUse", "no"}};
    EXPECT_EQ(section_of(ini_), want);
}

TEST_F(StartupTest, SecondRunDoesNotOpenTheAboutBox) {
    start();
    harness::pump(300);
    EXPECT_TRUE(answers_.seen().empty());
}

struct MigrationCase {
    const char* beep;
    const char* format;
    const char* want_sound;
    const char* why;
};
constexpr MigrationCase kMigration[] = {
    {"yes", "short", "beep", "a beep in the old section becomes the beep option"},
    {"NO", "long", "none", "no, in any letter case, is no sound"},
    {nullptr, "Short", "none", "a missing Beep key reads as no"},
};

TEST_F(StartupTest, MigrationCopiesTheSystemProfileSectionAndRemovesIt) {
    for (const MigrationCase& c : kMigration) {
        SCOPED_TRACE(c.why);
        DeleteFileA(ini_.c_str());
        WriteProfileStringA("Vespunar", nullptr, nullptr);
        if (c.beep) WriteProfileStringA("Vespunar", "Beep", c.beep);
        WriteProfileStringA("Vespunar", "Format", c.format);
        WriteProfileStringA("Vespunar", "Overwrite", "yes");
        WriteProfileStringA("Vespunar", "Translate", "yes");  // never lived there: not copied
        ASSERT_TRUE(frontend::allocate_work_area());
        EXPECT_TRUE(frontend::read_start_settings(""));
        frontend::free_work_area();
        auto keys = section_of(ini_);
        EXPECT_EQ(keys["SoundOption"], c.want_sound);
        EXPECT_EQ(keys["Format"], c.format);
        EXPECT_EQ(keys["Overwrite"], "yes");
        EXPECT_EQ(keys["Re-createDirs"], "yes");
        EXPECT_EQ(keys["FirstUse"], "no");
        EXPECT_EQ(keys.count("Translate"), 0u);
        char left[64];
        GetProfileStringA("Vespunar", "Format", "<gone>", left, sizeof left);
        EXPECT_STREQ(left, "<gone>");
    }
}

struct ReadCase {
    const char* key;
    const char* value;
    std::uint16_t bit;   // option bit the key sets, or 0
    bool bit_on;
    int lb_action;       // expected lb_action (136 unless the key is LBSelection)
    const char* why;
};
constexpr ReadCase kReads[] = {
    {"Format", "LONG", frontend::option::long_format, true, 136, "long in any case"},
    {"Format", "short", frontend::option::long_format, false, 136, "short"},
    {"Format", "wide", frontend::option::long_format, false, 136, "anything but long is short"},
    {"LBSelection", "Test", 0, false, 137, "test in any case"},
    {"LBSelection", "EXTRACT", 0, false, 135, "extract"},
    {"LBSelection", "view", 0, false, 136, "a value naming no action is display"},
    {"Re-createDirs", "Yes", frontend::option::recreate_dirs, true, 136, "yes in any case"},
    {"Re-createDirs", "1", frontend::option::recreate_dirs, false, 136, "only yes is on"},
    {"Translate", "YES", frontend::option::translate_crlf, true, 136, "translate"},
    {"Overwrite", "yes", frontend::option::overwrite_existing, true, 136, "overwrite"},
    {"UnzipToZipDir", "yes", frontend::option::unzip_to_archive_dir, true, 136, "zip dir"},
    {"AutoClearStatus", "yes", frontend::option::auto_clear_status, true, 136, "auto clear"},
    {"DosNames", "Yes", frontend::option::dos_names, true, 136, "DOS names"},
    {"FirstUse", "no", frontend::option::dos_names, false, 136, "today's names unless asked"},
};

TEST_F(StartupTest, SettingsAreReadByTheirRules) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value + ": " + c.why);
        DeleteFileA(ini_.c_str());
        set_setting("FirstUse", "no");
        set_setting(c.key, c.value);
        ASSERT_TRUE(frontend::allocate_work_area());
        EXPECT_FALSE(frontend::read_start_settings(""));
        if (c.bit) {
            EXPECT_EQ(frontend::option_on(c.bit), c.bit_on);
        }
        EXPECT_EQ(frontend::lb_action, c.lb_action);
        frontend::free_work_area();
    }
}

TEST_F(StartupTest, MissingKeysTakeTheirDefaults) {
    set_setting("FirstUse", "no");
    ASSERT_TRUE(frontend::allocate_work_area());
    frontend::read_start_settings("");
    EXPECT_EQ(frontend::option_flags,
              frontend::option::recreate_dirs | frontend::option::long_format);
    EXPECT_EQ(frontend::lb_action, 136);
    EXPECT_STREQ(frontend::work->unzip_to_dir, "");
    frontend::free_work_area();
}

TEST_F(StartupTest, JobsSaysHowManyMembersExtractAndTestDecodeAtOnce) {
    const unsigned cores = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
    struct Case {
        const char* value;  // nullptr: no such key
        unsigned want;
        const char* why;
    } cases[] = {
        {nullptr, cores, "the default is every core"},
        {"0", cores, "0 is every core"},
        {"1", 1, "one member after the other"},
        {"3", 3, "as many as asked"},
        {"-2", cores, "a negative number is the default"},
        {"many", cores, "so is a word"},
        {"100000", 64, "more threads than that only wait on one another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "(none)") + ": " + c.why);
        DeleteFileA(ini_.c_str());
        set_setting("FirstUse", "no");
        if (c.value) set_setting("Jobs", c.value);
        ASSERT_TRUE(frontend::allocate_work_area());
        frontend::read_start_settings("");
        EXPECT_EQ(frontend::decode_jobs(), c.want);
        frontend::free_work_area();
    }
}

TEST_F(StartupTest, DefaultUnzipToDirIsCutAt127Characters) {
    set_setting("FirstUse", "no");
    set_setting("DefaultUnzipToDir", std::string(200, 'd').c_str());
    ASSERT_TRUE(frontend::allocate_work_area());
    frontend::read_start_settings("");
    EXPECT_EQ(std::strlen(frontend::work->unzip_to_dir), 127u);
    frontend::free_work_area();
}

TEST_F(StartupTest, QuotedCommandLinePathWithBlanksOpensTheArchive) {
    std::string dir = harness::make_temp_dir("with blanks");
    std::string path = dir + "\\my archive.zip";
    ASSERT_TRUE(CopyFileA(harness::fixture("three.zip").c_str(), path.c_str(), FALSE));
    start("\"" + path + "\"");
    char caption[256];
    GetWindowTextA(frontend::main_window, caption, sizeof caption);
    EXPECT_EQ(std::string(caption).rfind("Vespunar - my archive.zip", 0), 0u) << caption;
    EXPECT_EQ(harness::listbox_lines().size(), 3u);
}

TEST_F(StartupTest, CommandLineArchiveThatIsMissingIsNamedAndDropped) {
    answers_.expect({"Vespunar", IDOK});
    start(dir_ + "\\nothere.zip");
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "Cannot open nothere.zip");
    EXPECT_STREQ(frontend::work->archive_path, "");
    EXPECT_TRUE(harness::listbox_lines().empty());
}

}  // namespace
