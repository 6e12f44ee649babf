// Extract, Display, Test and Show Comment on the selection: the files written, the status text,
// the batches handed to the engine, the overwrite prompt's answers and the one-time icon change.
#include <algorithm>
#include <cstring>

#include "frontend/app_state.h"
#include "frontend/main_window.h"
#include "frontend/selection_runs.h"
#include "frontend/status_text.h"
#include "frontend/status_window.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;
using harness::Answer;
namespace cmd = frontend::cmd;

// One engine run as the observer saw it. The tests expect mode 0 for Extract and 2 for Test, and
// names_given 0 when the whole archive is run without a list of names.
struct Batch {
    int mode;
    int names_given;
    std::vector<std::string> names;
};
// Filled by record_batch, a free function, and so kept outside the fixture. SetUp empties it; a
// test that counts the batches of a later command empties it again.
std::vector<Batch> batches;

// Copies the names up to the null pointer that ends the list rather than trusting names_given, so
// the tests can compare the two. A null list gives no names.
void record_batch(int mode, int names_given, const char* const* names) {
    Batch b{mode, names_given, {}};
    for (int i = 0; names && names[i]; ++i) b.names.push_back(names[i]);
    batches.push_back(b);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Index -1 addresses every item, so the old selection, including the item selected at start, goes
// before the listed ones are added.
void select_only(std::initializer_list<int> items) {
    SendMessageA(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    for (int i : items) SendMessageA(frontend::member_listbox, LB_SETSEL, TRUE, i);
}

// Both ends belong to the range: 0 and 99 select 100 items.
void select_range(int first, int last) {
    SendMessageA(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SendMessageA(frontend::member_listbox, LB_SELITEMRANGE, TRUE, MAKELPARAM(first, last));
}

// Reads the icon from the window class, not from the window.
HICON class_icon() {
    return reinterpret_cast<HICON>(GetClassLongPtrA(frontend::main_window, GCLP_HICON));
}

// The pixels of the caption's icon as they are on the screen.
std::vector<COLORREF> caption_icon_pixels() {
    RECT w;
    GetWindowRect(frontend::main_window, &w);
    // The caption begins inside the sizing frame, so the square starts one frame width in from the
    // left and top edges and is as wide as the caption is high.
    const int frame = GetSystemMetrics(SM_CXFRAME), size = GetSystemMetrics(SM_CYCAPTION);
    // The device context of the whole screen takes the same coordinates that GetWindowRect gives.
    // It also shows what was really painted: a new class icon without a repaint leaves these
    // pixels as they were.
    HDC screen = GetDC(nullptr);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back(GetPixel(screen, w.left + frame + x, w.top + frame + y));
    ReleaseDC(nullptr, screen);
    return pixels;
}

std::string current_dir() {
    char buf[MAX_PATH];
    GetCurrentDirectoryA(sizeof buf, buf);
    return buf;
}

class SelectionRunsTest : public AppTest {
protected:
    // The base class comes first, then a fresh output directory. The setting is written before the
    // test calls start, and a test that needs another directory overwrites it before start too.
    void SetUp() override {
        AppTest::SetUp();
        out_ = harness::make_temp_dir("out");
        set_setting("DefaultUnzipToDir", out_.c_str());
        batches.clear();
        frontend::set_batch_observer_for_test(record_batch);
    }
    // The observer goes before the base class takes the application down.
    void TearDown() override {
        frontend::set_batch_observer_for_test(nullptr);
        AppTest::TearDown();
    }
    std::string out(const char* name) { return out_ + "\\" + name; }
    std::string out_;
};

// Selecting everything must not produce a list of names: one batch with names_given 0 stands for
// the whole archive. The test also follows the two side effects of an extraction, the change of
// current directory and the change of icon.
TEST_F(SelectionRunsTest, ExtractEverythingIsOneRunOverTheWholeArchive) {
    start(harness::fixture("three.zip"));
    // Taken after start, when the archive's directory is current. Extraction goes to out_, so the
    // comparison further down shows that the directory was put back.
    const std::string archive_dir = current_dir();
    const HICON first_icon = class_icon();
    const std::vector<COLORREF> icon_before = caption_icon_pixels();
    command(cmd::select_all);
    command(cmd::extract);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].names_given, 0);
    EXPECT_EQ(harness::read_file(out("alpha.txt")), "alpha line one\nalpha line two\n");
    std::string beta;
    for (int i = 0; i < 40; ++i) beta += "beta\n";
    EXPECT_EQ(harness::read_file(out("beta.txt")), beta);
    EXPECT_EQ(harness::read_file(out("docs\\gamma.txt")), "gamma\n");
    std::string status = harness::status_text();
    EXPECT_TRUE(contains(status, " Extracting: alpha.txt")) << status;
    EXPECT_TRUE(contains(status, "  Inflating: beta.txt")) << status;
    EXPECT_TRUE(contains(status, "\r\n")) << "messages get CR before LF";
    EXPECT_EQ(current_dir(), archive_dir) << "the archive's directory is current again";

    // Extract has switched the icon and set icon_switched. The Test that follows must find it
    // switched and leave the icon alone.
    const HICON unzipped = class_icon();
    EXPECT_NE(unzipped, first_icon);
    EXPECT_NE(caption_icon_pixels(), icon_before) << "the caption shows the new icon at once";
    EXPECT_TRUE(frontend::option_on(frontend::option::icon_switched));
    command(cmd::test);
    EXPECT_EQ(class_icon(), unzipped) << "the icon changes once";
}

// The cut at 63 comes from the number of names, not from their length: 63 names of 8 characters
// take only 567 bytes with a terminator each, while the test with long names fits over 900 bytes
// in a batch.
TEST_F(SelectionRunsTest, HundredOfHundredFiftyGoInBatchesOf63And37) {
    start(harness::fixture("many.zip"));
    select_range(0, 99);
    command(cmd::extract);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].names_given, 63);
    EXPECT_EQ(batches[0].names.front(), "f000.txt");
    EXPECT_EQ(batches[0].names.back(), "f062.txt");
    EXPECT_EQ(batches[1].names_given, 37);
    EXPECT_EQ(batches[1].names.back(), "f099.txt");
    EXPECT_TRUE(harness::file_exists(out("f099.txt")));
    EXPECT_FALSE(harness::file_exists(out("f100.txt")));

    // "All" in the first batch holds for the later batch of the same operation only.
    batches.clear();
    // The files now exist, so each of the 100 could ask. A single queued answer is enough only if
    // All carries over from the batch of 63 to the batch of 37.
    answers_.expect({"Overwrite Existing File ?", 103});
    command(cmd::extract);
    harness::pump();
    EXPECT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(batches.size(), 2u);
    // That this command asks at all shows that All ended with the previous operation. None is
    // forgotten between batches, so two answers are needed; seen() keeps counting from the start
    // of the test, which makes 1 + 2 = 3.
    answers_.expect({"Overwrite Existing File ?", 104});
    answers_.expect({"Overwrite Existing File ?", 104});
    command(cmd::extract);
    EXPECT_EQ(answers_.seen().size(), 3u) << "None holds for one engine run: each batch asks";
}

