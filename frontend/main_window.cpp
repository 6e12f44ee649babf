// The main window procedure, its commands and its layout.
#include "frontend/main_window.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/listing_format.h"
#include "engine/run.h"
#include "frontend/app_state.h"
#include "frontend/dialogs.h"
#include "frontend/gui_host.h"
#include "frontend/keyboard_help.h"
#include "frontend/path_text.h"
#include "frontend/pattern_dialog.h"
#include "frontend/run_worker.h"
#include "frontend/selection_runs.h"
#include "frontend/sound_options.h"
#include "frontend/status_text.h"
#include "frontend/status_window.h"
#include "frontend/unzip_to.h"
#include "frontend/wide_text.h"
#include "frontend/window_placement.h"
#include "platform/files.h"

namespace frontend {

// Runs the program's main window: its procedure receives messages, sends commands through a table
// of handlers, and lists the open archive in a listbox between a painted heading and a totals
// line. Handlers share global state: the archive path in work, the view mode, the option bits and
// the row counts that the layout computes for painting. Changing the archive takes a fixed order:
// set the path, derive its directories, refill the listbox, then refresh buttons, totals and
// caption. While a run is in progress, commands are cut down to cancelling and moving the focus,
// and closing waits until the run reports its end.
HWND main_window = nullptr;
HWND member_listbox = nullptr;
HWND status_window = nullptr;
// In the order extract, display, test, show comment. The index is also the offset from
// cmd::extract and, for the first three, the mode given to run_mode, so the order must not change.
HWND buttons[4] = {};
HFONT fixed_font = nullptr;
// Placeholder sizes until on_create measures the fixed font; layout and painting count in these
// units.
int char_width = 8;
int line_height = 16;
int cx_border = 1;
int cy_border = 1;
// Read back from the listbox at the end of refill_listbox. Commands test it instead of asking the
// listbox, so code that adds or removes rows elsewhere must keep it up to date.
int lb_item_count = 0;
int lb_rows = 2;
int status_rows = 0;
int name_column = 58;
SubclassEntry subclass_table[kSubclassCount] = {};
HACCEL main_accelerators = nullptr;
HWND cancel_button = nullptr;

namespace {

// State private to this window procedure. There is one instance, filled in by on_create, so the
// code supports a single main window.
struct MainWindowState {
    HBRUSH grey_brush = nullptr;      // system grey-text colour, for the painted rows
    HMENU menu = nullptr;
    UINT commdlg_help_message = 0;    // the registered "commdlg_help"
    using DragAcceptFilesFn = void(WINAPI*)(HWND, BOOL);
    // Stays null when shell32.dll is not loaded or lacks the function; accept_drops then does
    // nothing.
    DragAcceptFilesFn drag_accept_files = nullptr;
    bool close_after_run = false;     // WM_CLOSE came while a run went: close when it has ended
};
MainWindowState st;

// Least width of the listing in characters, by format. layout_main_window turns it into pixels and
// widens a narrower window when asked to.
constexpr int kShortMinChars = 39;
constexpr int kLongMinChars = 70;
constexpr int kShortNameColumn = int(engine::kShortNameColumn);
constexpr int kLongNameColumn = int(engine::kLongNameColumn);

// The path doubles as the open flag: emptying its first byte is what closes the archive. The check
// on work lets this be called before that block exists.
bool archive_open() { return work && work->archive_path[0] != '\0'; }
bool long_listing() { return option_on(option::long_format); }

void check_item(int item, bool on) {
    CheckMenuItem(st.menu, item, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}
void enable_item(int item, bool on) {
    EnableMenuItem(st.menu, item, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// The text after the last backslash, else after the last colon, else all of it.
const char* name_part(const char* path) {
    // Searching for a single byte is sound in UTF-8, since the bytes of a multibyte character are
    // all 0x80 or above. "C:\docs\a.zip" gives "a.zip", and so does "C:a.zip".
    const char* slash = std::strrchr(path, '\\');
    if (slash) return slash + 1;
    const char* colon = std::strrchr(path, ':');
    return colon ? colon + 1 : path;
}

// Makes `wide` the archive's path. A path the engine cannot hold is refused with a box: cut
// short it would name another file. The archive path is left as it was then.
bool take_archive_path(HWND owner, const wchar_t* wide) {
    const std::string utf8 = utf8_from_wide(wide);
    // The strict comparison leaves one byte for the terminating null, which the copy below
    // includes by taking size() + 1 bytes.
    if (!utf8.empty() && utf8.size() < kArchivePathSize) {
        std::memcpy(work->archive_path, utf8.c_str(), utf8.size() + 1);
        return true;
    }
    const std::string text = "Cannot open " + std::string(name_part(utf8.c_str())) +
                             ": its path is longer than 4,095 bytes.";
    warning_box(owner, text.c_str(), "Vespunar");
    return false;
}

// The horizontal scroll range follows the widest line, so that a long name can be scrolled
// into view; the listbox shows its scroll bar only while that is wider than itself.
void set_listbox_extent() {
    HDC dc = GetDC(member_listbox);
    // A DC from GetDC starts with the default font, so the listbox's own font must be selected or
    // the measured widths would not match the rows shown. The old font goes back before the DC is
    // released.
    HGDIOBJ old = SelectObject(dc, fixed_font);
    int widest = 0;
    std::vector<wchar_t> line;
    for (int i = 0; i < lb_item_count; ++i) {
        LRESULT len = SendMessageW(member_listbox, LB_GETTEXTLEN, WPARAM(i), 0);
        if (len == LB_ERR) continue;
        // LB_GETTEXTLEN leaves out the terminating null, but LB_GETTEXT writes it, hence one more
        // element.
        line.resize(std::size_t(len) + 1);
        len = SendMessageW(member_listbox, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(line.data()));
        SIZE size;
        if (len != LB_ERR && GetTextExtentPoint32W(dc, line.data(), int(len), &size) && size.cx > widest)
            widest = size.cx;
    }
    SelectObject(dc, old);
    ReleaseDC(member_listbox, dc);
    // A character to spare, so that the last one is not cut by the border.
    SendMessageA(member_listbox, LB_SETHORIZONTALEXTENT, WPARAM(widest ? widest + char_width : 0), 0);
}

// Marks the two text rows under the listbox, separator and totals, for repainting. The listbox
// starts one row down, so with line_height 16 and lb_rows 10 the band runs from y = 176 to y =
// 208.
void invalidate_totals_band() {
    RECT lb;
    GetClientRect(member_listbox, &lb);
    RECT band = {0, (lb_rows + 1) * line_height, lb.right, (lb_rows + 3) * line_height};
    InvalidateRect(main_window, &band, TRUE);
}

// ---- commands -------------------------------------------------------------------------------

void command_open(HWND hwnd, int, int) {
    // Drops stay off while the dialog is up, so that a dropped file cannot replace the archive
    // halfway through this command.
    accept_drops(false);
    // The old archive's folder becomes the dialog's starting folder, so it must be taken before
    // the path is cleared below.
    if (archive_open())
        archive_dir_of(work->archive_path, work->archive_dir);
    else
        work->archive_dir[0] = '\0';
    work->text_scratch[0] = '\0';
    work->archive_path[0] = '\0';

    // The wide dialog: the chosen path reaches the engine whole, whatever the ANSI code page,
    // in a buffer that holds the longest path the dialog can give.
    std::vector<wchar_t> chosen(kWidePathUnits, L'\0');
    wchar_t title[MAX_PATH] = L"";
    const std::wstring initial_dir = wide_of(work->archive_dir);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter =
        L"Zip Files (*.zip)\0*.zip\0Self-extracting Files (*.exe)\0*.exe\0All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = chosen.data();
    ofn.nMaxFile = DWORD(chosen.size());
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = MAX_PATH;
    // A null initial directory leaves the choice of starting folder to the system.
    bool no_initial_dir = option_on(option::unzip_to_archive_dir) || !work->archive_dir[0];
    ofn.lpstrInitialDir = no_initial_dir ? nullptr : initial_dir.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_SHOWHELP | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    // The Help button that OFN_SHOWHELP adds sends the registered message to the owner window,
    // which then opens the topic held in help_context. It must be set before the dialog opens.
    help_context = 101;

    if (GetOpenFileNameW(&ofn) && take_archive_path(hwnd, chosen.data())) {
        archive_dir_of(work->archive_path, work->archive_dir);
        if (option_on(option::unzip_to_archive_dir) || !work->unzip_to_dir[0])
            lstrcpyA(work->unzip_to_dir, work->archive_dir);
        // Extraction beside the archive writes into the current directory, and the dialog
        // does not always leave the chosen file's folder current (a typed path does not).
        change_directory(work->archive_dir);
    } else {
        work->archive_path[0] = '\0';  // a cancelled dialog closes the archive
    }
    // Runs after a cancel too: with the path empty it clears the rows, the totals and the name in
    // the caption.
    show_new_archive();
    accept_drops(true);
}

void command_unzip_to(HWND hwnd, int, int) {
    accept_drops(false);
    if (choose_unzip_to_dir(hwnd)) update_caption();
    accept_drops(true);
}

// Goes through WM_CLOSE, so the menu command and the window's close box end the program by the
// same path.
void command_exit(HWND hwnd, int, int) { SendMessageA(hwnd, WM_CLOSE, 0, 0); }

// Serves both Select All and Deselect All: the comparison with the id gives the TRUE or FALSE that
// LB_SELITEMRANGE expects. The listbox sends no LBN_SELCHANGE for a change made by message, so the
// buttons have to be updated here.
void command_select_range(HWND, int id, int) {
    if (lb_item_count > 0)
        SendMessageA(member_listbox, LB_SELITEMRANGE, id == cmd::select_all,
                     MAKELPARAM(0, lb_item_count - 1));
    update_buttons();
}

void command_pattern(HWND hwnd, int, int) {
    // The pattern dialog is modeless and the command stays available while it is open; a second
    // request is ignored.
    if (!pattern_dialog) open_pattern_dialog(hwnd);
}

void command_clear_status(HWND, int, int) {
    PostMessageA(status_window, WM_COMMAND, cmd::clear_status, 0);
}

void command_copy_status(HWND hwnd, int, int) { status_copy_to_clipboard(hwnd); }

// Switches between short and long listing. The rows are rebuilt by listing the archive again,
// which drops the selection, so it is saved first and put back by index afterwards.
void command_format(HWND hwnd, int id, int) {
    bool to_long = id == cmd::long_format;
    if (to_long == long_listing()) return;
    HLOCAL saved = nullptr;
    int count = save_selection(&saved);
    check_item(cmd::short_format, !to_long);
    check_item(cmd::long_format, to_long);
    // The option bit must change before the refill, because refill_listbox and the layout both
    // read the format through long_listing().
    set_option_bit(option::long_format, to_long);
    name_column = to_long ? kLongNameColumn : kShortNameColumn;
    refill_listbox();
    // Widening is allowed here since long rows need 70 characters where short ones need 39; going
    // back to short does not shrink the window.
    layout_main_window(true);
    write_setting(key::format, to_long ? "long" : "short");
    // restore_selection also frees the block. With a count of 0 or -1 no block was handed over, so
    // there is nothing to free.
    if (count > 0) restore_selection(count, saved);
    update_buttons();
    // The heading is painted on the main window itself, so refilling the listbox does not refresh
    // it.
    RECT client;
    GetClientRect(hwnd, &client);
    RECT header = {0, 0, client.right, line_height};
    InvalidateRect(hwnd, &header, TRUE);
    invalidate_totals_band();
    UpdateWindow(hwnd);
}

// Changes view by way of the split view: first the old view is undone until both panes show, then
// the pane the new view leaves out is hidden. Going from listbox only to status only, for example,
// shows the status window, lays out the split, and then calls set_view to maximize it.
void command_view(HWND hwnd, int id, int) {
    if (id == view_mode) return;
    check_item(view_mode, false);
    if (view_mode == cmd::view_listbox) {
        EnableWindow(status_window, TRUE);
        ShowWindow(status_window, SW_SHOWNORMAL);
        // The layout reads view_mode, so it has to be set before each layout call, this
        // intermediate one included.
        view_mode = cmd::view_split;
        layout_main_window(false);
    } else if (view_mode == cmd::view_status) {
        set_view(cmd::view_split);
    }
    if (id == cmd::view_listbox) {
        EnableWindow(status_window, FALSE);
        ShowWindow(status_window, SW_HIDE);
    } else if (id == cmd::view_status) {
        set_view(cmd::view_status);
    }
    view_mode = std::int16_t(id);
    layout_main_window(false);
    check_item(id, true);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Toggle an option bit, its check mark and its settings key together.
bool set_option(std::uint16_t bit, int item, const char* key) {
    // The new state is the opposite of the stored bit, not of the check mark, so the bit decides
    // if the two ever differ. The new state is returned for callers with more to do.
    bool on = !option_on(bit);
    set_option_bit(bit, on);
    check_item(item, on);
    write_yes_no(key, on);
    return on;
}

void command_recreate_dirs(HWND, int, int) {
    set_option(option::recreate_dirs, cmd::recreate_dirs, key::recreate_dirs);
}
void command_overwrite(HWND, int, int) {
    set_option(option::overwrite_existing, cmd::overwrite, key::overwrite);
}
void command_translate(HWND, int, int) {
    set_option(option::translate_crlf, cmd::translate, key::translate);
}
void command_dos_names(HWND, int, int) { set_option(option::dos_names, cmd::dos_names, key::dos_names); }
void command_auto_clear(HWND, int, int) {
    set_option(option::auto_clear_status, cmd::auto_clear, key::auto_clear_status);
}
void command_unzip_to_zip_dir(HWND, int, int) {
    // While this option is on, the target folder follows the archive, so the command for choosing
    // one is greyed. Turning it off leaves the last folder in place as the target.
    bool on = set_option(option::unzip_to_archive_dir, cmd::unzip_to_zip_dir, key::unzip_to_zip_dir);
    enable_item(cmd::unzip_to, !on);
    if (on && work->archive_dir[0]) {
        lstrcpyA(work->unzip_to_dir, work->archive_dir);
        update_caption();
    }
}

void command_lb_action(HWND hwnd, int id, int) {
    if (id == lb_action) return;
    check_item(lb_action, false);
    check_item(id, true);
    lb_action = std::int16_t(id);
    static constexpr const char* kValues[] = {"extract", "display", "test"};
    // The index needs the three action ids to be consecutive, in the order extract, display, test.
    write_setting(key::lb_selection, kValues[id - cmd::action_extract]);
    RECT b, client;
    GetWindowRect(buttons[0], &b);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&b), 2);
    GetClientRect(hwnd, &client);
    // The black frame around the default action's button lies one border width outside it, so the
    // band is that much taller than the buttons. It spans the whole width to erase the old frame
    // and draw the new one together.
    RECT band = {0, b.top - cy_border, client.right, b.bottom + cy_border};
    InvalidateRect(hwnd, &band, TRUE);
}

void command_sound(HWND hwnd, int, int) { sound_options_command(hwnd); }
void command_help_index(HWND hwnd, int, int) { help_index(hwnd); }
void command_windows_help(HWND hwnd, int, int) { help_using(hwnd); }

void command_about(HWND hwnd, int, int) {
    accept_drops(false);
    DialogBoxParamW(app_instance, L"ABOUT", hwnd, ABOUTPROC, 0);
    accept_drops(true);
}

// Buttons 122-124 and the double-click: the mode is 0 extract, 1 display, 2 test.
void run_mode(HWND hwnd, int mode) {
    accept_drops(false);
    if (mode == 1 && option_on(option::auto_clear_status))
        SendMessageA(status_window, WM_COMMAND, cmd::clear_status, 0);
    run_on_selection(hwnd, mode);
    accept_drops(true);
}

// The ids follow one another from cmd::extract, so the difference is the mode: the Test button
// gives 2.
void command_button(HWND hwnd, int id, int) { run_mode(hwnd, id - cmd::extract); }

void command_listbox(HWND hwnd, int, int code) {
    if (lb_item_count <= 0) return;
    if (code == LBN_SELCHANGE) {
        update_buttons();
    } else if (code == LBN_DBLCLK) {
        // Brings the buttons in line with the selection the double-click made before the run
        // starts. The mode comes from the menu's default action, so with action_test chosen the
        // next line passes 2.
        update_buttons();
        run_mode(hwnd, lb_action - cmd::action_extract);
    }
}

void command_show_comment(HWND hwnd, int, int) {
    // The S key reaches here even while the button is grey; with no archive there is nothing
    // to show, and the engine would only complain about an empty archive name.
    if (!archive_open()) return;
    accept_drops(false);
    show_archive_comment(hwnd);
    accept_drops(true);
}

void command_focus_status(HWND, int, int) { SetFocus(status_window); }

// One row links a command id to its handler. The id is passed on, so one function can serve
// several rows, and the notification code matters to the listbox handler.
struct Command {
    int id;
    void (*run)(HWND hwnd, int id, int code);
};
constexpr Command kCommands[] = {
    {cmd::open, command_open},
    {cmd::unzip_to, command_unzip_to},
    {cmd::exit, command_exit},
    {cmd::select_all, command_select_range},
    {cmd::deselect_all, command_select_range},
    {cmd::select_pattern, command_pattern},
    {cmd::clear_status, command_clear_status},
    {cmd::copy_status, command_copy_status},
    {cmd::short_format, command_format},
    {cmd::long_format, command_format},
    {cmd::view_split, command_view},
    {cmd::view_listbox, command_view},
    {cmd::view_status, command_view},
    {cmd::recreate_dirs, command_recreate_dirs},
    {cmd::overwrite, command_overwrite},
    {cmd::translate, command_translate},
    {cmd::dos_names, command_dos_names},
    {cmd::unzip_to_zip_dir, command_unzip_to_zip_dir},
    {cmd::auto_clear, command_auto_clear},
    {cmd::action_extract, command_lb_action},
    {cmd::action_display, command_lb_action},
    {cmd::action_test, command_lb_action},
    {cmd::sound_options, command_sound},
    {cmd::help_index, command_help_index},
    {cmd::windows_help, command_windows_help},
    {cmd::about, command_about},
    {cmd::listbox, command_listbox},
    {cmd::extract, command_button},
    {cmd::display, command_button},
    {cmd::test, command_button},
    {cmd::show_comment, command_show_comment},
    {cmd::focus_status, command_focus_status},
};

// ---- messages -------------------------------------------------------------------------------

HWND create_child(const wchar_t* cls, const wchar_t* title, DWORD style, int id, HWND parent) {
    return CreateWindowW(cls, title, style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app_instance, nullptr);
}

BOOL on_create(HWND hwnd, LPCREATESTRUCT cs) {
    // Set first because the layout, the caption and accept_drops work through this global and
    // return early or do nothing while it is null.
    main_window = hwnd;
    cx_border = GetSystemMetrics(SM_CXBORDER);
    cy_border = GetSystemMetrics(SM_CYBORDER);
    app_instance = cs->hInstance;
    main_accelerators = LoadAcceleratorsA(app_instance, "VespunarAccels");
    st.grey_brush = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));

    st.menu = GetMenu(hwnd);
    check_item(cmd::recreate_dirs, option_on(option::recreate_dirs));
    check_item(long_listing() ? cmd::long_format : cmd::short_format, true);
    check_item(cmd::overwrite, option_on(option::overwrite_existing));
    check_item(cmd::translate, option_on(option::translate_crlf));
    check_item(cmd::dos_names, option_on(option::dos_names));
    check_item(lb_action, true);
    check_item(cmd::unzip_to_zip_dir, option_on(option::unzip_to_archive_dir));
    check_item(cmd::auto_clear, option_on(option::auto_clear_status));
    if (option_on(option::unzip_to_archive_dir)) enable_item(cmd::unzip_to, false);
    // Must agree with the stored format before the first refill, as command_format does when the
    // format changes.
    name_column = long_listing() ? kLongNameColumn : kShortNameColumn;

    wait_cursor = LoadCursor(nullptr, IDC_WAIT);
    // A stock object, so on_destroy does not delete it, unlike the brush.
    fixed_font = static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, fixed_font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    char_width = tm.tmAveCharWidth;
    line_height = tm.tmHeight + tm.tmExternalLeading;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);

