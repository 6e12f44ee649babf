// Test and extract runs with several jobs against the same runs with one: every call the host
// sees (texts, questions, answers taken, decoded blocks) in the same order, the same result, and
// the same files with the same bytes and times, on archives built to be awkward: damaged
// members, a damaged Inflate stream that reaches into what the member before left, encrypted
// members among plain ones, entries that share a record, batches of many members, questions
// answered mid-run, a disk that fills, a stop asked for between members.
// Cases name only the fields they are about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/member_decoding.h"
#include "engine/run.h"
#include "platform/files.h"
#include "platform/text_format.h"
#include "tests/engine/extraction_run.h"
#include "tests/engine/extraction_zip_builder.h"
#include "tests/engine/awkward_members.h"
#include "tests/engine/fixed_deflate.h"
#include "tests/support/member_source.h"

namespace {

namespace fs = std::filesystem;
using ziptest::Member;
using namespace awkward;

// ---- A host that writes down every call, in order ---------------------------------------------

struct Script {
    std::deque<int> replace_answers;         // empty: No
    std::deque<std::string> renames;         // for each Rename answer
    std::deque<bool> write_error_answers;    // empty: OK
    std::deque<std::string> passwords;       // "" skips; empty: skip
    int stop_after = -1;                     // stop once this many members began; -1 never
};

class SequenceHost final : public engine::Host {
public:
    explicit SequenceHost(Script script) : script_(std::move(script)) {}
    std::vector<std::string> calls;

    int status_vprintf(const char* format, std::va_list args) override {
        calls.push_back("text " + platform::vformat(format, args));
        return 0;
    }
    int status_print_text(const char* text) override {
        calls.push_back("text " + std::string(text));
        return 0;
    }
    int status_append(const char* text, std::uint16_t length, std::int16_t repaint) override {
        calls.push_back("append " + std::to_string(repaint) + " " + std::string(text, length));
        return 0;
    }
    int add_listing_line(const char* line, std::size_t, const char*) override {
        calls.push_back("line " + std::string(line));
        return 0;
    }
    char* totals_line() override { return totals_; }
    void show_listing_error(const char* text) override { calls.push_back("listing error " + std::string(text)); }
    bool ask_continue_after_write_error() override {
        bool ok = true;
        if (!script_.write_error_answers.empty()) {
            ok = script_.write_error_answers.front();
            script_.write_error_answers.pop_front();
        }
        calls.push_back(std::string("write error? ") + (ok ? "ok" : "cancel"));
        return ok;
    }
    void message_beep(unsigned type) override { calls.push_back("beep " + std::to_string(type)); }
    engine::ReplaceAnswer ask_replace(char* member_name, bool name_utf8) override {
        int answer = engine::kReplaceNo;
        if (!script_.replace_answers.empty()) {
            answer = script_.replace_answers.front();
            script_.replace_answers.pop_front();
        }
        calls.push_back("replace? " + std::string(member_name) + " " + std::to_string(answer));
        if (answer == engine::kReplaceRename && !script_.renames.empty()) {
            std::snprintf(member_name, engine::kReplaceNameSize, "%s", script_.renames.front().c_str());
            script_.renames.pop_front();
        }
        return {answer, name_utf8};
    }
    void play_during_sound() override {
        ++plays_;
        calls.push_back("play");
    }
    bool stop_requested() override {
        const bool stop = script_.stop_after >= 0 && plays_ >= script_.stop_after;
        calls.push_back(stop ? "stop? yes" : "stop? no");
        return stop;
    }
    void decoded_bytes(std::uint32_t count, std::uint32_t member_size) override {
        calls.push_back("decoded " + std::to_string(count) + " of " + std::to_string(member_size));
    }
    bool read_vms_answer(char*) override {
        calls.push_back("vms?");
        return false;
    }
    engine::PasswordAnswer ask_password(const char* member_name, bool, bool again, char* password) override {
        calls.push_back("password? " + std::string(member_name) + (again ? " again" : ""));
        if (script_.passwords.empty()) return engine::PasswordAnswer::skip;
        const std::string p = script_.passwords.front();
        script_.passwords.pop_front();
        if (p.empty()) return engine::PasswordAnswer::skip;
        std::snprintf(password, engine::kPasswordSize, "%s", p.c_str());
        return engine::PasswordAnswer::ok;
    }
    void name_to_display(const char* stored, bool, char* out, std::size_t out_size) override {
        std::snprintf(out, out_size, "%s", stored);
    }
    void no_memory_for_run() override { calls.push_back("no memory"); }

private:
    Script script_;
    int plays_ = 0;
    char totals_[engine::kTotalsLineSize] = {};
};

// ---- Runs -------------------------------------------------------------------------------------

enum class Mode { test, extract };

struct Case {
    const char* why;
    std::vector<Member> members;   // built into the archive, unless `archive` is given
    fs::path archive;
    Script script;
    std::vector<std::string> existing;  // files that are there before an extract run
    long disk_room = -1;                // the disk fills after this many bytes (extract runs)
    std::string must_show;              // a text the one-job run shows: the case does what it is for
};

struct Outcome {
    int result = -1;
    std::vector<std::string> calls;
    std::vector<std::string> files;  // extract runs: name, bytes and time of each file
};

std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const std::string& rel : extest::tree(root)) {
        const fs::path p = root / fs::u8path(rel);
        std::string line = rel;
        if (!fs::is_directory(p)) {
            const std::string bytes = extest::contents(p);
            line += " size " + std::to_string(bytes.size()) + " crc " + std::to_string(ziptest::crc32_of(bytes)) +
                    " time " + std::to_string(fs::last_write_time(p).time_since_epoch().count());
        }
        out.push_back(line);
    }
    return out;
}

