// Records of the ZIP format that more than one unit reads.
#pragma once

#include <cstdint>

namespace engine {

// A local header, read at header_offset + archive_shift: 30 bytes, then the name and the extra
// field. The extraction driver fills `local_header` for the member being decoded; the member
// decoding and the decoders read it (method, flags, sizes, crc, time and date).
struct LocalHeader {
    std::uint8_t needed_version;
    std::uint8_t needed_host;
    std::uint16_t flags;            // bit 1, bit 2: Implode variants; bit 3: data descriptor
    std::uint16_t method;
    std::uint16_t mod_time;         // DOS time as stored
    std::uint16_t mod_date;         // DOS date as stored
    std::uint32_t crc;              // the central one when bit 3 is set
    std::uint32_t compressed_size;  // the central one when bit 3 is set
    std::uint32_t size;             // uncompressed size, as read
    std::uint16_t name_length;
    std::uint16_t extra_length;
};

extern LocalHeader local_header;  // written by the extraction driver

}  // namespace engine
