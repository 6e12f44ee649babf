#include "engine/listing.h"

namespace engine {
int list_members() { return 0; }
}  // namespace engine