Outcome run_case(const fs::path& archive, const Case& c, Mode mode, unsigned jobs) {
    extest::ScratchDir work;
    // Files that were there before, each with a time of its own, so that a kept one shows.
    static const auto a_while_ago = fs::file_time_type::clock::now() - std::chrono::hours(100);
    for (const std::string& name : c.existing) {
        ziptest::write_file((work / name).string(), "old " + name);
        fs::last_write_time(work / name, a_while_ago);
    }
    SequenceHost host(c.script);
    const std::string path = archive.string();
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    const engine::RunRequest request{
        .archive = path.c_str(),
        .test = mode == Mode::test,
        .recreate_dirs = true,
        .jobs = jobs,
        .before_process =
            [&] {
                platform::fault::clear();
                if (mode == Mode::extract && c.disk_room >= 0) platform::fault::fill_disk_after(c.disk_room);
                return true;
            },
    };
    Outcome out;
    out.result = engine::run(request, host);
    platform::fault::clear();
    fs::current_path(before);
    out.calls = std::move(host.calls);
    if (mode == Mode::extract) out.files = files_below(work.path());
    return out;
}

bool contains(const std::vector<std::string>& calls, const std::string& text) {
    for (const std::string& call : calls)
        if (call.find(text) != std::string::npos) return true;
    return false;
}

// The first call where two sequences part, for a readable failure.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "call " + std::to_string(i) + ": \"" + (i < a.size() ? a[i] : "<end>") + "\" against \"" +
           (i < b.size() ? b[i] : "<end>") + "\"";
}

void expect_same_for_every_job_count(const Case& c, Mode mode) {
    extest::ScratchDir dir;
    fs::path archive = c.archive;
    if (archive.empty()) {
        archive = dir / "archive.zip";
        ASSERT_TRUE(ziptest::write_file(archive.string(), ziptest::build_zip(c.members)));
    }
    const char* mode_name = mode == Mode::test ? "test" : "extract";
    const Outcome one = run_case(archive, c, mode, 1);
    ASSERT_FALSE(one.calls.empty()) << c.why;
    if (!c.must_show.empty()) {
        EXPECT_TRUE(contains(one.calls, c.must_show)) << c.why << " (" << mode_name << "): no \"" << c.must_show << "\"";
    }
    for (unsigned jobs : {2u, 16u}) {
        const Outcome many = run_case(archive, c, mode, jobs);
        EXPECT_EQ(many.result, one.result) << c.why << " (" << mode_name << ", --jobs " << jobs << ")";
        EXPECT_EQ(many.calls, one.calls) << c.why << " (" << mode_name << ", --jobs " << jobs << ") "
                                         << first_difference(many.calls, one.calls);
        EXPECT_EQ(many.files, one.files) << c.why << " (" << mode_name << ", --jobs " << jobs << ")";
    }
}

