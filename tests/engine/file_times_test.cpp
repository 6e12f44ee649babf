// Stamping a file with a UTC time (the times of the extended timestamp and NTFS extra fields):
// the time read back is the one given, whatever the local time zone, down to what the file
// system keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/files.h"
#include "tests/engine/extraction_run.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The file's modification time as nanoseconds since 1970 UTC, asked of the system directly (the
// library's own file clock keeps only whole seconds on some systems).
std::int64_t mtime_ns(const fs::path& p) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(p.wstring().c_str(), GetFileExInfoStandard, &data)) return -1;
    std::int64_t ticks = std::int64_t(std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                      data.ftLastWriteTime.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
#else
    auto sys = file_clock::to_sys(fs::last_write_time(p));
    return duration_cast<nanoseconds>(sys.time_since_epoch()).count();
#endif
}

TEST(FileTimes, UtcStampReadsBackAsGiven) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        const char* why;
    };
    const Case cases[] = {
        {1577934245, 123456700, "2020-01-02 03:04:05.1234567: NTFS precision survives"},
        {1577934245, 0, "whole seconds, as the extended timestamp gives"},
        {-1, 0, "one second before 1970"},
        {4102444800, 0, "2100-01-01, past the 32-bit limit"},
    };
    extest::ScratchDir dir;
    for (const Case& c : cases) {
        fs::path file = dir / "stamped";
        platform::File f = platform::create_file(file.string().c_str());
        ASSERT_NE(f, platform::kNoFile);
        ASSERT_EQ(platform::write_file(f, "x", 1), 1);
        EXPECT_TRUE(platform::set_file_utc_time(f, c.seconds, c.nanos)) << c.why;
        ASSERT_TRUE(platform::close_file(f));
        EXPECT_EQ(mtime_ns(file), c.seconds * 1000000000LL + c.nanos) << c.why;
    }
}

TEST(FileTimes, UtcStampRefusesWhatIsNoTime) {
    extest::ScratchDir dir;
    platform::File f = platform::create_file((dir / "f").string().c_str());
    ASSERT_NE(f, platform::kNoFile);
    EXPECT_FALSE(platform::set_file_utc_time(f, 0, 1000000000u)) << "a fraction of a whole second";
    platform::close_file(f);
}

}  // namespace