TEST_F(SelectionRunsTest, LongNamesCutTheBatchesEarlier) {
    start(harness::fixture("longnames.zip"));
    select_range(0, 24);  // 25 of 30: 26 slots leave 1023 - 52 = 971 bytes, 23 names of 41
    command(cmd::test);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].names_given, 23);
    EXPECT_EQ(batches[1].names_given, 2);
    // The name is 3 + 34 + 4 = 41 characters long. Index 24 is the last one selected, so the
    // second batch holds items 23 and 24.
    EXPECT_EQ(batches[1].names.back(), "24_" + std::string(34, 'n') + ".txt");
}

// 150 names would need batches of 63, 63 and 24. With all of them selected there is one run
// without names, and the last member, f149.txt, still has to be reached.
TEST_F(SelectionRunsTest, TestAndDisplayWithEverySelectionRunOnce) {
    start(harness::fixture("many.zip"));
    command(cmd::select_all);
    command(cmd::test);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].mode, 2);
    EXPECT_EQ(batches[0].names_given, 0);
    EXPECT_TRUE(contains(harness::status_text(), "  Testing: f149.txt")) << harness::status_text();
}

TEST_F(SelectionRunsTest, NothingSelectedRunsNothing) {
    start(harness::fixture("three.zip"));
    const HICON icon = class_icon();
    // The first item is selected at start, so it has to be deselected to get an empty selection.
    command(cmd::deselect_all);
    command(cmd::extract);
    command(cmd::display);
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(class_icon(), icon);
    EXPECT_FALSE(harness::file_exists(out("alpha.txt")));
}

