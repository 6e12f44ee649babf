// The decoders' shared work area and the window hand-over that Inflate, Explode and Unreduce use.
#include "decoders/decoders.h"

#include <cstring>

#include "engine/archive_io.h"

namespace decoders {

alignas(64) std::uint8_t work_area[kWorkAreaSize];

void copy_window_to_output(std::uint32_t n) {
    const std::uint8_t* source = work_area;
    while (n > 0) {
        std::uint32_t chunk = engine::kBlockSize - engine::output_count;
        if (chunk > n) chunk = n;
        std::memcpy(engine::output_buffer + engine::output_pos, source, chunk);
        engine::output_pos = std::uint16_t(engine::output_pos + chunk);
        engine::output_count = std::uint16_t(engine::output_count + chunk);
        // The result is not looked at here: decode_member checks write_state afterwards.
        if (engine::output_count == engine::kBlockSize) (void)engine::write_output_buffer();
        source += chunk;
        n -= chunk;
    }
}

}  // namespace decoders
