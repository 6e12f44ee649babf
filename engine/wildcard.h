// Wildcard matching of member names against the run's patterns (and the front end's pattern
// selection). Byte for byte: case matters.
//
//   *        any run of bytes, also an empty one
//   ?        any one byte
//   [set]    one byte of the set; [!set] or [^set] one byte not in it. Items are bytes or
//            ranges lo-hi (either order; bytes compare as signed 8-bit values); a backslash in a
//            set takes the next byte literally.
//   other    that byte (a backslash outside a set is an ordinary byte)
#pragma once

namespace engine {

// 1 when the whole name matches the whole pattern, 0 otherwise (also for a malformed pattern).
[[nodiscard]] int wildcard_match(const char* name, const char* pattern);

// The same rules over characters instead of bytes, for names as a person reads them (the front
// end's pattern selection): "?" is one character, a set holds characters and its ranges compare
// code points. On ASCII text both forms agree.
[[nodiscard]] int wildcard_match(const char32_t* name, const char32_t* pattern);

}  // namespace engine
