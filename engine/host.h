// What the archive engine needs from the program that drives it.
//
// The engine (engine/) is portable; it never talks to a window, a terminal or a dialog itself.
// Everything it shows or asks goes through the Host object given to the run (engine/run.h):
// the Windows front end (frontend/gui_host) with its real windows, the console host (cli/) for
// a terminal, and the tests (tests/support/recording_host) by recording every call. A process
// may hold several hosts and run one engine run on each at the same time; a host serves one run
// at a time, and every call of a run happens on the thread that called engine::run.
//
// Text handed to the host is the engine's own bytes: member names as stored in the archive
// (code page 437, or UTF-8 when the member says so), messages in ASCII.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace engine {

struct Run;

// ---- Answers -------------------------------------------------------------------------------
inline constexpr int kListboxErr = -1;       // add_listing_line: answers like LB_ERR
inline constexpr int kListboxErrSpace = -2;  // add_listing_line: answers like LB_ERRSPACE

// The overwrite prompt's answers.
inline constexpr int kReplaceNo = 100;
inline constexpr int kReplaceYes = 102;
inline constexpr int kReplaceAll = 103;
inline constexpr int kReplaceNone = 104;
inline constexpr int kReplaceRename = 105;  // the new name is in member_name

struct ReplaceAnswer {
    int answer = kReplaceNo;
    // The character set of the name now in member_name: true UTF-8, false code page 437. A host
    // that leaves the name alone gives back the `name_utf8` it was asked with.
    bool name_utf8 = false;
};

inline constexpr std::size_t kTotalsLineSize = 80;
// member_name: a name of up to 4,095 bytes and a NUL (see kMemberNameSize in run_record.h).
inline constexpr std::size_t kReplaceNameSize = 4096;
inline constexpr std::size_t kVmsAnswerSize = 9;      // 8 characters and a NUL
inline constexpr std::size_t kPasswordSize = 256;     // a password: 255 bytes and a NUL

// The password prompt's answers.
enum class PasswordAnswer {
    ok,      // the password is in the caller's buffer
    skip,    // this member is skipped; a later encrypted member asks again
    cancel,  // the run ends after this member
};

class Host {
public:
    virtual ~Host() = default;

