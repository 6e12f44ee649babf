// The listing's layout, for the engine that writes the lines and the hosts that frame them:
// the heading above the lines, the separator between the lines and the totals line, and the
// column where a member's name starts when the numbers before it fit their columns.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

inline constexpr const char* kShortHeading = " Length    Date    Time    Name";
inline constexpr const char* kLongHeading =
    " Length  Method   Size  Ratio   Date    Time   CRC-32     Name";
inline constexpr const char* kShortSeparator = " ------                    -------";
inline constexpr const char* kLongSeparator =
    " ------          ------  ---                              -------";
inline constexpr std::size_t kShortNameColumn = 27;
inline constexpr std::size_t kLongNameColumn = 58;

// The heading's "Name" sits over the names' column.
static_assert(std::string_view(kShortHeading).find("Name") == kShortNameColumn);
static_assert(std::string_view(kLongHeading).find("Name") == kLongNameColumn);

inline const char* listing_heading(bool long_format) { return long_format ? kLongHeading : kShortHeading; }
inline const char* listing_separator(bool long_format) {
    return long_format ? kLongSeparator : kShortSeparator;
}

}  // namespace engine
