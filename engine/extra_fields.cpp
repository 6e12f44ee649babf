// Extra field blocks; see extra_fields.h.
//
// Each block is read through a Reader that never passes the block's end: a read beyond it sets
// the reader's sticky `short_read` and gives 0, so a block's parser reads every field it wants
// and checks once at the end.
#include "engine/extra_fields.h"

#include "engine/crc32.h"
#include "engine/records.h"
#include "platform/codepage.h"

namespace engine {

namespace {

constexpr std::size_t kBlockHeaderSize = 4;  // tag and data length

// Seconds between 1601-01-01 (the NTFS epoch) and 1970-01-01, in 100 ns units.
constexpr std::int64_t kNtfsToUnix = 116444736000000000LL;
constexpr std::int64_t kNtfsTicksPerSecond = 10000000;

struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    bool short_read = false;

    const std::uint8_t* take(std::size_t n) {
        if (n > left) {
            short_read = true;
            left = 0;
            return nullptr;
        }
        const std::uint8_t* at = p;
        p += n;
        left -= n;
        return at;
    }
    std::uint8_t u8() {
        const std::uint8_t* at = take(1);
        return at ? at[0] : 0;
    }
    std::uint16_t u16() {
        const std::uint8_t* at = take(2);
        return at ? le16(at) : 0;
    }
    std::uint32_t u32() {
        const std::uint8_t* at = take(4);
        return at ? le32(at) : 0;
    }
    std::uint64_t u64() {
        const std::uint8_t* at = take(8);
        return at ? le64_bounded(at) : 0;
    }
};

std::uint32_t crc_of(std::string_view bytes) {
    return ~crc32_update(kCrcPreset, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The central form holds exactly the values whose header fields carry the marker, in the order
// size, compressed size, offset, disk. The local form must hold both sizes whenever it is there
// (a writer that streams may not know yet which one will need it); a short local block that
// holds only what is marked is read like a central one, as some writers lay it out that way.
void read_zip64(Reader r, HeaderKind kind, const HeaderValues& header, ExtraFields& out) {
    out.zip64 = true;
    bool size_marked = header.size == kZip64Marker32;
    bool compressed_marked = header.compressed_size == kZip64Marker32;
    if (kind == HeaderKind::local) {
        if (r.left >= 16) {
            std::uint64_t size = r.u64();
            std::uint64_t compressed = r.u64();
            if (size_marked) out.size = size;
            if (compressed_marked) out.compressed_size = compressed;
            return;
        }
    }
    if (size_marked) out.size = r.u64();
    if (compressed_marked) out.compressed_size = r.u64();
    if (kind == HeaderKind::central) {
        if (header.header_offset == kZip64Marker32) out.header_offset = r.u64();
        if (header.disk_start == kZip64Marker16) out.disk_start = r.u32();
    }
    if (r.short_read && out.status < kExtraZip64Short) out.status = kExtraZip64Short;
}

UtcTime from_ntfs(std::uint64_t ticks) {
    // Floor division, so that a time before 1970 keeps a fraction in 0 .. 1 s.
    std::int64_t since_1970 = std::int64_t(ticks) - kNtfsToUnix;
    std::int64_t seconds = since_1970 / kNtfsTicksPerSecond;
    std::int64_t rest = since_1970 % kNtfsTicksPerSecond;
    if (rest < 0) {
        rest += kNtfsTicksPerSecond;
        --seconds;
    }
    return {seconds, std::uint32_t(rest * 100)};
}

// Four reserved bytes, then attributes of their own tag and length; tag 1 holds the
// modification, access and creation times, 8 bytes each.
bool read_ntfs(Reader r, UtcTime& time) {
    r.take(4);
    while (r.left >= 4 && !r.short_read) {
        std::uint16_t tag = r.u16();
        std::uint16_t size = r.u16();
        const std::uint8_t* data = r.take(size);
        if (data == nullptr) return false;
        if (tag == 1 && size >= 24) {
            std::uint64_t ticks = std::uint64_t(le32(data)) | std::uint64_t(le32(data + 4)) << 32;
            // A zero time means "not recorded", not 1601. A time past the signed range is no
            // date anyone wrote (the year 30828 and later) and would overflow the shift to 1970.
            if (ticks == 0 || ticks > std::uint64_t(INT64_MAX)) return false;
            time = from_ntfs(ticks);
            return true;
        }
    }
    return false;
}

// A flags byte, then the times it flags; the modification time (bit 0) always comes first, in
// the central form too, which keeps only that one. Seconds since 1970 as a signed 32-bit value.
bool read_extended_time(Reader r, UtcTime& time) {
    std::uint8_t flags = r.u8();
    if ((flags & 0x01) == 0) return false;
    std::int32_t seconds = std::int32_t(r.u32());
    if (r.short_read) return false;
    time = {seconds, 0};
    return true;
}

// A version byte (1), the CRC-32 of the header's own bytes, then the UTF-8 text.
bool read_unicode(Reader r, const std::uint8_t* field_start, std::uint32_t& crc, FieldText& text) {
    std::uint8_t version = r.u8();
    crc = r.u32();
    if (r.short_read || version != 1 || r.left == 0) return false;
    std::string_view utf8(reinterpret_cast<const char*>(r.p), r.left);
    if (platform::classify_utf8(utf8) == platform::Utf8Kind::invalid) return false;
    text.present = true;
    text.offset = std::uint16_t(r.p - field_start);
    text.length = std::uint16_t(r.left);
    return true;
}

bool read_aes(Reader r, AesInfo& aes) {
    std::uint16_t vendor_version = r.u16();
    const std::uint8_t* vendor = r.take(2);
    std::uint8_t strength = r.u8();
    std::uint16_t method = r.u16();
    if (r.short_read || vendor[0] != 'A' || vendor[1] != 'E') return false;
    aes = {vendor_version, strength, method};
    return true;
}

}  // namespace

ExtraFields parse_extra_fields(std::span<const std::uint8_t> field, HeaderKind kind,
                               const HeaderValues& header, std::string_view name) {
    ExtraFields out;
    out.size = header.size;
    out.compressed_size = header.compressed_size;
    out.header_offset = header.header_offset;
    out.disk_start = header.disk_start;

    bool have_ntfs_time = false;
    bool have_extended_time = false;
    UtcTime ntfs_time, extended_time;

    Reader blocks{field.data(), field.size()};
    // Fewer than 4 bytes left cannot start a block; writers pad with such bytes now and then,
    // so they are not a fault.
    while (blocks.left >= kBlockHeaderSize) {
        std::uint16_t tag = blocks.u16();
        std::uint16_t length = blocks.u16();
        const std::uint8_t* data = blocks.take(length);
        if (data == nullptr) {
            if (out.status < kExtraMalformed) out.status = kExtraMalformed;
            break;
        }
        Reader block{data, length};
        // The first block of each kind counts; a repeated one is passed over.
        switch (tag) {
        case kTagZip64:
            if (!out.zip64) read_zip64(block, kind, header, out);
            break;
        case kTagNtfs:
            if (!have_ntfs_time) have_ntfs_time = read_ntfs(block, ntfs_time);
            break;
        case kTagExtendedTime:
            if (!have_extended_time) have_extended_time = read_extended_time(block, extended_time);
            break;
        case kTagUnicodePath:
            if (!out.unicode_name.present) {
                std::uint32_t crc = 0;
                FieldText text;
                if (read_unicode(block, field.data(), crc, text) && crc == crc_of(name))
                    out.unicode_name = text;
            }
            break;
        case kTagUnicodeComment:
            if (!out.unicode_comment.present)
                read_unicode(block, field.data(), out.unicode_comment_crc, out.unicode_comment);
            break;
        case kTagAes:
            if (!out.aes) out.aes = read_aes(block, out.aes_info);
            break;
        default: break;
        }
    }

    // NTFS times are finer (100 ns) than the extended timestamp's seconds.
    if (have_ntfs_time) {
        out.has_mod_time = true;
        out.mod_time = ntfs_time;
    } else if (have_extended_time) {
        out.has_mod_time = true;
        out.mod_time = extended_time;
    }
    return out;
}

bool unicode_comment_matches(const ExtraFields& fields, std::string_view comment) {
    return fields.unicode_comment.present && fields.unicode_comment_crc == crc_of(comment);
}

}  // namespace engine
