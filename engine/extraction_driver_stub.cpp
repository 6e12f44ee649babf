// Placeholder until the extraction driver lands (delete this file when it does).
#include "engine/extraction_driver.h"

namespace engine {
int extract_members() { return 0; }
}  // namespace engine
