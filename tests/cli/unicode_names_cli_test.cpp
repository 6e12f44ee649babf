// Names beyond any one code page, extracted by vespunar-cli: each file is created under its own
// name (UTF-8 on POSIX, UTF-16 through the wide-character calls on Windows), and two names the
// ANSI code page would both turn into question marks never land in one file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/extraction_cli_support.h"

namespace {

using namespace extest::prelude;
using clitest::run_cli;

constexpr std::uint16_t kUtf8Flag = 0x0800;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return in ? ss.str() : "<missing>";
}

fs::path from_utf8(const std::string& s) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

TEST(CliUnicodeNames, EachNameIsCreatedAsItself) {
    const std::vector<std::string> names = {
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",                          // Japanese
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt",  // Greek
        "emoji \xF0\x9F\x98\x80.txt",
        "\xE6\x97\xA5\xE6\x9C\xAC/\xE4\xB8\xAD\xE5\x9B\xBD.txt",           // folder and file
        "\xE4\xB8\xAD\xE5\x9B\xBD.txt",  // the same two ?? in the ANSI code page as the next
        "\xE9\x9F\x93\xE5\x9C\x8B.txt",
    };
    std::vector<Member> members;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Member m = stored(names[i], "contents of member " + std::to_string(i));
        m.flags = kUtf8Flag;
        members.push_back(m);
    }
    ScratchDir dir;
    fs::path archive = dir / "names.zip";
    ASSERT_TRUE(ziptest::write_file(archive.string(), ziptest::build_zip(members)));
    ScratchDir out;
    clitest::CliRun r = run_cli({"extract", "--to", out.path().string(), archive.string()}, out.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(read_all(out.path() / from_utf8(names[i])), "contents of member " + std::to_string(i))
            << "member " << i;
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out.path()))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, names.size()) << "no two names share a file, no stray file";
}

}  // namespace
