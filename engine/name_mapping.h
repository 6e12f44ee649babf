// Output name mapping: turns a member's stored name into the path of its output file, relative
// to the current directory (the extraction directory), creating the member's directories when
// the run keeps them.
//
// Two sets of rules clean a name. The target form keeps every character the file system we run
// on takes, so that today's archives (packages, documents, source trees) come out under their
// own names. The DOS form cleans names for the file systems of DOS and Windows 3.x (one dot per
// component, no semicolons, brackets dropped with what they hold); it is kept for those who
// want the names the program has always given.
//
// Whatever the stored bytes and the form, the mapped path stays below the current directory: it
// never starts with a separator, never holds a ".." component, a drive letter or a control byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/extra_fields.h"

#include "engine/host.h"
#include "engine/run_record.h"

namespace engine {

inline constexpr int kMapOk = 0;       // member_name holds the output path
inline constexpr int kMapNothing = 2;  // nothing to extract (a directory entry)
inline constexpr int kMapFailed = 3;   // the name cannot be mapped; the message is written

// Reads a header's name, just read into `name` (a buffer of `name_size` bytes), as its writer
// meant it, from the header's `flags` and its parsed extra field `fields` (of the bytes `extra`):
// the UTF-8 name of a Unicode path block tied to this name replaces it (cut between two
// characters when it does not fit); flag bit 11 says the name is UTF-8; so
// does a name that is valid UTF-8 holding a multi-byte sequence (as macOS and many current
// tools write them, without the flag); any other name is code page 437. Returns true when
// `name` is then UTF-8.
[[nodiscard]] bool name_as_meant(char* name, std::size_t name_size, std::uint16_t flags,
                                 std::span<const std::uint8_t> extra, const ExtraFields& fields);

enum class NameForm {
    dos,      // the DOS form
    windows,  // < > : " | ? * and control bytes become _; trailing dots and blanks go; a device
              // name (CON, NUL, COM1...) gets a leading _
    posix,    // control bytes are dropped
};

// The target form of the system the program runs on.
#ifdef _WIN32
inline constexpr NameForm kTargetNameForm = NameForm::windows;
#else
inline constexpr NameForm kTargetNameForm = NameForm::posix;
#endif

struct NameRules {
    NameForm form = kTargetNameForm;
    // The member was made on VMS (host 2 of "version made by"): a version number ";N" at the
    // end of its name is dropped. Only the target form asks; the DOS form drops every ";" and
    // what follows it, whoever made the member.
    bool made_on_vms = false;
};

// Maps run.member_name in place by the run's recreate_dirs and dos_names options, for a member
// made on VMS or not. Returns kMapOk, kMapNothing or kMapFailed. Creates directories
// (recreate_dirs only) and writes "   Creating:" for a directory entry that made one.
[[nodiscard]] int mapname(Run& run, bool made_on_vms);

// The same over any name buffer (kMemberNameSize bytes, NUL-terminated). A mapped path longer
// than kMemberNameSize - 1 bytes cannot be mapped ("conversion ... failed").
//
// Both forms: "/" and "\" separate components, and every directory component is made below the
// current directory when recreate_dirs is set (only the last component is kept otherwise).
// The target form drops a leading drive ("C:", Windows only), leading and doubled separators
// and every "." and ".." component, and takes a name ending in "/" or "\" as a directory entry.
// The DOS form is the one of old, character for character (a name ending in "\" has no file
// name there). The name's bytes are UTF-8 when `utf8`, else code page 437; messages go to `host`.
[[nodiscard]] int map_member_name(Host& host, char* name, bool utf8, bool recreate_dirs,
                                  const NameRules& rules);

// Converts an engine path (code page 437 bytes, or UTF-8 when `utf8`) to the bytes the file layer
// takes: UTF-8 on every system (the Windows file layer turns it into UTF-16). Returns false when
// the result would not fit in out_size - 1 bytes.
[[nodiscard]] bool native_path(const char* path, bool utf8, char* out, std::size_t out_size);

// Room native_path may need for an engine path of kMemberNameSize - 1 bytes: a code page 437
// byte may take 3 bytes of UTF-8.
inline constexpr std::size_t kNativePathSize = 3 * (kMemberNameSize - 1) + 1;

}  // namespace engine
