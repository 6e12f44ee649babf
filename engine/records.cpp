#include "engine/records.h"

namespace engine {
LocalHeader local_header{};
}  // namespace engine
