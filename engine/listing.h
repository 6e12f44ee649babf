// The archive listing: one line per member in the host's member list, in the short or the long
// format (engine/listing_format.h), and the totals line.
#pragma once

#include "engine/listing_format.h"
#include "engine/run_record.h"

namespace engine {

// Walks the central directory (input at the first central header). Returns 0, 1, 3, 4 or 51.
[[nodiscard]] int list_members(Run& run);

}  // namespace engine