TEST(ParallelDecoding, BuiltArchivesGiveTheOneJobRunForEveryJobCount) {
    std::vector<Case> cases;
    cases.push_back({"damaged, unsupported, mis-sized and misplaced members among good ones", damaged_members(), {},
                     {}, {}, -1, "invalid compressed data for inflate format"});
    cases.push_back({"a damaged Inflate stream reads the window the member before left",
                     {deflated("first.txt", text(40000, 11)), reaching("damaged.bin"), deflated("next.txt", text(9000, 12))},
                     {}, {}, {}, -1, "Bad CRC"});
    cases.push_back({"the window it reads was left by decoders several members back",
                     {deflated("one.txt", text(40000, 13)), deflated("two.txt", text(20000, 14)),
                      stored("three.txt", text(40000, 15)), reaching("damaged.bin")},
                     {}, {}, {}, -1, "Bad CRC"});
    {
        Case c{"an encrypted damaged member after plain ones reads their window", encrypted_after_plain(), {}, {}, {},
               -1, "Bad CRC"};
        c.script.passwords = {kPassword};
        cases.push_back(c);
    }
    {
        std::vector<Member> members;
        for (int i = 0; i < 8; ++i) {
            Member m = deflated("file" + std::to_string(i) + ".txt", text(3000 + std::size_t(i) * 1000, unsigned(20 + i)));
            members.push_back(i % 2 ? encrypted(m, kPassword) : m);
        }
        Case c{"encrypted members among plain ones; the first password does not fit", members, {}, {}, {}, -1,
               "password? file1.txt again"};
        c.script.passwords = {"wrong", kPassword};
        cases.push_back(c);
    }
    cases.push_back({"entries that share a record", overlapping_members(), {}, {}, {}, -1, "data overlap another member"});
    cases.push_back({"several batches of members", many_members(), {}, {}, {}, -1, "m149.txt"});
    {
        Case c{"a stop asked for in the second batch", many_members(), {}, {}, {}, -1, "stop? yes"};
        c.script.stop_after = 70;
        cases.push_back(c);
    }
    for (const Case& c : cases)
        for (Mode mode : {Mode::test, Mode::extract}) expect_same_for_every_job_count(c, mode);
}

// Test runs take the costliest members first (here against file order) and the run thread
// decodes members itself while it waits; extract runs keep file order. Either way the host sees
// what the run of one shows, in its order.
TEST(ParallelDecoding, CostliestLastInTheFileGiveTheOneJobRun) {
    std::vector<Case> cases;
    cases.push_back({"each member costlier than the one before, damaged ones among them", costliest_last(), {}, {},
                     {}, -1, "Bad CRC"});
    cases.push_back({"the same over three batches", costliest_last(3), {}, {}, {}, -1, "b2_13.txt"});
    {
        Case c{"a stop asked for in the second batch, with members decoded ahead of it", costliest_last(3), {}, {},
               {}, -1, "stop? yes"};
        c.script.stop_after = 80;
        cases.push_back(c);
    }
    for (const Case& c : cases)
        for (Mode mode : {Mode::test, Mode::extract}) expect_same_for_every_job_count(c, mode);
}

