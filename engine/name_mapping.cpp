// Output name mapping and directory creation; see name_mapping.h.
//
// The DOS form walks the stored name byte by byte. Each component is cleaned of what the DOS
// file system does not take; with recreate_dirs every directory component is created as soon as
// it is complete, otherwise only the last component survives.
//
// Containment: the ordinary rules already keep a mapped path below the current directory (a dot
// becomes an underscore unless it is a component's last one, so ".." becomes "_."; colons become
// underscores; separators split components; control bytes are dropped). The one way around them
// is the Ctrl-V escape, which takes the next byte unchanged: an escaped separator, colon or
// control byte, or a component of escaped dots, would give a path that leaves the directory. The
// escape therefore keeps its byte only where that byte cannot change what the path points at.
//
// The target form splits the name at its separators first and cleans each component whole:
// only the characters the file system refuses change, and a component that would name the
// current or the parent directory is left out, so there is no byte-level escape to guard.
#include "engine/name_mapping.h"

#include <cstdint>
#include <cstring>

#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/records.h"
#include "platform/codepage.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace engine {


namespace {

constexpr std::size_t kNameMax = kMemberNameSize - 1;  // bytes of member_name, without the NUL

// The component being built. Invariant: text[0 .. length) are its bytes; last_dot is the index
// of the underscore that stands for the component's last dot so far, or -1.
struct Component {
    char text[kNameMax + 1];
    std::size_t length;
    int last_dot;
};

void append(Component& c, char byte) {
    if (c.length < kNameMax) c.text[c.length++] = byte;
}

// Ends a component: its last dot becomes a dot again, and a component that would still name
// the current or the parent directory in disguise (dots and spaces only, two dots or more, as
// escaped dots give; Windows also drops trailing dots and spaces) gets the ordinary treatment:
// every dot but the last becomes an underscore.
void finish(Component& c) {
    if (c.last_dot >= 0) c.text[c.last_dot] = '.';
    c.last_dot = -1;
    c.text[c.length] = '\0';
    std::size_t dots = 0;
    bool only_dots_and_spaces = c.length > 0;
    for (std::size_t i = 0; i < c.length; ++i) {
        if (c.text[i] == '.') ++dots;
        else if (c.text[i] != ' ') only_dots_and_spaces = false;
    }
    if (!only_dots_and_spaces || dots < 2) return;
    for (std::size_t i = 0, seen = 0; i < c.length; ++i)
        if (c.text[i] == '.' && ++seen < dots) c.text[i] = '_';
}

// Windows opens a device, not a file, for these base names in any directory and with any
// extension ("nul.txt" too); an archive must not be able to write to a port or the console.
bool is_device_name(const char* component) {
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    std::size_t base = std::strcspn(component, ".");
    while (base > 0 && component[base - 1] == ' ') --base;
    char upper[8];
    if (base == 0 || base >= sizeof upper) return false;
    for (std::size_t i = 0; i < base; ++i) {
        char ch = component[i];
        upper[i] = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    upper[base] = '\0';
    for (const char* d : kDevices)
        if (std::strcmp(upper, d) == 0) return true;
    if (base == 4 && (std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0) &&
        upper[3] >= '1' && upper[3] <= '9')
        return true;
    return false;
}

// What a component finally becomes in the path. Returns false when it cannot be made safe
// within the name's length.
bool settle(Component& c) {
    finish(c);
#ifdef _WIN32
    if (is_device_name(c.text)) {
        if (c.length >= kNameMax) return false;
        std::memmove(c.text + 1, c.text, c.length + 1);
        c.text[0] = '_';
        ++c.length;
    }
#endif
    return true;
}

bool path_status(const char* path, bool utf8, platform::FileStatus& status) {
    char native[kNativePathSize];
    if (!native_path(path, utf8, native, sizeof native)) return false;
    return platform::file_status(native, status);
}

bool make_dir(const char* path, bool utf8) {
    char native[kNativePathSize];
    if (!native_path(path, utf8, native, sizeof native)) return false;
    return platform::make_directory(native);
}

// The directory path built so far; memory from the engine's allocator, released on every way out.
struct DirectoryPath {
    char* text = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    ~DirectoryPath() { platform::release_memory(text); }
    void add(const char* s, std::size_t n) {
        if (length + n >= capacity) n = capacity - 1 - length;  // cannot happen: sized for it
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = '\0';
    }
};

// Makes sure the directory `dir` names exists, creating it if it does not; `created` records that
// a run made one. On false the messages have been written and the name cannot be mapped.
bool ensure_directory(Host& host, const DirectoryPath& dir, bool utf8, const char* stored, bool& created) {
    platform::FileStatus status;
    if (!path_status(dir.text, utf8, status)) {
        if (!make_dir(dir.text, utf8)) {
            host.status_print_text(dir.text);
            host.status_printf("mapame:  unable to process [%s]\n", stored);
            return false;
        }
        created = true;
    } else if (!status.is_directory) {
        host.status_printf("mapname:  %s exists but is not a directory\n", dir.text);
        host.status_printf("mapame:  unable to process [%s]\n", stored);
        return false;
    }
    return true;
}

// ---- the DOS form ---------------------------------------------------------------------------

// The DOS form, exactly as it has always been.
int map_dos_name(Host& host, char* name, bool utf8, bool recreate_dirs) {
    char stored[kNameMax + 1];
    std::strncpy(stored, name, kNameMax);
    stored[kNameMax] = '\0';
    std::size_t stored_length = std::strlen(stored);

    DirectoryPath dir;
    if (recreate_dirs) {
        // Room for the stored name plus 3, and a byte per component on Windows for a device
        // name's underscore.
        dir.capacity = 2 * stored_length + 4;
        dir.text = static_cast<char*>(platform::take_memory(dir.capacity));
        if (dir.text == nullptr) {
            host.status_printf("mapname:  out of memory [%s]\n", stored);
            return kMapFailed;
        }
        dir.text[0] = '\0';
    }

    Component comp{};
    comp.last_dot = -1;
    bool take_next = false;
    unsigned char drop_until = 0;
    bool stop = false;
    bool created = false;

    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(stored); *p && !stop; ++p) {
        unsigned char byte = *p;
        if (take_next) {
            take_next = false;
            if (byte == '/' || byte == '\\' || byte == ':') append(comp, '_');
            else if (byte >= 0x20 && byte != 0x7F) append(comp, char(byte));
            continue;
        }
        if (drop_until != 0) {
            if (byte == drop_until) drop_until = 0;
            continue;
        }
        switch (byte) {
        case 0x16: take_next = true; break;  // Ctrl-V
        case ' ': append(comp, ' '); break;
        case ':': append(comp, '_'); break;
        case '.':
            comp.last_dot = int(comp.length);
            append(comp, '_');
            break;
        case '/':
        case '\\':
            if (recreate_dirs) {
                if (!settle(comp)) {
                    host.status_printf("mapname:  conversion of [%s] failed\n", stored);
                    return kMapFailed;
                }
                bool first = dir.length == 0;
                dir.add(comp.text, comp.length);
                // A name that begins with a separator gives an empty first directory: never
                // asked of the file system, since "" or "/" would mean the root.
                if (first && comp.length == 0) {
                    host.status_print_text(dir.text);
                    host.status_printf("mapame:  unable to process [%s]\n", stored);
                    return kMapFailed;
                }
                if (!ensure_directory(host, dir, utf8, stored, created)) return kMapFailed;
                dir.add("/", 1);
            }
            comp.length = 0;
            comp.last_dot = -1;
            break;
        case ';': stop = true; break;  // a VMS version number and all after it
        case '<': drop_until = '>'; break;
        case '[': drop_until = ']'; break;
        default:
            if ((byte >= 0x21 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) append(comp, char(byte));
            break;
        }
    }

    bool fits = settle(comp);
    if (stored_length > 0 && stored[stored_length - 1] == '/') {
        if (created) {
            host.status_printf("   Creating: %s", stored);
            host.status_printf("\n");
        }
        return kMapNothing;
    }
    if (comp.length == 0 || !fits || dir.length + comp.length > kNameMax) {
        host.status_printf("mapname:  conversion of [%s] failed\n", stored);
        return kMapFailed;
    }
    if (recreate_dirs) {
        std::memcpy(name, dir.text, dir.length);
        std::memcpy(name + dir.length, comp.text, comp.length + 1);
    } else {
        std::memcpy(name, comp.text, comp.length + 1);
    }
    return kMapOk;
}

// ---- the target form ------------------------------------------------------------------------

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool forbidden_on_windows(unsigned char byte) {
    switch (byte) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*': return true;
    default: return false;
    }
}

// Cleans stored[begin, end) into `c` by the form. Returns false when nothing of it may stand as
// a path component: empty, or "." or ".." (which would step out of place, not into a folder).
bool clean_component(const char* stored, std::size_t begin, std::size_t end, NameForm form,
                     Component& c) {
    c.length = 0;
    c.last_dot = -1;
    for (std::size_t i = begin; i < end; ++i) {
        unsigned char byte = static_cast<unsigned char>(stored[i]);
        if (form == NameForm::windows) {
            append(c, is_control(byte) || forbidden_on_windows(byte) ? '_' : char(byte));
        } else if (!is_control(byte)) {
            append(c, char(byte));
        }
    }
    // Windows drops them when it opens the file, so "a." and "a" would be one file, and ". ."
    // would be the current directory.
    if (form == NameForm::windows)
        while (c.length > 0 && (c.text[c.length - 1] == '.' || c.text[c.length - 1] == ' ')) --c.length;
    c.text[c.length] = '\0';
    if (c.length == 0 || std::strcmp(c.text, ".") == 0 || std::strcmp(c.text, "..") == 0) return false;
    if (form == NameForm::windows && is_device_name(c.text)) {
        if (c.length >= kNameMax) return false;
        std::memmove(c.text + 1, c.text, c.length + 1);
        c.text[0] = '_';
        ++c.length;
    }
    return true;
}

bool is_separator(char ch) { return ch == '/' || ch == '\\'; }

int map_target_name(Host& host, char* name, bool utf8, bool recreate_dirs,
                    const NameRules& rules) {
    char stored[kNameMax + 1];
    std::strncpy(stored, name, kNameMax);
    stored[kNameMax] = '\0';
    std::size_t end = std::strlen(stored);
    bool directory_entry = end > 0 && is_separator(stored[end - 1]);

    DirectoryPath dir;
    if (recreate_dirs) {
        dir.capacity = 2 * end + 4;  // as the DOS form, with room for device names' underscores
        dir.text = static_cast<char*>(platform::take_memory(dir.capacity));
        if (dir.text == nullptr) {
            host.status_printf("mapname:  out of memory [%s]\n", stored);
            return kMapFailed;
        }
        dir.text[0] = '\0';
    }

    // A VMS version number belongs to the member, not to its name.
    if (rules.made_on_vms && !directory_entry) {
        std::size_t digits = end;
        while (digits > 0 && stored[digits - 1] >= '0' && stored[digits - 1] <= '9') --digits;
        if (digits < end && digits > 0 && stored[digits - 1] == ';') end = digits - 1;
    }

    // A drive ("C:") says where the writer's files were, not where ours go. POSIX has no
    // drives; there "C:" is an ordinary folder name.
    std::size_t pos = 0;
    if (rules.form == NameForm::windows && end >= 2 && stored[1] == ':' &&
        ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z')))
        pos = 2;

    Component comp{};
    bool have_file = false;
    bool created = false;
    while (pos < end) {
        std::size_t stop = pos;
        while (stop < end && !is_separator(stored[stop])) ++stop;
        bool last = stop == end;
        bool usable = clean_component(stored, pos, stop, rules.form, comp);
        pos = stop + 1;
        if (last && !directory_entry) {
            have_file = usable;
            break;
        }
        if (!usable || !recreate_dirs) continue;
        dir.add(comp.text, comp.length);
        if (!ensure_directory(host, dir, utf8, stored, created)) return kMapFailed;
        dir.add("/", 1);
    }

    if (directory_entry) {
        if (created) {
            host.status_printf("   Creating: %s", stored);
            host.status_printf("\n");
        }
        return kMapNothing;
    }
    std::size_t dir_length = recreate_dirs ? dir.length : 0;
    if (!have_file || dir_length + comp.length > kNameMax) {
        host.status_printf("mapname:  conversion of [%s] failed\n", stored);
        return kMapFailed;
    }
    if (dir_length > 0) std::memcpy(name, dir.text, dir_length);
    std::memcpy(name + dir_length, comp.text, comp.length + 1);
    return kMapOk;
}

}  // namespace

bool name_as_meant(char* name, std::size_t name_size, std::uint16_t flags,
                   std::span<const std::uint8_t> extra, const ExtraFields& fields) {
    if (fields.unicode_name.present && name_size > 0) {
        std::string_view utf8 = fields.unicode_name.in(extra);
        std::size_t n = utf8.size() < name_size - 1 ? utf8.size() : name_size - 1;
        // Cut only between characters: a broken sequence would make the name unreadable.
        while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
        std::memcpy(name, utf8.data(), n);
        name[n] = '\0';
        return true;
    }
    if (flags & kFlagUtf8Name) return true;
    return platform::classify_utf8(name) == platform::Utf8Kind::utf8;
}

int map_member_name(Host& host, char* name, bool utf8, bool recreate_dirs, const NameRules& rules) {
    if (rules.form == NameForm::dos) return map_dos_name(host, name, utf8, recreate_dirs);
    return map_target_name(host, name, utf8, recreate_dirs, rules);
}

int mapname(Run& run, bool made_on_vms) {
    NameRules rules{run.run_options.dos_names ? NameForm::dos : kTargetNameForm, made_on_vms};
    return map_member_name(run.host, run.member_name, run.member_name_utf8, run.run_options.recreate_dirs,
                           rules);
}

bool native_path(const char* path, bool utf8, char* out, std::size_t out_size) {
    return platform::engine_name_to_utf8(path, utf8, out, out_size);
}

}  // namespace engine
