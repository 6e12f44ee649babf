// Runs at the same time in one process: each run keeps its state in its own record and talks
// only to its own host, so what a run reports is the same whether another runs beside it or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/run.h"
#include "tests/engine/archive_builder.h"
#include "tests/engine/extraction_run.h"
#include "tests/support/recording_host.h"

namespace {

namespace fs = std::filesystem;

// Many members with data of different lengths, so that the two runs are long enough to overlap
// and neither can pass for the other.
std::string stored_archive(const char* stem, int members) {
    std::vector<fixture::Entry> entries;
    for (int i = 0; i < members; ++i) {
        std::string data;
        for (int k = 0; k < 50 + i * 37 % 3000; ++k) data += char('a' + (i + k) % 26);
        entries.push_back({.name = std::string(stem) + std::to_string(i) + ".txt", .data = data,
                           .comment = i % 5 == 0 ? "member comment " + std::to_string(i) : ""});
    }
    return fixture::write_temp(std::string(stem) + ".zip",
                               fixture::build(entries, {.comment = std::string("archive ") + stem}).bytes);
}

// Deflated members from the reference writer, so that both runs decode at once; empty when
// Python's zipfile is not there.
std::string deflated_archive(const char* stem) {
    if (!extest::python_available()) return {};
    const std::string path = fixture::scratch_dir() + "/" + stem + ".zip";
    const char* writer = R"PY(
import sys, zipfile, random
random.seed(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(120):
        words = [random.choice(['alpha', 'beta', 'gamma', 'delta', str(i)]) for _ in range(400 + i * 31)]
        z.writestr('m%03d.txt' % i, ' '.join(words).encode())
)PY";
    if (!extest::run_python(writer, {path, stem})) return {};
    return path;
}

struct Outcome {
    int result = -1;
    recording::State record;
};

bool same_lines(const std::vector<recording::ListingLine>& a, const std::vector<recording::ListingLine>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].line != b[i].line || a[i].name_offset != b[i].name_offset || a[i].stored_name != b[i].stored_name)
            return false;
    return true;
}

void expect_same(const Outcome& alone, const Outcome& beside, const char* what) {
    EXPECT_EQ(beside.result, alone.result) << what;
    EXPECT_EQ(beside.record.status, alone.record.status) << what;
    EXPECT_TRUE(same_lines(beside.record.lines, alone.record.lines)) << what;
    EXPECT_STREQ(beside.record.totals, alone.record.totals) << what;
    EXPECT_EQ(beside.record.appends.size(), alone.record.appends.size()) << what;
    EXPECT_EQ(beside.record.play_count, alone.record.play_count) << what;
}

Outcome run_with(recording::RecordingHost& host, const engine::RunRequest& request) {
    host.reset();
    Outcome out;
    out.result = engine::run(request, host);
    out.record = host.state;
    return out;
}

// Both requests alone, one after the other; then both at once, several times, each on a thread
// of its own with a host of its own.
void expect_independent(const engine::RunRequest& first, const engine::RunRequest& second) {
    recording::RecordingHost host_a, host_b;
    const Outcome a_alone = run_with(host_a, first);
    const Outcome b_alone = run_with(host_b, second);
    ASSERT_FALSE(a_alone.record.status.empty() && a_alone.record.lines.empty());
    ASSERT_FALSE(b_alone.record.status.empty() && b_alone.record.lines.empty());
    for (int round = 0; round < 8; ++round) {
        Outcome a, b;
        std::thread ta([&] { a = run_with(host_a, first); });
        std::thread tb([&] { b = run_with(host_b, second); });
        ta.join();
        tb.join();
        expect_same(a_alone, a, "the first run");
        expect_same(b_alone, b, "the second run");
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ParallelRuns, ListingOfOneArchiveBesideATestOfAnother) {
    const std::string listed = stored_archive("listed", 400);
    const std::string tested = stored_archive("tested", 300);
    expect_independent({.archive = listed.c_str(), .list_format = 2},
                       {.archive = tested.c_str(), .test = true});
}

TEST(ParallelRuns, TwoTestRunsDecodingAtOnce) {
    const std::string first = deflated_archive("first");
    const std::string second = deflated_archive("second");
    if (first.empty() || second.empty()) GTEST_SKIP() << "python3 with zipfile is not available";
    expect_independent({.archive = first.c_str(), .test = true},
                       {.archive = second.c_str(), .test = true});
}

// Two hosts, one process: what a run tells its host stays with that host.
TEST(ParallelRuns, EachHostKeepsWhatItsOwnRunRead) {
    const std::string with_comment = stored_archive("commented", 3);
    const std::string plain = fixture::write_temp(
        "plain.zip", fixture::build({{.name = "p.txt", .data = "p"}}).bytes);
    recording::RecordingHost a, b;
    EXPECT_EQ(engine::run({.archive = with_comment.c_str(), .list_format = 1}, a), 0);
    EXPECT_EQ(engine::run({.archive = plain.c_str(), .list_format = 1}, b), 0);
    EXPECT_EQ(a.archive_comment_length(), std::string("archive commented").size());
    EXPECT_EQ(b.archive_comment_length(), 0);
    EXPECT_FALSE(a.member_name_utf8()) << "no run is going on";
}

}  // namespace
