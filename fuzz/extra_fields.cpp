// The first byte chooses the header kind (bit 0) and which of its values carry the Zip64
// marker (bits 1-4); the rest is the extra field. The name the Unicode path block is checked
// against is the field's last bytes, up to 16, so that a matching CRC can be found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/extra_fields.h"
#include "engine/name_mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;
    const std::uint8_t choice = data[0];
    // An exact-size copy: a read past the field's end shows under the sanitizers.
    std::vector<std::uint8_t> field(data + 1, data + size);
    engine::HeaderValues header;
    header.size = (choice & 2) ? engine::kZip64Marker32 : 100;
    header.compressed_size = (choice & 4) ? engine::kZip64Marker32 : 50;
    header.header_offset = (choice & 8) ? engine::kZip64Marker32 : 0;
    header.disk_start = (choice & 16) ? engine::kZip64Marker16 : 0;
    std::size_t name_length = field.size() < 16 ? field.size() : 16;
    char name[260] = {};
    // An empty field's data() may be null, which memcpy must not be given even for no bytes.
    if (name_length > 0) std::memcpy(name, field.data() + field.size() - name_length, name_length);
    engine::ExtraFields parsed = engine::parse_extra_fields(
        field, (choice & 1) ? engine::HeaderKind::local : engine::HeaderKind::central, header,
        std::string_view(name, std::strlen(name)));
    if (parsed.unicode_name.present && std::size_t(parsed.unicode_name.offset) + parsed.unicode_name.length > field.size())
        __builtin_trap();
    (void)engine::name_as_meant(name, sizeof name, std::uint16_t(choice << 4), field, parsed);
    (void)engine::unicode_comment_matches(parsed, std::string_view(name));
    return 0;
}