    member_listbox = create_child(L"listbox", nullptr,
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL |
                                      LBS_NOTIFY | LBS_EXTENDEDSEL,
                                  cmd::listbox, hwnd);
    // Returning FALSE makes the window procedure answer WM_CREATE with -1, and the creation of the
    // main window fails.
    if (!member_listbox) return FALSE;
    install_kbdproc(member_listbox);
    SendMessageA(member_listbox, WM_SETFONT, reinterpret_cast<WPARAM>(fixed_font), FALSE);
    ShowWindow(member_listbox, SW_SHOW);
    UpdateWindow(member_listbox);

    status_window = create_child(L"MsgWndw", L"Status",
                                 WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_VSCROLL |
                                     WS_HSCROLL | WS_MAXIMIZEBOX,
                                 cmd::status_window, hwnd);
    if (!status_window) return FALSE;
    SendMessageA(status_window, WM_SETFONT, reinterpret_cast<WPARAM>(fixed_font), TRUE);
    install_kbdproc(status_window);

    static constexpr const wchar_t* kButtonTexts[] = {L"E&xtract", L"&Display", L"&Test",
                                                      L"&Show Comment"};
    for (int k = 0; k < 4; ++k) {
        buttons[k] = create_child(L"button", kButtonTexts[k], WS_CHILD | BS_PUSHBUTTON,
                                  cmd::extract + k, hwnd);
        if (!buttons[k]) return FALSE;
        ShowWindow(buttons[k], SW_SHOW);
        install_kbdproc(buttons[k]);
    }