// For the three files only empty or not empty counts: the check compares the file with "changed",
// not with the text given here.
struct PromptCase {
    std::vector<int> answers;  // one per prompt, in member order alpha, beta, docs/gamma
    const char* alpha;         // contents afterwards ("" : unchanged)
    const char* beta;
    const char* gamma;
    const char* why;
};

// The answers are button numbers of the prompt: 100 No, 102 Yes, 103 All, 104 None, 105 Rename.
// Each case starts with three existing files and queues exactly as many answers as there should be
// prompts.
TEST_F(SelectionRunsTest, OverwritePromptAnswers) {
    const std::string kAlpha = "alpha line one\nalpha line two\n";
    const PromptCase cases[] = {
        {{100, 102, 100}, "", "beta", "", "No skips, Yes overwrites"},
        {{103}, "alpha", "beta", "gamma", "All overwrites the rest without asking"},
        {{104}, "", "", "", "None skips the rest without asking"},
    };
    start(harness::fixture("three.zip"));
    command(cmd::select_all);
    // The output directory is still empty, so this first extraction asks nothing. It creates docs
    // as well, which the writes to docs\gamma.txt below rely on.
    command(cmd::extract);
    bool shot = false;
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Resets all three files, so that one case's overwriting cannot pass for the next one's.
        for (const char* f : {"alpha.txt", "beta.txt", "docs\\gamma.txt"})
            harness::write_file(out(f), "changed");
        // The list of prompts grows over the whole test; only the part after this point belongs to
        // the case.
        size_t seen_before = answers_.seen().size();
        for (int a : c.answers) {
            answers_.expect({"Overwrite Existing File ?", a, 0, "", shot ? nullptr : "overwrite_prompt"});
            shot = true;
        }
        command(cmd::extract);
        harness::pump();
        auto seen = answers_.seen();
        // Stops the test on a mismatch, since the next line reads the first prompt of this case
        // and needs it to exist.
        ASSERT_EQ(seen.size() - seen_before, c.answers.size());
        EXPECT_EQ(seen[seen_before].text, "Replace alpha.txt ?");
        auto check = [&](const char* file, const char* want) {
            std::string got = harness::read_file(out(file));
            if (!*want) {
                EXPECT_EQ(got, "changed") << file;
            } else {
                EXPECT_NE(got, "changed") << file;
            }
        };
        check("alpha.txt", c.alpha);
        check("beta.txt", c.beta);
        check("docs\\gamma.txt", c.gamma);
    }
    // The last case was None, so alpha.txt still holds "changed", and the Rename below can show
    // that the old file is untouched.
    EXPECT_EQ(harness::read_file(out("alpha.txt")), "changed");

    // Rename: the member goes to the new name; the old file stays as it was.
    answers_.expect({"Overwrite Existing File ?", 105});
    // The second dialog has its own numbers: the new name goes into field 102 and button 103
    // accepts it, which is not the prompt's All. Beta and gamma then ask as usual and get No.
    answers_.expect({"Rename File", 103, 102, "alpha2.txt"});
    answers_.expect({"Overwrite Existing File ?", 100});
    answers_.expect({"Overwrite Existing File ?", 100});
    command(cmd::extract);
    EXPECT_EQ(harness::read_file(out("alpha2.txt")), kAlpha);
    EXPECT_EQ(harness::read_file(out("alpha.txt")), "changed");
}

TEST_F(SelectionRunsTest, DisplayShowsTheMemberAndEndsAtItsLastLine) {
    start(harness::fixture("text.zip"));
    // Nothing is selected here: the command works on the first item, which is selected at start.
    command(cmd::display);
    harness::pump(100);
    std::string status = harness::status_text();
    EXPECT_TRUE(contains(status, "line 01 of the displayed member")) << status;
    EXPECT_TRUE(contains(status, "line 40 of the displayed member"));
    // The view stands at the end of the text: with 50 lines and 20 rows, for instance, top would
    // be 31.
    EXPECT_EQ(frontend::status_view.top, frontend::status_lines - frontend::status_rows + 1);
    EXPECT_EQ(GetFocus(), frontend::status_window);
    harness::save_screenshot(frontend::main_window, "display");

    // With "clear before displaying" the earlier text goes and the member shows from its top.
    command(cmd::auto_clear);
    command(cmd::display);
    harness::pump(100);
    // Without the clearing the view went to the end of the text; now it stays at the first line.
    EXPECT_EQ(frontend::status_view.top, 0);
    std::string again = harness::status_text();
    EXPECT_EQ(again.find("line 01"), status.find("line 01")) << "cleared first";
}

