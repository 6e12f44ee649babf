// The main window: its state without and with an archive, the listing lines, the layout of
// each size and view, the format and view switches, option commands, drops and the Open dialog.
#include <shlobj.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "frontend/app_state.h"
#include "frontend/wide_text.h"
#include "frontend/main_window.h"
#include "frontend/status_window.h"
#include "platform/files.h"
#include "tests/frontend/dialogs_support.h"
#include "tests/frontend/harness.h"

namespace {

using harness::AppTest;
namespace cmd = frontend::cmd;

// The main window's title through the 8-bit API, cut at 511 characters. A title with letters
// outside the ANSI code page does not survive this; tests with such folders call GetWindowTextW
// themselves.
std::string caption() {
    char buf[512];
    GetWindowTextA(frontend::main_window, buf, sizeof buf);
    return buf;
}

// Takes either flag as grey. For an id the menu does not hold, GetMenuState returns -1, in which
// all bits are set, so a missing item would also count as grey, and as checked in item_checked.
bool item_grey(int item) {
    UINT state = GetMenuState(GetMenu(frontend::main_window), item, MF_BYCOMMAND);
    return (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

bool item_checked(int item) {
    return (GetMenuState(GetMenu(frontend::main_window), item, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

bool enabled(int k) { return IsWindowEnabled(frontend::buttons[k]) != 0; }

void select_none_then_first() {
    SendMessageA(frontend::member_listbox, LB_SETSEL, FALSE, -1);
    SendMessageA(frontend::member_listbox, LB_SETSEL, TRUE, 0);
}

// Reads the listing that belongs to a fixture, one listbox line per text line. A file that cannot
// be opened gives an empty vector, which then differs from any listing with lines in it.
std::vector<std::string> expected_lines(const char* file) {
    std::ifstream f(VESPUNAR_BINARY_DIR "/tests/frontend/fixtures/" + std::string(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

// The child rectangles of a view, for the fixed font the tests run with (lines of 16 pixels,
// characters of 8) and the system metrics of the test display.
struct Layout {
    // Rectangles are in the main window's client coordinates, as harness::child_rect returns them,
    // with right and bottom just outside the child.
    RECT listbox;
    RECT button[4];
    RECT status;
};
// The rectangles below are fixed numbers worked out for these two sizes. LayoutOfEachSizeAndView
// asserts that the program's font has them before it compares anything.
constexpr int kLineHeight = 16, kCharWidth = 8;

// 800 x 600, split: the listbox takes half the rows, the buttons a quarter of the width each.
constexpr Layout kUsualSplit = {{0, 16, 793, 210},
                                {{8, 250, 196, 282}, {204, 250, 392, 282}, {400, 250, 588, 282},
                                 {596, 250, 784, 282}},
                                {0, 308, 793, 555}};
// 640 x 80: lower than 11 rows, laid out as 11.
constexpr Layout kLowSplit = {{0, 16, 633, 98},
                              {{8, 138, 156, 170}, {164, 138, 312, 170}, {320, 138, 468, 170},
                               {476, 138, 624, 170}},
                              {0, 196, 633, 312}};
// 260 x 480: narrow, the buttons 60 pixels wide.
constexpr Layout kNarrowSplit = {{0, 16, 280, 146},
                                 {{8, 186, 68, 218}, {76, 186, 136, 218}, {144, 186, 204, 218},
                                  {212, 186, 272, 218}},
                                 {0, 244, 280, 435}};
// Widened to the long format's 70 characters.
constexpr Layout kLongSplit = {{0, 16, 579, 146},
                               {{8, 186, 142, 218}, {150, 186, 284, 218}, {292, 186, 426, 218},
                                {434, 186, 568, 218}},
                               {0, 244, 579, 435}};
// 800 x 600, the listbox alone: every row, and the status window behind the buttons.
constexpr Layout kUsualListbox = {{0, 16, 793, 466},
                                  {{8, 506, 196, 538}, {204, 506, 392, 538}, {400, 506, 588, 538},
                                   {596, 506, 784, 538}},
                                  {0, 510, 793, 555}};
// 800 x 600, the status window alone: the whole client area.
constexpr Layout kUsualStatus = {{}, {}, {0, 0, 793, 555}};

// RECT has no comparison operator, and as text a mismatch shows both rectangles in the failure
// message.
std::string str(RECT r) {
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << ")";
    return s.str();
}

// Compares just the children that the view shows. The status rectangle of kUsualListbox and the
// empty listbox and button rectangles of kUsualStatus are therefore not looked at.
void expect_layout(const Layout& want, int view) {
    if (view != cmd::view_status) {
        EXPECT_EQ(str(harness::child_rect(frontend::member_listbox)), str(want.listbox));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(str(harness::child_rect(frontend::buttons[k])), str(want.button[k])) << k;
        }
    }
    if (view != cmd::view_listbox) {
        EXPECT_EQ(str(harness::child_rect(frontend::status_window)), str(want.status));
    }
}

// Width and height are those of the whole window with its frame, not of the client area; the
// position is kept. The pump lets messages that the resize left in the queue be handled before a
// test measures the children.
void resize(int w, int h) {
    RECT r;
    GetWindowRect(frontend::main_window, &r);
    MoveWindow(frontend::main_window, r.left, r.top, w, h, TRUE);
    harness::pump();
}

// An HDROP holding these files, as the shell hands them over.
// A path the tests made with the narrow API, for the wide one.
std::wstring wide_of_ansi(const std::string& ansi) {
    // A byte of the 8-bit text gives at most one UTF-16 unit, so this size always suffices. The
    // length -1 makes the call convert and count the terminator too: "abc" gets a buffer of 4, the
    // call returns 4, and the string is cut to 3.
    std::wstring w(ansi.size() + 1, L'\0');
    w.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, w.data(), int(w.size()))) - 1);
    return w;
}

// Builds the block that WM_DROPFILES carries: the header, the names one after the other with their
// terminators, and one more zero that ends the list. By that message's contract the receiving
// window releases the block, so it is not freed here.
HDROP drop_of(const std::vector<std::string>& files) {
    // The header takes 20 bytes and the 1 is the zero that ends the list. For "a.zip" and "b.zip"
    // that makes 20 + 1 + 6 + 6 = 33 bytes.
    size_t size = sizeof(DROPFILES) + 1;
    for (auto& f : files) size += f.size() + 1;
    // The zero fill matters twice: it supplies the last terminator, which the loop does not write,
    // and it leaves fWide at FALSE, which marks the names as 8-bit text.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    df->pFiles = sizeof(DROPFILES);
    char* p = reinterpret_cast<char*>(df) + sizeof(DROPFILES);
    for (auto& f : files) {
        std::memcpy(p, f.c_str(), f.size() + 1);
        p += f.size() + 1;
    }
    GlobalUnlock(h);
    return static_cast<HDROP>(h);
}

// Adds nothing to AppTest; it gives these tests their suite name and LongPathTest its base.
class MainWindowTest : public AppTest {};

TEST_F(MainWindowTest, WithoutAnArchiveEverythingIsGrey) {
    start();
    EXPECT_EQ(caption(), "Vespunar - (No .ZIP file)  ");
    EXPECT_TRUE(harness::listbox_lines().empty());
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(enabled(k)) << k;
    for (int item : {cmd::select_all, cmd::deselect_all, cmd::select_pattern})
        EXPECT_TRUE(item_grey(item)) << item;
    harness::save_screenshot(frontend::main_window, "no_archive");

    // The S key sends Show Comment even while its button is grey.
    command(cmd::show_comment);
    EXPECT_EQ(harness::status_text(), "") << "no run on an empty archive name";
}

// Walks one archive through the short format, the long format and minimizing, and checks after
// each step what depends on it: lines, name column, buttons and caption.
TEST_F(MainWindowTest, ListingLinesCaptionAndButtonsFollowTheArchive) {
    std::string out = harness::make_temp_dir("out");
    // Settings have to be written before start(), which is when the test brings the program up.
    set_setting("DefaultUnzipToDir", out.c_str());
    set_setting("Format", "short");
    start(harness::fixture("three.zip"));
    EXPECT_EQ(harness::listbox_lines(), expected_lines("three.short"));
    EXPECT_EQ(caption(), "Vespunar - three.zip  -  " + out);
    EXPECT_TRUE(enabled(0) && enabled(1) && enabled(2)) << "item 0 is selected at start";
    EXPECT_TRUE(enabled(3)) << "the archive has a comment";
    EXPECT_EQ(frontend::name_column, 27);
    for (int item : {cmd::select_all, cmd::deselect_all, cmd::select_pattern})
        EXPECT_FALSE(item_grey(item)) << item;
    EXPECT_NE(std::string(frontend::work->totals_line).find("236"), std::string::npos)
        << frontend::work->totals_line;
    harness::save_screenshot(frontend::main_window, "short_listing");

    command(cmd::deselect_all);
    EXPECT_FALSE(enabled(0) || enabled(1) || enabled(2));
    // Show Comment depends on the archive and not on the selection, so it stays enabled while the
    // other three go grey.
    EXPECT_TRUE(enabled(3));

    command(cmd::long_format);
    harness::pump();
    EXPECT_EQ(harness::listbox_lines(), expected_lines("three.long"));
    EXPECT_EQ(frontend::name_column, 58);
    EXPECT_EQ(setting("Format"), "long");
    harness::save_screenshot(frontend::main_window, "long_listing");

    // The activation change that minimizing brings rebuilds the caption by itself.
    ShowWindow(frontend::main_window, SW_MINIMIZE);
    harness::pump(100);
    // While minimized the caption names just the archive; the extraction folder comes back with
    // the window.
    EXPECT_EQ(caption(), "Vespunar - three.zip  ");
    ShowWindow(frontend::main_window, SW_RESTORE);
    harness::pump(100);
    EXPECT_EQ(caption(), "Vespunar - three.zip  -  " + out);
}

TEST_F(MainWindowTest, ShowCommentIsGreyWithoutAComment) {
    start(harness::fixture("nocomment.zip"));
    EXPECT_EQ(harness::listbox_lines().size(), 2u);
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(3));
}

TEST_F(MainWindowTest, ShowCommentIsGreyForAFileThatIsNoArchive) {
    start(harness::fixture("three.zip"));
    // The button has to be enabled first, or finding it grey at the end would prove nothing.
    ASSERT_TRUE(enabled(3));
    const std::string junk = dir_ + "\\junk.zip";
    harness::write_file(junk, "this is no archive at all");
    // Sent, not posted, so the drop has been dealt with when the call returns and the checks can
    // follow at once.
    SendMessageA(frontend::main_window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop_of({junk})),
                 0);
    EXPECT_TRUE(harness::listbox_lines().empty());
    EXPECT_FALSE(enabled(3)) << "the comment of the archive before it is not this file's";
}

// Measures the widest line on its own and holds the listbox's scroll extent against it, then opens
// an archive with short names to see the extent shrink again.
TEST_F(MainWindowTest, TheListboxScrollsSidewaysOverItsWidestLine) {
    const std::string long_name = std::string(150, 'n') + ".txt";
    const std::string archive = dir_ + "\\wide.zip";
    harness::write_file(archive, dialogs_test::stored_zip({{"short.txt", "a"}, {long_name, "b"}}));
    start(archive);
    ASSERT_EQ(harness::listbox_lines().size(), 2u);
    HDC dc = GetDC(frontend::member_listbox);
    // The line is measured in the program's own font. The former font goes back into the device
    // context before it is released.
    HGDIOBJ old = SelectObject(dc, frontend::fixed_font);
    SIZE widest;
    std::string line = harness::listbox_lines()[1];
    GetTextExtentPoint32A(dc, line.c_str(), int(line.size()), &widest);
    SelectObject(dc, old);
    ReleaseDC(frontend::member_listbox, dc);
    LRESULT extent = SendMessageA(frontend::member_listbox, LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GE(extent, widest.cx);
    // Up to two characters of margin are allowed, so the test does not depend on the exact
    // padding.
    EXPECT_LE(extent, widest.cx + 2 * frontend::char_width);
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(frontend::member_listbox, SB_HORZ, &si)) << "no horizontal scroll bar";
    // nMax is the last position and belongs to the range, so the range is nMax + 1 wide. There is
    // something to scroll to when that exceeds one page.
    EXPECT_GT(si.nMax + 1, int(si.nPage)) << "the long line can be scrolled into view";

    // Another archive with short names only: the extent follows it back down.
    SendMessageA(frontend::main_window, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(drop_of({harness::fixture("three.zip")})), 0);
    ASSERT_EQ(harness::listbox_lines().size(), 3u);
    EXPECT_LT(SendMessageA(frontend::member_listbox, LB_GETHORIZONTALEXTENT, 0, 0), extent);
}

// Three window sizes in the split view come first, then the widening by the long format, then the
// three views at 800 x 600. The short format is set beforehand, because the long one imposes a
// minimum width that the narrow case would not keep.
TEST_F(MainWindowTest, LayoutOfEachSizeAndView) {
    set_setting("Format", "short");
    start();
    struct Size {
        int w, h;
        Layout want;
        const char* why;
    };
    ASSERT_EQ(frontend::line_height, kLineHeight) << "the rectangles below are for this font";
    ASSERT_EQ(frontend::char_width, kCharWidth);
    const Size sizes[] = {
        {800, 600, kUsualSplit, "a usual window"},
        {640, 5 * kLineHeight, kLowSplit, "lower than 11 rows: laid out as 11"},
        {260, 480, kNarrowSplit, "narrow: the buttons are 60 pixels wide"},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.why);
        resize(s.w, s.h);
        expect_layout(s.want, cmd::view_split);
    }
    // Left 8 and right 68 make the 60 pixels that a button keeps in the narrow window. Four such
    // buttons and five gaps of 8 come to 280, the width that kNarrowSplit is laid out for.
    EXPECT_EQ(harness::child_rect(frontend::buttons[0]).right -
                  harness::child_rect(frontend::buttons[0]).left, 60);

    // The long format needs 70 characters: the window widens once, and stays wide.
    const int min_w = 70 * frontend::char_width + 2 * GetSystemMetrics(SM_CXBORDER) +
                      GetSystemMetrics(SM_CXVSCROLL);
    command(cmd::long_format);
    harness::pump();
    RECT w;
    GetWindowRect(frontend::main_window, &w);
    EXPECT_EQ(w.right - w.left, min_w + 2 * GetSystemMetrics(SM_CXFRAME));
    expect_layout(kLongSplit, cmd::view_split);
    command(cmd::short_format);
    harness::pump();
    RECT after;
    GetWindowRect(frontend::main_window, &after);
    EXPECT_EQ(after.right - after.left, w.right - w.left) << "switching back does not shrink";

    // The rectangles of the views are for this size, and the format switch has left the window at
    // another width.
    resize(800, 600);
    // Split comes last on purpose: it is reached from the status view, so the listbox and the
    // buttons have to be shown and placed again.
    const std::pair<int, Layout> views[] = {
        {cmd::view_listbox, kUsualListbox}, {cmd::view_status, kUsualStatus}, {cmd::view_split, kUsualSplit}};
    for (const auto& [view, want] : views) {
        SCOPED_TRACE(view);
        command(view);
        harness::pump();
        EXPECT_EQ(frontend::view_mode, view);
        EXPECT_TRUE(item_checked(view));
        EXPECT_EQ(IsWindowVisible(frontend::status_window) != 0, view != cmd::view_listbox);
        EXPECT_EQ(IsWindowVisible(frontend::member_listbox) != 0, view != cmd::view_status);
        expect_layout(want, view);
    }
}

TEST_F(MainWindowTest, FormatSwitchKeepsTheSelection) {
    set_setting("Format", "short");
    start(harness::fixture("many.zip"));
    command(cmd::deselect_all);
    SendMessageA(frontend::member_listbox, LB_SETSEL, TRUE, 2);
    SendMessageA(frontend::member_listbox, LB_SETSEL, TRUE, 5);
    command(cmd::long_format);
    EXPECT_EQ(SendMessageA(frontend::member_listbox, LB_GETSELCOUNT, 0, 0), 2);
    // LB_GETSEL gives a positive value for a selected line, 0 for an unselected one and -1 for a
    // line that does not exist, so the check has to be for greater than 0.
    EXPECT_GT(SendMessageA(frontend::member_listbox, LB_GETSEL, 2, 0), 0);
    EXPECT_GT(SendMessageA(frontend::member_listbox, LB_GETSEL, 5, 0), 0);
    EXPECT_TRUE(item_checked(cmd::long_format));
    EXPECT_FALSE(item_checked(cmd::short_format));
}

// The status window's own maximize and restore commands must lead to the same views as the View
// menu, with the buttons disabled as long as the status window has the whole area.
TEST_F(MainWindowTest, StatusWindowMaximizeAndRestoreDriveTheViews) {
    start(harness::fixture("three.zip"));
    // With FALSE this is the window's own copy of the system menu, in which removed items are
    // really absent. GetMenuState answers -1 for those.
    HMENU sys = GetSystemMenu(frontend::status_window, FALSE);
    for (UINT gone : {SC_SIZE, SC_MOVE, SC_CLOSE})
        EXPECT_EQ(GetMenuState(sys, gone, MF_BYCOMMAND), UINT(-1)) << gone;
    // Separators have no id to ask for, so the remaining items are looked at by position.
    for (int pos = 0; pos < GetMenuItemCount(sys); ++pos)
        EXPECT_FALSE(GetMenuState(sys, pos, MF_BYPOSITION) & MF_SEPARATOR) << pos;

    command(cmd::show_comment);
    SendMessageA(frontend::status_window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    harness::pump(100);
    EXPECT_EQ(frontend::view_mode, cmd::view_status);
    EXPECT_FALSE(IsWindowVisible(frontend::member_listbox));
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(enabled(k));
    harness::save_screenshot(frontend::main_window, "status_maximized");
    SendMessageA(frontend::status_window, WM_SYSCOMMAND, SC_RESTORE, 0);
    harness::pump(100);
    EXPECT_EQ(frontend::view_mode, cmd::view_split);
    EXPECT_TRUE(IsWindowVisible(frontend::member_listbox));
    // The selection has outlived the maximized state, so Extract is available again without a new
    // choice.
    EXPECT_TRUE(enabled(0));
}

// Each option is switched once, and its check mark and its value in the settings file must both
// follow.
TEST_F(MainWindowTest, OptionCommandsToggleTheirCheckAndWriteTheirKey) {
    start(harness::fixture("three.zip"));
    struct Toggle {
        int item;
        const char* key;
        const char* after;
    };
    // Re-createDirs is on at the start of a test and goes to "no"; the other five are off and go
    // to "yes".
    const Toggle toggles[] = {
        {cmd::recreate_dirs, "Re-createDirs", "no"}, {cmd::overwrite, "Overwrite", "yes"},
        {cmd::translate, "Translate", "yes"},        {cmd::auto_clear, "AutoClearStatus", "yes"},
        {cmd::unzip_to_zip_dir, "UnzipToZipDir", "yes"}, {cmd::dos_names, "DosNames", "yes"},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.key);
        bool was = item_checked(t.item);
        command(t.item);
        EXPECT_NE(item_checked(t.item), was);
        EXPECT_EQ(setting(t.key), t.after);
    }
    // Builds on the loop above, which has left UnzipToZipDir switched on. The command below
    // switches it off again, and Unzip To becomes available.
    EXPECT_TRUE(item_grey(cmd::unzip_to)) << "Unzip To is grey while extracting beside the archive";
    EXPECT_STREQ(frontend::work->unzip_to_dir, frontend::work->archive_dir);
    command(cmd::unzip_to_zip_dir);
    EXPECT_FALSE(item_grey(cmd::unzip_to));

    command(cmd::action_test);
    EXPECT_EQ(frontend::lb_action, cmd::action_test);
    EXPECT_TRUE(item_checked(cmd::action_test));
    EXPECT_FALSE(item_checked(cmd::action_display));
    EXPECT_EQ(setting("LBSelection"), "test");
}

// The three archives have different numbers of members, so the line count tells which one is open:
// still 3 after the drop of two files, and 2 after the single one.
TEST_F(MainWindowTest, OneDroppedFileOpensTwoChangeNothing) {
    start(harness::fixture("three.zip"));
    SendMessageA(frontend::main_window, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(drop_of({harness::fixture("many.zip"),
                                                   harness::fixture("nocomment.zip")})), 0);
    EXPECT_EQ(harness::listbox_lines().size(), 3u);
    SendMessageA(frontend::main_window, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(drop_of({harness::fixture("nocomment.zip")})), 0);
    EXPECT_EQ(harness::listbox_lines().size(), 2u);
    // A prefix test, as the caption goes on with the extraction folder.
    EXPECT_EQ(caption().rfind("Vespunar - nocomment.zip", 0), 0u) << caption();
}

// Cancelling does not bring the former archive back: list, caption and comment button are as they
// are without one.
TEST_F(MainWindowTest, CancelledOpenDialogLeavesNoArchive) {
    start(harness::fixture("three.zip"));
    // The answer must be waiting before the command is given, since the dialog is modal and
    // command() does not return until it is closed.
    answers_.expect({"Open", IDCANCEL});
    command(cmd::open);
    EXPECT_TRUE(harness::listbox_lines().empty());
    EXPECT_EQ(caption().rfind("Vespunar - (No .ZIP file)", 0), 0u) << caption();
    EXPECT_FALSE(enabled(3));
}

TEST_F(MainWindowTest, OpenDialogOpensTheChosenArchiveAndEntersItsDirectory) {
    set_setting("UnzipToZipDir", "yes");
    start(harness::fixture("three.zip"));
    // The archive is copied to a folder of its own, so that extracting beside it writes there and
    // not among the fixtures.
    const std::string other = harness::make_temp_dir("opened");
    const std::string path = other + "\\chosen.zip";
    ASSERT_TRUE(CopyFileA(harness::fixture("nocomment.zip").c_str(), path.c_str(), FALSE));
    answers_.expect({"Open", IDOK, 1148, path});  // the file-name box
    command(cmd::open);
    EXPECT_EQ(harness::listbox_lines().size(), 2u);
    EXPECT_EQ(caption(), "Vespunar - chosen.zip  -  " + other);
    // The folder is kept without a backslash at its end, which is why it can be compared with the
    // name of the temporary folder as it is.
    EXPECT_STREQ(frontend::work->archive_dir, other.c_str());
    command(cmd::select_all);
    command(cmd::extract);
    EXPECT_TRUE(harness::file_exists(other + "\\one.txt")) << "extracted beside the archive";
}

// A folder name with characters above 127 (in the ANSI and in the OEM set): the path reaches
// the file system unspoilt whichever way the archive was opened.
TEST_F(MainWindowTest, ArchiveInAFolderWithAccentedNameOpensAndExtractsBesideIt) {
    set_setting("UnzipToZipDir", "yes");
    // The two escapes are single bytes above 127. A hex escape runs on as long as hex digits
    // follow; here the blank and the v end them.
    const std::string folder = harness::make_temp_dir("caf\xe9 na\xefve");
    const std::string path = folder + "\\x.zip";
    ASSERT_TRUE(CopyFileA(harness::fixture("nocomment.zip").c_str(), path.c_str(), FALSE));
    start(path);
    EXPECT_EQ(harness::listbox_lines().size(), 2u) << harness::status_text();
    EXPECT_EQ(caption(), "Vespunar - x.zip  -  " + folder);
    command(cmd::select_all);
    command(cmd::extract);
    EXPECT_TRUE(harness::file_exists(folder + "\\one.txt")) << harness::status_text();
    // One line is enough for the test run, and it is the member that the message below names.
    select_none_then_first();
    command(cmd::test);
    EXPECT_NE(harness::status_text().find("Testing: one.txt"), std::string::npos)
        << harness::status_text();

    // A copy of another archive, so that the line count goes from 2 to 3 and shows that the
    // dropped one was really opened.
    const std::string dropped = folder + "\\y.zip";
    ASSERT_TRUE(CopyFileA(harness::fixture("three.zip").c_str(), dropped.c_str(), FALSE));
    SendMessageA(frontend::main_window, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(drop_of({dropped})), 0);
    EXPECT_EQ(harness::listbox_lines().size(), 3u) << harness::status_text();
    command(cmd::show_comment);
    EXPECT_NE(harness::status_text().find("The comment of three.zip"), std::string::npos)
        << harness::status_text();
}

// Drops one file, as the shell hands over a wide name.
void drop_wide(const std::wstring& path) {
    // Two units more than the path: one for its terminator and one for the zero that ends the
    // list. A path of 10 characters takes 20 + 12 * 2 = 44 bytes.
    const std::size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    df->pFiles = sizeof(DROPFILES);
    // Marks the names as UTF-16. Without it the receiver would read them as 8-bit text and stop at
    // the first zero byte.
    df->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(h);
    SendMessageW(frontend::main_window, WM_DROPFILES, reinterpret_cast<WPARAM>(h), 0);
}

// A folder whose name no ANSI code page holds (Japanese and Greek): dropped, the archive in it
// is listed, its members are extracted beside it and tested, and the caption shows the folder
// as it is named.
TEST_F(MainWindowTest, ArchiveInAFolderNamedOutsideTheAnsiCodePage) {
    set_setting("UnzipToZipDir", "yes");
    // Written with escapes, so that the name does not depend on the encoding the compiler assumes
    // for the source text.
    const std::wstring folder =
        wide_of_ansi(harness::make_temp_dir("wide")) + L"\\\u65E5\u672C \u0395\u03BB\u03BB\u03AC\u03B4\u03B1";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring path = folder + L"\\x.zip";
    ASSERT_TRUE(CopyFileW(wide_of_ansi(harness::fixture("nocomment.zip")).c_str(), path.c_str(), FALSE));
    start();
    drop_wide(path);
    EXPECT_EQ(harness::listbox_lines().size(), 2u) << harness::status_text();
    wchar_t shown[512];
    // Read through the wide API, because caption() would lose the letters that the code page
    // lacks.
    GetWindowTextW(frontend::main_window, shown, 512);
    EXPECT_EQ(std::wstring(shown), L"Vespunar - x.zip  -  " + folder);
    command(cmd::select_all);
    command(cmd::extract);
    EXPECT_NE(GetFileAttributesW((folder + L"\\one.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << harness::status_text();
    select_none_then_first();
    command(cmd::test);
    EXPECT_NE(harness::status_text().find("Testing: one.txt"), std::string::npos) << harness::status_text();
}

// Deep project folders and synced cloud folders put archives beyond MAX_PATH: each way in opens
// such an archive whole, and its members are extracted beside it.
class LongPathTest : public MainWindowTest {
protected:
    // Makes three nested folders of 120 letters and puts an archive into the innermost. Each level
    // adds 121 units with its backslash, 363 in all, which is more than MAX_PATH even before the
    // temporary folder is counted.
    void SetUp() override {
        MainWindowTest::SetUp();
        folder_ = wide_of_ansi(harness::make_temp_dir("deep"));
        for (wchar_t c : {L'p', L'q', L'r'}) {
            folder_ += L"\\" + std::wstring(120, c);
            ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder_).c_str(), nullptr));
        }
        path_ = folder_ + L"\\deep.zip";
        ASSERT_GT(path_.size(), std::size_t(MAX_PATH));
        ASSERT_TRUE(CopyFileW(wide_of_ansi(harness::fixture("nocomment.zip")).c_str(),
                              (L"\\\\?\\" + path_).c_str(), FALSE));
    }
    // The program keeps the path as UTF-8, so it is widened here for the comparison with path_.
    static std::wstring archive_path() { return frontend::wide_from_utf8(frontend::work->archive_path); }
    // Listed, and extracted beside the archive.
    void expect_opened_and_extracted(const char* how) {
        SCOPED_TRACE(how);
        // Equality, not a prefix: a path cut short on the way in would be caught here even if some
        // file had been opened.
        EXPECT_EQ(archive_path(), path_);
        EXPECT_EQ(harness::listbox_lines().size(), 2u) << harness::status_text();
        command(cmd::select_all);
        command(cmd::extract);
        EXPECT_NE(GetFileAttributesW((L"\\\\?\\" + folder_ + L"\\one.txt").c_str()), INVALID_FILE_ATTRIBUTES)
            << harness::status_text();
        // Removed, so that another extraction into the same folder would meet no file to replace.
        DeleteFileW((L"\\\\?\\" + folder_ + L"\\one.txt").c_str());
    }
    std::wstring folder_, path_;
};

TEST_F(LongPathTest, OpensFromTheCommandLine) {
    set_setting("UnzipToZipDir", "yes");
    // The quotes keep the path in one piece if the temporary folder's name has a blank in it.
    start("\"" + frontend::utf8_from_wide(path_) + "\"");
    expect_opened_and_extracted("the command line");
}

TEST_F(LongPathTest, OpensWhenDropped) {
    set_setting("UnzipToZipDir", "yes");
    start();
    drop_wide(path_);
    expect_opened_and_extracted("a drop");
    wchar_t shown[1024];
    GetWindowTextW(frontend::main_window, shown, 1024);
    EXPECT_EQ(std::wstring(shown), L"Vespunar - deep.zip  -  " + folder_) << "the folder whole in the caption";
}

// A path longer than the window and the engine hold is refused whole, with a box, and the
// archive that was open stays open: cut short, the path would name another file.
TEST_F(LongPathTest, ADroppedPathTooLongToHoldIsRefusedWithABox) {
    // An archive is open beforehand, since the point is that the refusal leaves it as it was.
    start(harness::fixture("three.zip"));
    // Grows by 201 units a round until it has at least 4100, past the 4,095 bytes that the box
    // names. None of these folders needs to exist.
    std::wstring too_long = folder_;
    while (too_long.size() < 4100) too_long += L"\\" + std::wstring(200, L'x');
    too_long += L"\\far.zip";
    answers_.expect({"Vespunar", IDOK});
    drop_wide(too_long);
    ASSERT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(answers_.seen()[0].text, "Cannot open far.zip: its path is longer than 4,095 bytes.");
    // Compared without regard to case, as Windows file names are.
    EXPECT_EQ(lstrcmpiA(frontend::work->archive_path, harness::fixture("three.zip").c_str()), 0)
        << frontend::work->archive_path;
    EXPECT_EQ(harness::listbox_lines().size(), 3u);
}

// Beside an archive in a long folder the extraction folder is that folder; the Unzip To dialog,
// which holds far less, still opens and leaves it as it was when cancelled.
TEST_F(LongPathTest, TheUnzipToDialogOpensBesideAnArchiveInALongFolder) {
    start("\"" + frontend::utf8_from_wide(path_) + "\"");
    // The folder must already be there whole before the dialog opens, or finding it unchanged
    // afterwards would say nothing.
    ASSERT_EQ(frontend::wide_from_utf8(frontend::work->unzip_to_dir), folder_);
    answers_.expect({"Unzip To", IDCANCEL});
    command(cmd::unzip_to);
    EXPECT_EQ(answers_.seen().size(), 1u);
    EXPECT_EQ(frontend::wide_from_utf8(frontend::work->unzip_to_dir), folder_);
}

// Where the system takes no current folder that long (Windows without long paths enabled), the
// members still land beside the archive, and none in the folder that was current before.
TEST_F(LongPathTest, ExtractsBesideItWhereTheSystemRefusesSoLongACurrentFolder) {
    set_setting("UnzipToZipDir", "yes");
    // The current folder is set to one the test knows, so that a member written to the wrong place
    // would turn up there, where the check further down looks for it.
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    // Switched on before start(), because the archive on the command line is opened in there.
    platform::fault::refuse_long_current_directory(true);
    start("\"" + frontend::utf8_from_wide(path_) + "\"");
    expect_opened_and_extracted("the command line");
    EXPECT_FALSE(harness::file_exists(dir_ + "\\one.txt"));
    char current[4096];
    ASSERT_TRUE(platform::current_directory(current, sizeof current));
    EXPECT_EQ(frontend::wide_from_utf8(current), folder_) << "the file layer's own current folder";
    // The refusal is lifted first, then the short folder is set through the file layer, and the
    // last check sees that this one is taken up again.
    platform::fault::refuse_long_current_directory(false);
    ASSERT_TRUE(platform::set_current_directory(dir_.c_str()));
    ASSERT_TRUE(platform::current_directory(current, sizeof current));
    EXPECT_EQ(lstrcmpiA(current, dir_.c_str()), 0) << "a short folder is the system's again: " << current;
}

// The dialog under Wine takes no typed path beyond MAX_PATH itself; one far beyond the 127 bytes
// the window once held is what it can hand over here. The window's buffer takes the longest.
TEST_F(LongPathTest, OpensFromTheOpenDialog) {
    // Replaces the deep folder from SetUp. Both members are set anew because
    // expect_opened_and_extracted compares with path_ and looks for the member in folder_.
    folder_ = wide_of_ansi(harness::make_temp_dir("dialog")) + L"\\" + std::wstring(150, L's');
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    path_ = folder_ + L"\\chosen.zip";
    ASSERT_GT(path_.size(), 200u);
    ASSERT_TRUE(CopyFileW(wide_of_ansi(harness::fixture("nocomment.zip")).c_str(), path_.c_str(), FALSE));
    set_setting("UnzipToZipDir", "yes");
    start();
    answers_.expect({"Open", IDOK, 1148, frontend::utf8_from_wide(path_)});  // the file-name box
    command(cmd::open);
    expect_opened_and_extracted("the Open dialog");
}

TEST_F(MainWindowTest, CopyIsGreyWhileTheStatusTextIsEmpty) {
    start(harness::fixture("three.zip"));
    // Position 1 is the second popup of the menu bar, counted from 0.
    HMENU edit = GetSubMenu(GetMenu(frontend::main_window), 1);
    // Stands in for opening the menu, as the item's state is brought up to date on this message.
    // The last argument is the popup's position. It is sent again below, because the state does
    // not follow the text by itself.
    SendMessageA(frontend::main_window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 1);
    EXPECT_TRUE(item_grey(cmd::copy_status));
    command(cmd::show_comment);
    SendMessageA(frontend::main_window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 1);
    EXPECT_FALSE(item_grey(cmd::copy_status));
}

TEST(CenterOnParent, CentresAndPutsXOnAMultipleOfEight) {
    // Popup windows without a frame: position and size are screen coordinates and are taken
    // exactly as given.
    HWND parent = CreateWindowA("STATIC", "", WS_POPUP, 101, 40, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    HWND dialog = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr,
                                nullptr, nullptr);
    frontend::center_on_parent(parent, dialog);
    RECT r;
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 200) << "101 + 100 + 4 = 205, cleared to 200";
    // Vertically there is no rounding: (200 - 50) / 2 = 75 below the parent's top at 40, so 115.
    EXPECT_EQ(r.top, 40 + 75);
    DestroyWindow(dialog);
    DestroyWindow(parent);
}

// The separator found is cut off if it is a backslash but kept if it is a colon, so a file in the
// root gives "C:" and a path relative to a drive gives "D:". A name with neither comes back whole.
TEST(ArchiveDirOf, CutsAtTheLastBackslashOrColon) {
    struct Case {
        const char* path;
        const char* dir;
    };
    const Case cases[] = {
        {"C:\\FOO.ZIP", "C:"}, {"C:\\ARC\\FOO.ZIP", "C:\\ARC"}, {"D:FOO.ZIP", "D:"},
        {"FOO.ZIP", "FOO.ZIP"},
    };
    for (const Case& c : cases) {
        // The function is given no size, so the buffer has the program's full path size.
        char out[frontend::kPathSize];
        frontend::archive_dir_of(c.path, out);
        EXPECT_STREQ(out, c.dir) << c.path;
    }
}

}  // namespace
