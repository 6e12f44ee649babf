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

// The whole content of a file named in UTF-16.
std::string contents_of(const std::wstring& path) {
    std::string bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(f, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(f);
    return bytes;
}

// Points the user's application-data folder elsewhere for as long as it lives, as a profile
// of another name would.
class AppDataFolder {
public:
    explicit AppDataFolder(const std::wstring& folder) {
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                      0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        DWORD size = sizeof old_;
        had_ = key_ && RegQueryValueExW(key_, L"AppData", nullptr, &type_, reinterpret_cast<BYTE*>(old_), &size) ==
                           ERROR_SUCCESS;
        old_size_ = size;
        if (key_)
            RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           DWORD((folder.size() + 1) * sizeof(wchar_t)));
    }
    ~AppDataFolder() {
        if (!key_) return;
        if (had_)
            RegSetValueExW(key_, L"AppData", 0, type_, reinterpret_cast<const BYTE*>(old_), old_size_);
        else
            RegDeleteValueW(key_, L"AppData");
        RegCloseKey(key_);
    }

private:
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = REG_EXPAND_SZ;
    wchar_t old_[1024] = {};
    DWORD old_size_ = 0;
};

// A Cyrillic or Japanese user name on a Western system: the profile's folders have names the
// ANSI code page lacks, and the settings must still be found, written and read back, in the
// format they always had.
TEST_F(StartupTest, SettingsLiveInAFolderNamedOutsideTheAnsiCodePage) {
    const std::string ansi = harness::make_temp_dir("profile");
    const std::wstring base(ansi.begin(), ansi.end());  // the temp folder's name is plain ASCII
    const std::wstring profile = base + L"\\\u041A\u0438\u0440\u0430 \u65E5\u672C";
    ASSERT_TRUE(CreateDirectoryW(profile.c_str(), nullptr));
    struct Case {
        bool through_app_data;
        std::wstring file;
        const char* why;
    };
    const Case cases[] = {
        {true, profile + L"\\Vespunar\\VESPUNAR.INI", "the application-data folder"},
        {false, profile + L"\\named.ini", "a file named by VESPUNAR_INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppDataFolder app_data(profile);
        SetEnvironmentVariableW(L"VESPUNAR_INI", c.through_app_data ? nullptr : c.file.c_str());
        WriteProfileStringA("Vespunar", nullptr, nullptr);
        ASSERT_TRUE(frontend::allocate_work_area());
        EXPECT_TRUE(frontend::read_start_settings("")) << "the first run";
        const std::string written = contents_of(c.file);
        EXPECT_NE(written.find("FirstUse=no"), std::string::npos) << written;
        EXPECT_NE(written.substr(0, 2), "\xFF\xFE") << "plain values keep the file in the ANSI code page";
        EXPECT_TRUE(frontend::write_setting("Format", "short"));
        EXPECT_FALSE(frontend::read_start_settings("")) << "the first run is over";
        EXPECT_FALSE(frontend::option_on(frontend::option::long_format)) << "the value written is read back";
        frontend::free_work_area();
    }
    SetEnvironmentVariableA("VESPUNAR_INI", ini_.c_str());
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