// Read as patterns, data[1].txt would match data1.txt and star*.txt would match starry.txt.
// Neither of those is selected, so neither may turn up in the status text. LiteralPattern below
// checks the escaping by itself.
TEST_F(SelectionRunsTest, SelectedNamesAreMatchedLiterally) {
    start(harness::fixture("special.zip"));
    select_only({0, 2});  // data[1].txt and star*.txt
    command(cmd::test);
    std::string status = harness::status_text();
    EXPECT_TRUE(contains(status, "Testing: data[1].txt")) << status;
    EXPECT_TRUE(contains(status, "Testing: star*.txt")) << status;
    EXPECT_FALSE(contains(status, "Testing: data1.txt")) << status;
    EXPECT_FALSE(contains(status, "Testing: starry.txt")) << status;
}

// One name has up to three forms here. The byte 0x82 is e acute in the OEM set and goes to the
// engine unchanged; the listbox and the file on disk have the ANSI byte 0xE9 for the same letter.
TEST_F(SelectionRunsTest, NamesWithBytesAbove127AreFoundAndExtracted) {
    start(harness::fixture("highbytes.zip"));
    ASSERT_EQ(harness::listbox_lines().size(), 4u);
    // The literal is split because a hex escape takes in every hex digit that follows, and the e
    // of "e.txt" is one.
    EXPECT_NE(harness::listbox_lines()[3].find("gr\xfc\xdf" "e.txt"), std::string::npos)
        << harness::listbox_lines()[3];
    EXPECT_NE(harness::listbox_lines()[0].find("caf\xe9.txt"), std::string::npos)
        << "shown in the ANSI set";
    select_only({0, 1});
    command(cmd::extract);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].names, (std::vector<std::string>{"caf\x82.txt", "na\x8bve.txt"}))
        << "handed over as the archive stores them";
    EXPECT_EQ(harness::read_file(out("caf\xe9.txt")), "cafe\n");
    EXPECT_EQ(harness::read_file(out("na\xefve.txt")), "naive\n");
    EXPECT_FALSE(harness::file_exists(out("plain.txt")));

    select_only({3});  // a UTF-8 name
    command(cmd::extract);
    // The listbox and the file both carry the single-byte ANSI letters, whatever the length of the
    // name in UTF-8.
    EXPECT_EQ(harness::read_file(out("gr\xfc\xdf" "e.txt")), "utf8\n") << harness::status_text();
}

// A name cut from the line at a fixed column would come out wrong when a wide number pushes it to
// the right. The batch must therefore hold exactly big.bin, without a piece of the number or a
// missing letter.
TEST_F(SelectionRunsTest, NameIsFoundWhenAWideNumberShiftsIt) {
    start(harness::fixture("wide.zip"));
    ASSERT_EQ(harness::listbox_lines().size(), 2u);
    EXPECT_NE(harness::listbox_lines()[0].find("big.bin"), 58u) << "the line is wider";
    select_only({0});
    command(cmd::test);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].names.size(), 1u);
    EXPECT_EQ(batches[0].names[0], "big.bin");
    EXPECT_TRUE(contains(harness::status_text(), "Testing: big.bin")) << harness::status_text();
}

TEST_F(SelectionRunsTest, MissingExtractionDirectoryIsReportedAndNothingIsWritten) {
    // Replaces the directory from SetUp with one that was never created, before start.
    set_setting("DefaultUnzipToDir", (out_ + "\\gone").c_str());
    start(harness::fixture("three.zip"));
    const std::string archive_dir = current_dir();
    answers_.expect({"Error", IDOK});
    command(cmd::select_all);
    command(cmd::extract);
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "Can't change directory to " + out_ + "\\gone!");
    EXPECT_FALSE(harness::file_exists(out("alpha.txt")));
    // The archive's directory is the current one when the change fails, so extracting regardless
    // would put the files there.
    EXPECT_FALSE(harness::file_exists(archive_dir + "\\alpha.txt"));
    EXPECT_EQ(current_dir(), archive_dir);
}

