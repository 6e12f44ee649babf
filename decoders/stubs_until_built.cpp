// Placeholders so that the engine links before every decoder exists; each decoder's own unit
// replaces its stub (delete the stub's function here when you add the real one).
#include "decoders/decoders.h"

namespace decoders {
}  // namespace decoders