    // Created hidden and laid out on the same spot as Show Comment. Its failure is tolerated: the
    // layout checks for null before moving it.
    cancel_button = create_child(L"button", L"Cancel", WS_CHILD | BS_PUSHBUTTON, cmd::cancel_run, hwnd);

    if (archive_open()) {
        // The command line named an archive. A negative result means it could not be opened, so
        // path and directory are cleared before the refill below would try to list it; otherwise
        // its directories are derived first, since the caption shows one of them.
        if (cmdline_open_result < 0) {
            notice_box(hwnd, ("Cannot open " + std::string(name_part(work->archive_path))).c_str());
            work->archive_path[0] = '\0';
            work->archive_dir[0] = '\0';
        } else {
            adopt_archive();
        }
    }

    update_caption();
    refill_listbox();
    SendMessageA(member_listbox, LB_SETSEL, TRUE, 0);
    update_buttons();
    layout_main_window(true);
    st.commdlg_help_message = RegisterWindowMessageA(HELPMSGSTRINGA);
    HMODULE shell = GetModuleHandleA("shell32.dll");
    st.drag_accept_files = shell ? reinterpret_cast<MainWindowState::DragAcceptFilesFn>(
                                       reinterpret_cast<void*>(GetProcAddress(shell, "DragAcceptFiles")))
                                 : nullptr;
    // Has to follow the lookup above, as accept_drops does nothing until the function pointer is
    // set.
    accept_drops(true);
    return TRUE;
}

void on_destroy(HWND hwnd) {
    if (run_in_progress()) {  // the run must not outlive the windows it reports to
        request_stop();
        finish_operation();
    }
    // The window still exists during WM_DESTROY, so its placement can still be read here.
    save_window_placement(hwnd);
    accept_drops(false);
    if (st.grey_brush) DeleteObject(st.grey_brush);
    st.grey_brush = nullptr;
    help_quit(hwnd);
    clear_listing_entries();
    // From here on update_caption, layout_main_window and accept_drops see no window and leave it
    // alone.
    main_window = nullptr;
    PostQuitMessage(0);
}

void on_size(HWND, UINT state, int, int) {
    layout_main_window(false);
    // The caption of a minimized window leaves out the directory. Minimizing the program's
    // only window need not change the activation, so the size change rebuilds it as well.
    static bool was_minimized = false;
    const bool minimized = state == SIZE_MINIMIZED;
    if (minimized != was_minimized) update_caption();
    was_minimized = minimized;
}

void on_set_focus(HWND, HWND) {
    // The keyboard handling lives in the children's subclass procedure, so the main window hands
    // focus on at once. In the status view the listbox is hidden and disabled and could not take
    // it.
    SetFocus(view_mode == cmd::view_status ? status_window : member_listbox);
}

void on_paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT lb;
    GetClientRect(member_listbox, &lb);
    if (RectVisible(hdc, &lb)) UpdateWindow(member_listbox);
    paint_content(hdc);
    EndPaint(hwnd, &ps);
}