    // ---- Status text ---------------------------------------------------------------------
    // The engine's message output. Each returns 0; a text the host cannot store is dropped.
    //   status_printf       printf-style message; the host may insert CR before LF (the front
    //                       end does when the message fits its 318-byte buffer; the console host
    //                       does not). status_fprintf is the same; the stream is ignored.
    //   status_print_text   a NUL-terminated text, unformatted, by the status_printf path
    //   status_append       exactly `length` bytes, no CR insertion; `repaint` 1 asks the host
    //                       to scroll to the end and repaint (displayed member data come with 0)
    //   status_append_text  status_append of a NUL-terminated text (archive comments); the
    //                       comment's character set is comment_utf8()
    int status_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int status_fprintf(std::FILE* stream, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    virtual int status_vprintf(const char* format, std::va_list args) = 0;
    virtual int status_print_text(const char* text) = 0;
    virtual int status_append(const char* text, std::uint16_t length, std::int16_t repaint) = 0;
    int status_append_text(const char* text, std::int16_t repaint);

    // 1: each append scrolls to the end and repaints. The front end clears it during Display
    // runs and comment displays; the engine reads it for the appends of archive comments.
    std::int16_t status_repaint = 1;

    // ---- Member list -----------------------------------------------------------------------
    // Adds one listing line. `line` is NUL-terminated, in the host's character set (the name in
    // it was converted with name_to_display); `name_offset` is the index in `line` where the
    // member's name starts: 27 (short) or 58 (long) unless a number overflowed its column.
    // `stored_name` is the member's name exactly as the archive holds it, so that a host can
    // hand it back to a later run and select exactly this member. Returns the line's index (0 or
    // more), kListboxErr or kListboxErrSpace.
    virtual int add_listing_line(const char* line, std::size_t name_offset,
                                 const char* stored_name) = 0;

    // The host's totals line buffer (kTotalsLineSize bytes), which the listing fills.
    virtual char* totals_line() = 0;

    // ---- Boxes, prompts and sounds ---------------------------------------------------------
    // A message box with the exclamation icon and no caption (the listbox failures).
    virtual void show_listing_error(const char* text) = 0;

    // "A write error has occurred. Perhaps the disk is full. Continue ?" with OK and Cancel,
    // caption "Vespunar", exclamation icon. Returns true for OK.
    virtual bool ask_continue_after_write_error() = 0;

    // MessageBeep(type): 0 for the plain beep the directory reader sounds.
    virtual void message_beep(unsigned type) = 0;

    // The overwrite prompt for an existing output file. `member_name` (kReplaceNameSize bytes)
    // holds the mapped output path, in the character set `name_utf8` says. Returns kReplaceNo,
    // kReplaceYes, kReplaceAll, kReplaceNone or kReplaceRename (the new name written into
    // member_name, at most kReplaceNameSize - 1 bytes and a NUL), with the name's character set. The host
    // puts back its normal cursor while asking and the wait cursor afterwards.
    virtual ReplaceAnswer ask_replace(char* member_name, bool name_utf8) = 0;

    // Called just before each member is decoded, in extract, display and test runs.
    virtual void play_during_sound() {}

    // Asked before each member of an extract, display or test run: true ends the run there,
    // after the member before it, with the result met so far. A window's Cancel answers here.
    virtual bool stop_requested() { return false; }

    // Each block of a member's decoded bytes (`count` of them) as it leaves the decoder, in
    // every mode; `member_size` is the size the member's header gives. For progress displays.
    virtual void decoded_bytes(std::uint32_t count, std::uint32_t member_size) {
        (void)count;
        (void)member_size;
    }

    // The answer to the VMS-format question: reads one line of at most 8 characters into
    // `answer` (kVmsAnswerSize bytes, NUL-terminated, line end removed). Returns false, leaving
    // `answer` untouched, when no line can be had.
    virtual bool read_vms_answer(char* answer) = 0;

    // The password for an encrypted member. `member_name` is the stored name, in the character
    // set `name_utf8` says; `again` is true when the password last given did not fit this
    // member. The host writes a NUL-terminated password of at most kPasswordSize - 1 bytes into
    // `password` (the engine wipes it after the run) and answers ok, or answers skip or cancel.
    // A run asks once and again only when a member refuses the password it holds. A host that
    // cannot ask answers skip; the member is then skipped with a message.
    virtual PasswordAnswer ask_password(const char* member_name, bool name_utf8, bool again,
                                        char* password) {
        (void)member_name, (void)name_utf8, (void)again, (void)password;
        return PasswordAnswer::skip;
    }

    // Converts a stored member name to the host's character set for showing it: code page 437
    // bytes unless `utf8` (general-purpose flag bit 11), in which case the bytes are UTF-8.
    // Writes a NUL-terminated text of at most out_size - 1 bytes.
    virtual void name_to_display(const char* stored, bool utf8, char* out,
                                 std::size_t out_size) = 0;

    // Set-up could not get memory for the run's buffers; the run does nothing more and returns
    // kResultNoMemory. The front end shows its "Insufficient memory" box here.
    virtual void no_memory_for_run() = 0;

    // ---- What a run tells its host ---------------------------------------------------------
    // The comment length of the archive as this host's latest run read its end record; 0 when
    // that run did not get so far, or before any run.
    std::uint16_t archive_comment_length() const { return comment_length_; }
    // During a run: whether the current member's name, in member_name and in the messages that
    // name it, is UTF-8 (flag bit 11) rather than code page 437. False outside a run.
    bool member_name_utf8() const;
    // During a status_append of an archive or member comment: whether its text is UTF-8 rather
    // than code page 437 (the member's UTF-8 flag or its Unicode Comment field says so, or the
    // bytes are valid UTF-8 with a multi-byte sequence; never for bytes that are not valid
    // UTF-8). A comment longer than one append is cut anywhere, also inside a character: the
    // appends together are the text. False for displayed member data and outside a run.
    bool comment_utf8() const;

private:
    friend struct HostLink;  // the engine's side: engine/run_record.h
    const Run* run_ = nullptr;
    std::uint16_t comment_length_ = 0;
    // The latest answer to the VMS question: when no line can be had, the earlier answer stands,
    // also from an earlier run; before the first answer it is empty, which drops the member.
    char vms_answer_[kVmsAnswerSize] = "";
};

}  // namespace engine
