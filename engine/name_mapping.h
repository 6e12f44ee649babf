// Output name mapping: turns a member's stored name into the path of its output file, relative
// to the current directory (the extraction directory), creating the member's directories when
// the run keeps them.
//
// Whatever the stored bytes, the mapped path stays below the current directory: it never starts
// with a separator, never holds a ".." component, a drive letter or a control byte.
#pragma once

#include <cstddef>

namespace engine {

inline constexpr int kMapOk = 0;       // member_name holds the output path
inline constexpr int kMapNothing = 2;  // nothing to extract (a directory entry)
inline constexpr int kMapFailed = 3;   // the name cannot be mapped; the message is written

// How the bytes of member_name are to be read: false code page 437, true UTF-8 (general-purpose
// flag bit 11 of the member). Set by the extraction driver for each member; read by whatever
// turns member_name into a file-system path or into text for the user.
extern bool member_name_utf8;

// Maps engine::member_name in place by the run's recreate_dirs option. Returns kMapOk,
// kMapNothing or kMapFailed. Creates directories (recreate_dirs only) and writes "   Creating:"
// for a directory entry that made one.
[[nodiscard]] int mapname();

// The same over any name buffer (at least 260 bytes, NUL-terminated, at most 259 characters).
[[nodiscard]] int map_member_name(char* name, bool recreate_dirs);

// Converts an engine path (code page 437 bytes, or UTF-8 when `utf8`) to the bytes the file layer
// takes on this system: UTF-8 on POSIX, the ANSI code page on Windows. Returns false when the
// result would not fit in out_size - 1 bytes.
[[nodiscard]] bool native_path(const char* path, bool utf8, char* out, std::size_t out_size);

// Room native_path may need for a 259-character engine path.
inline constexpr std::size_t kNativePathSize = 260 * 4;

}  // namespace engine