void on_command(HWND hwnd, int id, HWND, UINT code) {
    // An id without a row in the table is ignored.
    for (const Command& c : kCommands) {
        if (c.id == id) {
            c.run(hwnd, id, int(code));
            return;
        }
    }
}

void on_init_menu_popup(HWND, HMENU popup, UINT position, BOOL system_menu) {
    // Position 1 is the second menu on the bar. Its copy command is greyed just before the menu
    // opens, if there is no status text to copy.
    if (!system_menu && position == 1)
        EnableMenuItem(popup, cmd::copy_status,
                       MF_BYCOMMAND | (status_text_length() ? MF_ENABLED : MF_GRAYED));
}

void on_drop_files(HWND hwnd, HDROP drop) {
    if (run_in_progress()) {  // the archive of a run under way stays open
        DragFinish(drop);
        return;
    }
    // The index 0xFFFFFFFF asks for the number of files. Only a drop of exactly one is taken; for
    // more, length stays 0 and the archive is left as it was.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    // Asked for its length first: a file deep in a project folder is far beyond MAX_PATH.
    UINT length = count == 1 ? DragQueryFileW(drop, 0, nullptr, 0) : 0;
    std::vector<wchar_t> dropped(std::size_t(length) + 1, L'\0');
    // The returned length leaves out the null while the buffer size counts it. A shorter result
    // means the path did not arrive whole, and it is not used.
    if (length > 0 && DragQueryFileW(drop, 0, dropped.data(), length + 1) == length &&
        take_archive_path(hwnd, dropped.data())) {
        adopt_archive();
        show_new_archive();
    }
    DragFinish(drop);
}

}  // namespace