// Extract runs: the questions come at the same points, and the answers change the same files.
TEST(ParallelDecoding, QuestionsAndAFullDiskGiveTheOneJobRun) {
    const std::vector<Member> members = {deflated("one.txt", text(200000, 30)), deflated("two.txt", text(700000, 31)),
                                         stored("three.txt", text(90000, 32)), deflated("four.txt", text(400000, 33)),
                                         deflated("five.txt", text(2000, 34))};
    std::vector<Case> cases;
    {
        Case c{"yes, rename, no", members, {}, {}, {"one.txt", "two.txt", "four.txt"}};
        c.script.replace_answers = {engine::kReplaceYes, engine::kReplaceRename, engine::kReplaceNo};
        c.script.renames = {"renamed.txt"};
        cases.push_back(c);
    }
    {
        Case c{"all", members, {}, {}, {"two.txt", "three.txt", "five.txt"}};
        c.script.replace_answers = {engine::kReplaceAll};
        cases.push_back(c);
    }
    {
        Case c{"none", members, {}, {}, {"one.txt", "four.txt"}};
        c.script.replace_answers = {engine::kReplaceNone};
        cases.push_back(c);
    }
    for (bool ok : {true, false}) {
        Case c{ok ? "the disk fills in the second member; OK" : "the disk fills in the second member; Cancel",
               members, {}, {}, {}, 400000, "write error?"};
        c.script.write_error_answers = {ok};
        cases.push_back(c);
    }
    for (const Case& c : cases) expect_same_for_every_job_count(c, Mode::extract);
}

// The archives of other writers and of the legacy methods, as they are.
TEST(ParallelDecoding, FixtureArchivesGiveTheOneJobRunForEveryJobCount) {
    const fs::path source = fs::path(VESPUNAR_SOURCE_DIR) / "tests/fixtures";
    const fs::path legacy = fs::path(VESPUNAR_SHARED_FIXTURES) / "legacy";
    std::vector<fs::path> archives = {source / "sample.zip", source / "deflate64/sample.zip"};
    for (const char* name : {"shrink.zip", "reduce.zip", "implode.zip"})
        if (fs::exists(legacy / name)) archives.push_back(legacy / name);
    for (const auto& entry : fs::directory_iterator(source / "encrypted"))
        if (entry.path().extension() == ".zip") archives.push_back(entry.path());
    for (const fs::path& archive : archives) {
        Case c{"", {}, archive};
        c.script.passwords = {"correct horse"};
        const std::string why = archive.filename().string();
        c.why = why.c_str();
        for (Mode mode : {Mode::test, Mode::extract}) expect_same_for_every_job_count(c, mode);
    }
}

// When a decoding ahead stopped part way, the run thread decodes the member again and passes
// over what it already wrote: what it hands on then is exactly the rest, under the same size
// check, whatever the cut.
TEST(ParallelDecoding, DecodingAgainPassesOverWhatWasHandedOn) {
    const std::string data = awkward::text(70000, 40);
    const std::string packed = test_deflate::fixed_deflate(data);
    struct Row {
        std::uint16_t method;
        std::uint64_t recorded;  // the size the header gives
        const char* why;
    };
    const Row rows[] = {
        {0, data.size(), "stored"},
        {8, data.size(), "deflated"},
        {0, 50000, "stored, stopped at a smaller recorded size"},
        {8, 50000, "deflated, stopped at a smaller recorded size"},
    };
    for (const Row& row : rows) {
        const std::string& bytes = row.method == 0 ? data : packed;
        const std::string kept = data.substr(0, std::size_t(row.recorded));
        for (std::uint64_t skip : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(2048), std::uint64_t(32769),
                                   row.recorded - 1, row.recorded}) {
            engine::LocalHeader header{};
            header.method = row.method;
            header.size = row.recorded;
            header.compressed_size = bytes.size();
            test_support::begin_member(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), header);
            engine::Run& run = test_support::member_run();
            run.size_check = {};
            run.size_check.recorded = row.recorded;
            (void)engine::decode_member_data(run, row.method, run.decoder_work, skip);
            const engine::SizeCheck check = run.size_check;
            const test_support::DecodedMember out = test_support::finish_member();
            EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), kept.substr(std::size_t(skip)))
                << row.why << ", skip " << skip;
            EXPECT_EQ(check.produced, row.recorded) << row.why << ", skip " << skip;
            EXPECT_EQ(check.stopped, row.recorded < data.size()) << row.why << ", skip " << skip;
        }
    }
}

}  // namespace
