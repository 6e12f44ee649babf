// The archive listing: one line per member in the host's member list, in the short or the long
// format, and the totals line.
#pragma once

#include <cstddef>

namespace engine {

// Column headings the host draws above the list.
inline constexpr const char* kShortHeading = " Length    Date    Time    Name";
inline constexpr const char* kLongHeading =
    " Length  Method   Size  Ratio   Date    Time   CRC-32     Name";
// Where the name starts in a line whose numbers fit their columns.
inline constexpr std::size_t kShortNameColumn = 27;
inline constexpr std::size_t kLongNameColumn = 58;

// Walks the central directory (input at the first central header). Returns 0, 1, 3, 4 or 51.
[[nodiscard]] int list_members();

}  // namespace engine