// ---- the window procedure -----------------------------------------------------------------

LRESULT CALLBACK VESPUNARWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        return on_create(hwnd, reinterpret_cast<LPCREATESTRUCT>(lParam)) ? 0 : -1;
        // Each HANDLE_MSG expands to its own case label and return, so these lines are reached
        // although they stand after a return.
        HANDLE_MSG(hwnd, WM_DESTROY, on_destroy);
        HANDLE_MSG(hwnd, WM_SIZE, on_size);
        HANDLE_MSG(hwnd, WM_SETFOCUS, on_set_focus);
        HANDLE_MSG(hwnd, WM_INITMENUPOPUP, on_init_menu_popup);
        HANDLE_MSG(hwnd, WM_DROPFILES, on_drop_files);
    case WM_GETMINMAXINFO:
        set_min_track_size(hwnd, reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_ACTIVATE:
        update_caption();
        break;
    case WM_PAINT:
        // The status window covers everything in this view. Default processing validates the area;
        // returning 0 without BeginPaint would bring WM_PAINT back again and again.
        if (view_mode == cmd::view_status) break;
        on_paint(hwnd);
        return 0;
    case WM_PRINTCLIENT:
        if (view_mode != cmd::view_status) paint_content(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_CLOSE:
        // The run is only asked to stop here. The flag makes kRunDoneMessage destroy the window
        // later, after finish_operation has completed.
        if (run_in_progress()) {
            request_stop();
            st.close_after_run = true;
            return 0;
        }
        DestroyWindow(hwnd);
        return 0;
    case WM_COMMAND:
        // Comes before the help-mode test, so during a run a command is not turned into a help
        // request either.
        if (run_in_progress()) {
            // While a run goes, its Cancel is the one command the user has; a display run
            // itself asks for the focus on its text.
            if (LOWORD(wParam) == cmd::cancel_run) request_stop();
            if (LOWORD(wParam) == cmd::focus_status) command_focus_status(hwnd, cmd::focus_status, 0);
            return 0;
        }
        if (context_help_command(hwnd, wParam, lParam)) return 0;
        HANDLE_WM_COMMAND(hwnd, wParam, lParam, on_command);
        return 0;
    case kRunCallMessage:
        answer_run_call(lParam);
        return 0;
    case kRunDoneMessage:
        finish_operation();
        if (st.close_after_run) {
            st.close_after_run = false;
            DestroyWindow(hwnd);
        }
        return 0;
    case kRunProgressMessage:
        set_progress_percent(int(wParam));
        update_caption();
        return 0;
    case WM_TIMER:
        if (wParam == kRunDrainTimer) {
            drain_status_queue();
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && run_in_progress()) request_stop();
        break;
    case WM_SETCURSOR:
        // The wait cursor over everything but Cancel while a run goes.
        if (run_in_progress() && reinterpret_cast<HWND>(wParam) != cancel_button &&
            LOWORD(lParam) == HTCLIENT) {
            SetCursor(wait_cursor ? wait_cursor : LoadCursor(nullptr, IDC_WAIT));
            return TRUE;
        }
        // TRUE, so that a child under the mouse does not put its own cursor back.
        if (context_help_setcursor(hwnd)) return TRUE;
        break;
    case WM_INITMENU:
        return context_help_initmenu(hwnd);
    case WM_ENTERIDLE:
        context_help_enteridle(hwnd, wParam);
        break;
    default:
        // A registered message gets its number at run time and cannot be a case label.
        // Registration gives 0 on failure, and without the first test WM_NULL, also 0, would open
        // the help.
        if (st.commdlg_help_message && msg == st.commdlg_help_message) {
            help_for_common_dialog(hwnd);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- layout, painting, state ----------------------------------------------------------------

void layout_main_window(bool widen) {
    if (!main_window || !member_listbox) return;
    RECT rc;
    GetClientRect(main_window, &rc);
    int W = rc.right - rc.left + 1;
    int H = rc.bottom - rc.top + 1;
    const int lh = line_height, ch = char_width;

    if (view_mode == cmd::view_status) {
        MoveWindow(status_window, 0, 0, W, H, TRUE);
        status_rows = int(unsigned(H) / unsigned(lh));
        return;
    }
    const int cy_b = GetSystemMetrics(SM_CYBORDER);
    const int cx_b = GetSystemMetrics(SM_CXBORDER);
    const int cx_vscroll = GetSystemMetrics(SM_CXVSCROLL);
    const int cy_hscroll = GetSystemMetrics(SM_CYHSCROLL);
    const int cy_caption = GetSystemMetrics(SM_CYCAPTION);
    // Below eleven text rows the children keep the layout for that height and are clipped by the
    // window instead of overlapping.
    if (H < 11 * lh) H = 11 * lh;

    int avail = H - 6 * lh - 2 * cy_b;
    if (view_mode != cmd::view_listbox) avail -= 2 * cy_b + cy_caption + cy_hscroll + lh;
    // 16-bit unsigned division, as the layout has always done it.
    int rows = int(std::uint16_t(avail) / unsigned(lh));
    lb_rows = view_mode == cmd::view_listbox ? rows : rows / 2;
    if (lb_rows < 2) lb_rows = 2;
    status_rows = rows - lb_rows;

    int min_w = (long_listing() ? kLongMinChars : kShortMinChars) * ch + 2 * cx_b + cx_vscroll;
    if (widen && W < min_w) {
        W = min_w;
        RECT wr;
        GetWindowRect(main_window, &wr);
        // MoveWindow sends WM_SIZE, so on_size runs this function again before the call returns.
        // That inner call passes false and cannot widen again.
        MoveWindow(main_window, wr.left, wr.top, W + 2 * GetSystemMetrics(SM_CXFRAME),
                   wr.bottom - wr.top, TRUE);
    }
    // Four buttons with five gaps of one character share the width: W = 440 and ch = 8 give 100
    // pixels each, at x = 8, 116, 224 and 332. Narrow windows keep 60 pixels per button.
    int btn_w = (W - 5 * ch) < 240 ? 60 : (W - 5 * ch) / 4;
    int lb_h = lb_rows * lh + 2 * cy_b;
    MoveWindow(member_listbox, 0, lh, W, lb_h, TRUE);
    int btn_y = (lb_rows + 3) * lh + 2 * cy_b + lh / 2;
    for (int k = 0; k < 4; ++k)
        MoveWindow(buttons[k], ch + k * (btn_w + ch), btn_y, btn_w, 2 * lh, TRUE);
    if (cancel_button) MoveWindow(cancel_button, ch + 3 * (btn_w + ch), btn_y, btn_w, 2 * lh, TRUE);
    int status_h = avail - lb_h + 2 * cy_b + cy_caption + cy_hscroll;
    MoveWindow(status_window, 0, H - status_h, W, status_h, TRUE);
}

const char* header_text(bool long_format) { return engine::listing_heading(long_format); }
const char* separator_text(bool long_format) { return engine::listing_separator(long_format); }

void paint_content(HDC hdc) {
    const int lh = line_height, ch = char_width;
    HGDIOBJ old_font = SelectObject(hdc, fixed_font);
    // Text is drawn with an opaque background by default, so this colour fills the area behind the
    // characters.
    COLORREF old_bk = SetBkColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    RECT client;
    GetClientRect(main_window, &client);

    RECT header = {ch / 2, 0, client.right, lh};
    DrawTextA(hdc, header_text(long_listing()), -1, &header, DT_NOPREFIX);

    RECT r;
    GetClientRect(member_listbox, &r);
    // The client rectangle starts at 0,0 in the listbox's own coordinates; the shift moves it to
    // where the listbox lies in the main window, one row down.
    OffsetRect(&r, 0, lh + 2);
    r.left += ch / 2;
    RECT row = {r.left, r.bottom, r.right, r.bottom + lh};
    DrawTextA(hdc, separator_text(long_listing()), -1, &row, DT_NOPREFIX);
    OffsetRect(&row, 0, lh);
    if (archive_open()) DrawTextA(hdc, work->totals_line, -1, &row, DT_NOPREFIX);

    SetBkColor(hdc, old_bk);
    SelectObject(hdc, old_font);

    // The framed button is the one a double-click on a row stands for.
    int framed = lb_action == cmd::action_extract ? 0 : lb_action == cmd::action_test ? 2 : 1;
    RECT b;
    GetWindowRect(buttons[framed], &b);
    MapWindowPoints(nullptr, main_window, reinterpret_cast<POINT*>(&b), 2);
    InflateRect(&b, cx_border, cy_border);
    FrameRect(hdc, &b, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void update_caption() {
    if (!main_window || !work) return;
    // Room for a DOS name and its extension, as the caption always had; a longer name is cut
    // between characters.
    char name[16];
    const char* whole = name_part(work->archive_path);
    // At most 15 bytes, leaving one for the null: "quarterly-report.zip" shows as
    // "quarterly-repor".
    std::size_t n = utf8_prefix_length(whole, sizeof name - 1);
    std::memcpy(name, whole, n);
    name[n] = '\0';
    bool with_dir = !IsIconic(main_window) && work->unzip_to_dir[0];
    // The folder whole, however long: a caption cut in the middle of it would name another.
    std::string caption = std::string("Vespunar - ") + (name[0] ? name : "(No .ZIP file)") + " " +
                          (with_dir ? " - " : "") + " " + (with_dir ? work->unzip_to_dir : "");
    // How far a large member has got, while a run goes.
    if (progress_percent() >= 0) caption += " - " + std::to_string(progress_percent()) + "%";
    SetWindowTextW(main_window, wide_of(caption.c_str()).c_str());
    // The three selection commands depend on an open archive, so each place that changes the path
    // must get here afterwards.
    for (int item : {cmd::select_all, cmd::deselect_all, cmd::select_pattern})
        enable_item(item, name[0] != '\0');
}

void update_buttons() {
    if (!member_listbox) return;
    bool open = archive_open();
    // Extract, Display and Test need at least one selected row, while Show Comment depends on the
    // archive alone.
    bool selected = open && SendMessageA(member_listbox, LB_GETSELCOUNT, 0, 0) > 0;
    for (int k = 0; k < 3; ++k) EnableWindow(buttons[k], selected);
    EnableWindow(buttons[3], open && gui_host().archive_comment_length() != 0);
}

// Rebuilds the listing from the current path and format. Everything of the old archive is cleared
// first, so with no archive open the early return leaves an empty list, a zero count and no
// totals.
void refill_listbox() {
    SendMessageA(member_listbox, LB_RESETCONTENT, 0, 0);
    SendMessageA(member_listbox, LB_SETHORIZONTALEXTENT, 0, 0);
    clear_listing_entries();
    InvalidateRect(member_listbox, nullptr, TRUE);
    UpdateWindow(member_listbox);
    lb_item_count = 0;
    work->totals_line[0] = '\0';
    // A file that turns out to be no archive never reaches the end record; the length of the
    // archive before it must not keep Show Comment enabled: each run starts it at 0.
    if (!archive_open()) return;

    // Keeps the listbox from repainting for each row. Turning redraw on again does not repaint by
    // itself, hence the invalidation after it.
    SendMessageA(member_listbox, WM_SETREDRAW, FALSE, 0);
    char archive[kArchivePathSize];
    archive_path_for_engine(archive);
    (void)engine::run({.archive = archive, .list_format = std::int16_t(long_listing() ? 2 : 1)},
                      gui_host());
    status_flush_repaint();
    SendMessageA(member_listbox, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(member_listbox, nullptr, TRUE);
    lb_item_count = int(SendMessageA(member_listbox, LB_GETCOUNT, 0, 0));
    if (lb_item_count < 0) lb_item_count = 0;
    // Needs the count set just above, as it measures that many rows.
    set_listbox_extent();
    if (lb_item_count > 0) SendMessageA(member_listbox, LB_SETTOPINDEX, 0, 0);
}

void archive_dir_of(const char* path, char* out) {
    // The caller's buffer must hold kArchivePathSize bytes. "C:\docs\a.zip" becomes "C:\docs" and
    // "C:\a.zip" becomes "C:"; without a backslash the colon is kept, so "C:a.zip" gives "C:" too.
    lstrcpynA(out, path, kArchivePathSize);
    char* slash = std::strrchr(out, '\\');
    if (slash) {
        *slash = '\0';
        return;
    }
    char* colon = std::strrchr(out, ':');
    if (colon) colon[1] = '\0';
}

bool change_directory(const char* dir) {
    // The file layer enters the folder through the wide API. A bare drive ("C:") means its
    // root there: an archive in C:\ has the directory "C:".
    return dir[0] != '\0' && platform::set_current_directory(dir);
}

void archive_path_for_engine(char* out) { lstrcpynA(out, work->archive_path, kArchivePathSize); }

// Expects the path to be set already and derives the rest from it. A target folder the user chose
// is kept unless extraction is to follow the archive. It does not touch the listing, which the
// caller refreshes.
void adopt_archive() {
    archive_dir_of(work->archive_path, work->archive_dir);
    if (option_on(option::unzip_to_archive_dir) || !work->unzip_to_dir[0])
        lstrcpyA(work->unzip_to_dir, work->archive_dir);
    change_directory(work->archive_dir);
}

void show_new_archive() {
    refill_listbox();
    // Selecting the first row must come between the refill and update_buttons, which counts the
    // selected rows. On an empty list the message fails and changes nothing.
    SendMessageA(member_listbox, LB_SETSEL, TRUE, 0);
    update_buttons();
    invalidate_totals_band();
    UpdateWindow(main_window);
    update_caption();
}

// Switches between the split view and the maximized status window. Panes that are hidden are
// disabled as well, so they take no input; on the way back update_buttons decides which buttons to
// enable, instead of enabling all four.
void set_view(int mode) {
    if (mode == cmd::view_split) {
        ShowWindow(status_window, SW_RESTORE);
        UpdateWindow(status_window);
    }
    view_mode = std::int16_t(mode);
    bool split = mode == cmd::view_split;
    EnableWindow(member_listbox, split);
    UpdateWindow(member_listbox);
    ShowWindow(member_listbox, split ? SW_SHOW : SW_HIDE);
    if (split) {
        update_buttons();
    } else {
        for (HWND b : buttons) EnableWindow(b, FALSE);
    }
    for (HWND b : buttons) {
        ShowWindow(b, split ? SW_SHOW : SW_HIDE);
        UpdateWindow(b);
    }
    if (mode == cmd::view_status) ShowWindow(status_window, SW_SHOWMAXIMIZED);
    SetFocus(status_window);
    layout_main_window(false);
}

// Returns the number of selected rows, 0 for none or -1 on failure. Only a positive count comes
// with a block, and the caller owns it until it is passed to restore_selection.
int save_selection(HLOCAL* block) {
    *block = nullptr;
    int count = int(SendMessageA(member_listbox, LB_GETSELCOUNT, 0, 0));
    if (count <= 0) return count < 0 ? -1 : 0;
    // Fixed memory: the handle is the pointer itself, so it can be used without locking.
    HLOCAL h = LocalAlloc(LMEM_FIXED, sizeof(int) * std::size_t(count));
    if (!h) return -1;
    int got = int(SendMessageA(member_listbox, LB_GETSELITEMS, WPARAM(count),
                               reinterpret_cast<LPARAM>(h)));
    if (got != count) {
        LocalFree(h);
        return -1;
    }
    *block = h;
    return count;
}

void restore_selection(int count, HLOCAL block) {
    const int* items = static_cast<const int*>(static_cast<void*>(block));
    // In a multiple-selection listbox LB_SETSEL adds to the selection, so the rows build up one by
    // one. The indices fit only if the list holds the same members in the same order as when they
    // were saved.
    for (int i = 0; i < count; ++i) SendMessageA(member_listbox, LB_SETSEL, TRUE, items[i]);
    LocalFree(block);
}

// A plain switch that keeps no count: after nested off calls, the first on call accepts drops
// again. on_drop_files therefore checks for a run itself.
void accept_drops(bool on) {
    if (option_on(option::drag_drop_available) && st.drag_accept_files && main_window)
        st.drag_accept_files(main_window, on);
}

}  // namespace frontend
