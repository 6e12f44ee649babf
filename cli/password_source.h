// Where vespunar-cli's passwords for encrypted members come from: --password WORD, the first line
// of --password-file FILE, or else a prompt on the terminal that does not echo what is typed.
// Whatever holds a password here is wiped when it is no longer needed.
#pragma once

#include <cstddef>

namespace cli {

// 255 bytes and a NUL; a longer password on the command line or in a file is refused rather
// than cut, since a cut password would only ever be "incorrect".
inline constexpr std::size_t kPasswordSize = 256;  // the engine's kPasswordSize

enum class PasswordReply {
    given,   // `out` holds the password
    skip,    // skip this member (an empty line at the prompt; a given password that failed)
    cancel,  // end the run (end of input at the prompt)
    none,    // no password and no terminal to ask on
};

// Reads the first line of the file at `path`, without its line end (LF or CR LF), into `out`.
// Returns nullptr, or the reason it could not.
[[nodiscard]] const char* read_password_file(const char* path, char out[kPasswordSize]);

// Asks on the controlling terminal without echo, naming the member (`shown_name`, already in the
// terminal's character set); `again` says the previous password did not fit it.
[[nodiscard]] PasswordReply prompt_password(const char* shown_name, bool again, char out[kPasswordSize]);

// Keeps core dumps of this process from being written while it holds a password.
void no_core_dumps();

}  // namespace cli
