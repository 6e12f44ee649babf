// The archive directory reader: finds the end-of-central-directory record, reads it, works out
// the archive's shift inside the file, positions the input at the first central header, and
// reads central headers and the variable-length fields after them.
#pragma once

#include <cstdint>

#include "engine/run_record.h"

namespace engine {

// The text several errors write after their own message.
inline constexpr const char* kTransferHint =
    "  (please check that you have transferred or created the zipfile in the\n"
    "  appropriate BINARY mode and that you have compiled Vespunar properly)\n";


// Searches backwards from the end of the file. Returns 0 when found (input positioned at the
// record's signature), or 1 after a beep and the not-found message.
[[nodiscard]] int find_end_record(Run& run);

// Reads the end record at the input position; shows the comment in comment_only runs.
// Returns 0, 1 (comment truncated: caution written) or 51.
[[nodiscard]] int read_end_record(Run& run);

// Checks the disk numbers, works out archive_shift and positions the input at the first central
// header. Returns the result so far (0, 1, 2); sets *end_run when the run must end here, with
// the returned result (3, 11, 51, or the empty-archive warning).
[[nodiscard]] int locate_directory(Run& run, bool* end_run);

// Reads the 42 bytes after a central signature the caller has read and matched into
// central_header. Returns 0 or 51.
[[nodiscard]] int read_central_header(Run& run);

// Once the central header's name and extra field are read: applies the Zip64 extra field to
// run.central_header's sizes and offset, reads the name as its writer meant it (name_as_meant:
// member_name_utf8 is set, a Unicode path replaces the name) and keeps the rest of what the
// extra field says in run.central_extra.
void interpret_central_extra(Run& run);

// Whether the 4 bytes read after the last central header are what follows a directory: the
// end record, or in a Zip64 archive the Zip64 end record.
[[nodiscard]] bool ends_directory(const Run& run, const void* signature);

enum class FieldUse { skip, show, name, extra };

// Reads or passes over a variable-length field of `length` bytes at the input position:
//   skip   pass over it
//   show   append it to the status text, each CR dropped and the byte after it kept
//   name   into member_name; a name longer than kMemberNameSize - 1 bytes is cut there (after
//          a warning; the rest is skipped; result 1), a UTF-8 one between two characters;
//          `name_flags` are the header's flags, whose bit 11 marks a UTF-8 name
//   extra  into a copy kept until the next extra field (no memory: warning, skipped)
// Returns 0, 1 (name truncated), 3 (seek before the start of the file) or 51 (archive ended).
[[nodiscard]] int read_member_field(Run& run, std::uint16_t length, FieldUse use,
                                    std::uint16_t name_flags = 0);

// Shows the member comment of `length` bytes at the input position (as FieldUse::show), or the
// UTF-8 text of the central header's Unicode comment block when that is tied to it. While the
// host takes the text, comment_utf8() tells its character set.
// Returns 0 or 51.
[[nodiscard]] int show_member_comment(Run& run, std::uint16_t length);

// Shows the archive comment of `length` bytes at the input position (as FieldUse::show).
// Returns 0 or 51.
[[nodiscard]] int show_archive_comment(Run& run, std::uint16_t length);
// ---- the central directory walk: the one reader of entries, for listing and extraction ----

// Whether a name or extra field that runs past the archive is reported (the extraction driver
// says "bad filename length (central)" and the like) or only ends the walk (the listing).
enum class EntryErrors { reported, silent };

// Reads the central entry at the input position: its signature, its header into
// run.central_header, its name into member_name and its extra field; the member comment is
// left for the caller to show or pass over. `number` is what the missing-signature message
// calls the entry. Raises `result` by a truncated name's warning. Returns 0, or the code that
// ends the walk after its message: 51 (the archive ended), 3 (no central signature, or a field
// reaching before the start).
[[nodiscard]] int read_central_entry(Run& run, unsigned number, EntryErrors errors, int& result);

// After the last entry: the end record's signature must follow. Returns 0, or 1 after the
// warning (with the transfer hint when `errors` is reported).
[[nodiscard]] int expect_directory_end(Run& run, EntryErrors errors);

// Whether the run's names select the member whose central entry was just read. Names with
// bytes above 127 are shown to the user converted (listing lines, a terminal), and the user
// selects by what is shown: such a name matches a pattern by its stored bytes or by its shown
// form.
[[nodiscard]] bool member_selected(Run& run);

// Drops the copy of the latest extra field (run.extra_field).
void drop_extra_field(Run& run);

}  // namespace engine