// The failed change of directory does not end the operation: the second batch is still begun and
// reports the error again. The observer sees both batches although nothing is written.
TEST_F(SelectionRunsTest, MissingExtractionDirectoryIsReportedOncePerBatch) {
    set_setting("DefaultUnzipToDir", (out_ + "\\gone").c_str());
    start(harness::fixture("many.zip"));
    answers_.expect({"Error", IDOK});
    answers_.expect({"Error", IDOK});
    select_range(0, 99);
    command(cmd::extract);
    EXPECT_EQ(batches.size(), 2u);
    EXPECT_EQ(answers_.seen().size(), 2u);
    EXPECT_FALSE(harness::file_exists(harness::fixture("f000.txt"))) << "not beside the archive";
}

TEST_F(SelectionRunsTest, DisplayWithTheListboxMaximizedLeavesTheFocus) {
    start(harness::fixture("text.zip"));
    command(cmd::view_listbox);
    // Display moves the focus to the status window in the normal layout. Here the listbox fills
    // the view, so the focus set now has to survive the command.
    SetFocus(frontend::member_listbox);
    command(cmd::display);
    harness::pump(100);
    EXPECT_TRUE(harness::status_text().find("line 40") != std::string::npos);
    EXPECT_EQ(GetFocus(), frontend::member_listbox);
}

// The comment reaches the status window without an engine run that the observer would see, and it
// does not count as unzipping, so the icon stays.
TEST_F(SelectionRunsTest, ShowCommentWritesTheCommentAndKeepsTheIcon) {
    start(harness::fixture("three.zip"));
    const HICON icon = class_icon();
    command(cmd::show_comment);
    std::string status = harness::status_text();
    EXPECT_TRUE(contains(status, "The comment of three.zip")) << status;
    EXPECT_TRUE(contains(status, "second line")) << status;
    EXPECT_EQ(class_icon(), icon);
    EXPECT_TRUE(batches.empty());
}

TEST_F(SelectionRunsTest, DoubleClickAndLetterKeysRunTheirCommands) {
    start(harness::fixture("three.zip"));
    // Chooses what a double click does; without the choice, mode 2 below would prove nothing about
    // the setting.
    command(cmd::action_test);
    select_only({1});
    // The form in which a listbox tells its parent of a double click: control number and
    // notification code in wParam, the listbox's handle in lParam.
    SendMessageA(frontend::main_window, WM_COMMAND, MAKEWPARAM(cmd::listbox, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(frontend::member_listbox));
    harness::pump();  // the run goes on the run thread
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].mode, 2) << "the listbox action is Test";
    EXPECT_EQ(batches[0].names, std::vector<std::string>{"beta.txt"});

    // X in the listbox extracts instead of moving to a line (the accelerator table).
    SetFocus(frontend::member_listbox);
    // Posted, not sent: accelerators are translated by the message loop, which a sent message
    // would bypass. The pump after it runs that loop, and beta.txt is still the selected item.
    PostMessageA(frontend::member_listbox, WM_KEYDOWN, 'X', 0);
    harness::pump(50);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].mode, 0);
    EXPECT_TRUE(harness::file_exists(out("beta.txt")));

    // Delete clears the status window.
    ASSERT_GT(frontend::status_length, 0u);
    PostMessageA(frontend::member_listbox, WM_KEYDOWN, VK_DELETE, 0);
    harness::pump(50);
    EXPECT_EQ(frontend::status_length, 0u);
}

TEST(LiteralPattern, PutsWildcardBytesInSetsOfTheirOwn) {
    struct Case {
        const char* name;
        const char* pattern;
    };
    // Only the opening bracket, the star and the question mark are put in brackets. A closing
    // bracket or a backslash stays as it is, so data[1].txt grows from 11 to 13 characters.
    const Case cases[] = {
        {"plain.txt", "plain.txt"}, {"data[1].txt", "data[[]1].txt"},
        {"a*b?c", "a[*]b[?]c"},     {"back\\slash]", "back\\slash]"},
    };
    for (const Case& c : cases) {
        char out[64];
        // The result is the length without the terminator, as strlen counts it.
        EXPECT_EQ(frontend::literal_pattern(c.name, out, sizeof out), std::strlen(c.pattern));
        EXPECT_STREQ(out, c.pattern) << c.name;
    }
    char tiny[4];
    // "a*" becomes "a[*]", 4 characters and a terminator, one byte too many for tiny. The buffer's
    // size as the result marks this case, since a pattern that fits is at least one shorter.
    EXPECT_EQ(frontend::literal_pattern("a*", tiny, sizeof tiny), sizeof tiny);
}

}  // namespace
