/*
 * Defines zero-initialised namespace-scope header records, distinct from the same-named members
 * each Run holds.
 */
#include "engine/records.h"

namespace engine {
LocalHeader local_header{};
EndRecord end_record{};
CentralHeader central_header{};
}  // namespace engine
