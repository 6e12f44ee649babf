// Archives as today's tools write them (Python's zipfile, bsdtar, 7zz; packages; Zip64), run
// through vespunar-cli by the Python scripts beside this file, which build each archive, run
// the program and compare what it wrote with what zipfile.extractall gives and with the times
// the archive records. Each script prints what differs.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_runner.h"

namespace {

struct ScriptCase {
    const char* script;
    const char* name;
    const char* why;
};

void run_script(const ScriptCase& c) {
    if (!cli_test::can_run_programs()) GTEST_SKIP() << "needs child programs";
    if (!cli_test::have_program("python3")) GTEST_SKIP() << "needs python3";
    std::string work = cli_test::scratch() + "/" + c.name;
    cli_test::Outcome o = cli_test::run_shell(
        "python3 " + cli_test::quote(std::string(VESPUNAR_SOURCE_DIR) + "/tests/cli/" + c.script) +
        " " + cli_test::quote(VESPUNAR_CLI) + " " + cli_test::quote(work) + " " + c.name);
    if (o.status == 77) GTEST_SKIP() << o.out;
    EXPECT_EQ(o.status, 0) << c.why << "\n" << o.out << o.err;
}

TEST(ModernArchives, NamesAndTimesAsZipfileExtractsThem) {
    const ScriptCase cases[] = {
        {"modern_archives.py", "zipfile", "names with dots, brackets, semicolons, #, %, ', letters"},
        {"modern_archives.py", "noflag", "UTF-8 names without the flag"},
        {"modern_archives.py", "unicodepath", "UTF-8 names in the 0x7075 extra field"},
        {"modern_archives.py", "bsdtar", "extended timestamps, ./ prefixes, data descriptors"},
        {"modern_archives.py", "7zz", "NTFS times to 100 ns"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_script(c);
    }
}

TEST(ModernArchives, DosNamesGiveTheNamesOfOld) {
    run_script({"modern_archives.py", "dosnames", "--dos-names: one dot per component, no ;"});
}

TEST(ModernArchives, PackagesExtractUnderTheirOwnNames) {
    run_script({"modern_archives.py", "packages", "a wheel, a jar and a docx"});
}

TEST(ModernArchives, MethodsWeDoNotDecodeAreRefusedByName) {
    run_script({"modern_archives.py", "refusals", "BZip2, LZMA, PPMd beside Deflate"});
}

TEST(ModernArchives, LongNamesAsZipfileExtractsThem) {
    const ScriptCase cases[] = {
        {"long_names.py", "whole", "ASCII and Japanese names of 258 to 1,000 bytes, kept whole"},
        {"long_names.py", "beyond", "a name of 5,000 bytes: cut at 4,095 with the warning"},
        {"long_names.py", "refused", "a component of 300 bytes: that member is not created"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_script(c);
    }
}

TEST(Zip64Archives, ListedTestedAndExtracted) {
    const ScriptCase cases[] = {
        {"zip64_archives.py", "small", "Zip64 records on small members"},
        {"zip64_archives.py", "streamed", "64-bit data descriptors"},
        {"zip64_archives.py", "prefix", "bytes in front of a Zip64 archive"},
        {"zip64_archives.py", "many", "70,000 members"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_script(c);
    }
}

// A member of more than 4 GiB, decoded twice (test, then extract); skipped, with the reason,
// where the disk lacks room for it.
TEST(Zip64Archives, MemberOverFourGiB) {
    run_script({"zip64_archives.py", "huge", "a sparse member past 4 GiB and an offset past it"});
}

}  // namespace
