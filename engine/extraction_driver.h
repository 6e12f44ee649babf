// The extraction driver: walks the central directory in batches and hands each wanted member to
// decode_member. Serves the extract, display and test runs.
#pragma once

namespace engine {

// Input positioned at the first central header. Returns the run's result code.
[[nodiscard]] int extract_members();

}  // namespace engine
