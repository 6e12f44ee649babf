// The archive directory reader; see directory_reader.h.
#include "engine/directory_reader.h"

#include <cstring>

#include "engine/archive_io.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/name_mapping.h"
#include "engine/zip64_records.h"
#include "engine/wildcard.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace engine {


namespace {

// The 22-byte record plus the longest comment: no end record starts further from the end.
constexpr std::uint32_t kSearchLimit = kEndRecordSize + 65535;

bool end_signature_at(Run& run, const std::uint8_t* p) {
    return p[0] == 'P' && std::memcmp(p, run.end_signature, 4) == 0;
}

// Scans input_buffer from `from` down to 0; on a match positions the input there.
bool scan_block(Run& run, int from) {
    for (int i = from; i >= 0; --i) {
        if (end_signature_at(run, run.input_buffer + i)) {
            run.input.read_pos = std::uint16_t(i);
            run.input.bytes_left = std::uint16_t(i < run.input.block_length ? run.input.block_length - i : 0);
            return true;
        }
    }
    return false;
}

void keep_carry_over(Run& run) { std::memcpy(run.carry_over, run.input_buffer, kCarryOverSize); }

int not_found(Run& run) {
    run.host.message_beep(0);
    (void)run.host.status_printf(
        "\nFile:  %s\n\n"
        "     End-of-central-directory signature not found.  Either this file is not\n"
        "     a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
        "     latter case the central directory and zipfile comment will be found on\n"
        "     the last disk(s) of this archive.\n",
        run.archive_name);
    return 1;
}

bool search(Run& run) {
    const std::uint64_t size = run.archive_size;
    // Nothing sensible follows the last block yet: a signature that would run into the carry-over
    // bytes must not match on stale contents.
    std::memset(run.carry_over, 0, kCarryOverSize);
    if (size <= kBlockSize) {
        std::size_t got = load_block(run, 0);
        if (got < size) return false;
        run.input.buffer_start = 0;
        return scan_block(run, int(size) - int(kEndRecordSize));
    }
    const std::uint32_t tail = std::uint32_t(size % kBlockSize);
    if (tail > 18) {
        if (load_block(run, std::int64_t(size - tail)) < tail) return false;
        if (scan_block(run, int(tail) - int(kEndRecordSize))) return true;
        keep_carry_over(run);
    } else {
        // A record cannot begin in so short a tail: its signature would lie in the block before.
        run.input.buffer_start = size - tail;
    }
    const std::uint32_t limit = size < kSearchLimit ? std::uint32_t(size) : kSearchLimit;
    const std::uint32_t blocks = (limit - tail + kBlockSize - 1) / kBlockSize;
    std::int64_t start = std::int64_t(size - tail);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        start -= kBlockSize;
        if (load_block(run, start) < kBlockSize) return false;
        // Positions 2045 to 2047 run on into the carry-over bytes of the block after this one.
        if (scan_block(run, int(kBlockSize) - 1)) return true;
        keep_carry_over(run);
    }
    return false;
}

}  // namespace

int find_end_record(Run& run) {
    if (!search(run)) return not_found(run);
    return 0;
}

int read_end_record(Run& run) {
    run.end_record_position = input_position(run);
    std::uint8_t b[kEndRecordSize];
    if (read_archive_bytes(run, b, sizeof b) < sizeof b) return kResultArchiveEnded;
    run.end_record = {};
    run.end_record.this_disk = le16(b + kEndThisDisk);
    run.end_record.directory_disk = le16(b + kEndDirectoryDisk);
    run.end_record.entries_this_disk = le16(b + kEndEntriesThisDisk);
    run.end_record.total_entries = le16(b + kEndTotalEntries);
    run.end_record.directory_size = le32(b + kEndDirectorySize);
    run.end_record.directory_offset = le32(b + kEndDirectoryOffset);
    run.end_record.comment_length = le16(b + kEndCommentLength);
    HostLink::set_comment_length(run.host, run.end_record.comment_length);
    if (run.end_record.comment_length != 0 && run.run_options.comment_only) {
        if (show_archive_comment(run, run.end_record.comment_length) != 0) {
            (void)run.host.status_printf("\ncaution:  zipfile comment truncated\n");
            return kResultWarning;
        }
    }
    return kResultOk;
}

namespace {

// Reads `n` bytes at a file offset, or gives false.
bool read_at(Run& run, std::int64_t at, std::uint8_t* dest, std::size_t n) {
    if (at < 0 || seek_archive(run, at) != kResultOk) return false;
    return read_archive_bytes(run, dest, n) == n;
}

// A Zip64 archive has a locator right before the end record, naming where the Zip64 end record
// lies. Its values replace the end record's, and the directory ends where it begins (not at the
// end record), so that the records themselves are not taken for bytes that do not belong.
// Returns the file offset at which the directory ends.
std::int64_t read_zip64_end(Run& run) {
    std::int64_t locator_at = run.end_record_position - std::int64_t(kZip64LocatorSize);
    std::uint8_t b[kZip64EndRecordSize];
    Zip64Locator locator;
    if (!read_at(run, locator_at, b, kZip64LocatorSize) ||
        !parse_zip64_locator(std::span<const std::uint8_t, kZip64LocatorSize>(b, kZip64LocatorSize), locator))
        return run.end_record_position;
    // The recorded offset counts from the start of the archive; with bytes in front of it the
    // record is found right before the locator, where writers put it.
    const std::int64_t candidates[] = {std::int64_t(locator.record_offset),
                                       locator_at - std::int64_t(kZip64EndRecordSize)};
    for (std::int64_t at : candidates) {
        Zip64EndRecord z;
        if (at < 0 || at > locator_at - std::int64_t(kZip64EndRecordSize) ||
            !read_at(run, at, b, kZip64EndRecordSize) || !parse_zip64_end_record(b, z))
            continue;
        EndRecord& e = run.end_record;
        e.zip64 = true;
        e.this_disk = z.this_disk;
        e.directory_disk = z.directory_disk;
        e.entries_this_disk = z.entries_this_disk;
        e.total_entries = z.total_entries;
        e.directory_size = z.directory_size;
        e.directory_offset = z.directory_offset;
        // A set of several disks says so in the locator too.
        if (locator.total_disks > 1 && e.this_disk == 0) e.this_disk = locator.total_disks - 1;
        return at;
    }
    return run.end_record_position;
}

}  // namespace

int locate_directory(Run& run, bool* end_run) {
    *end_run = false;
    int result = kResultOk;
    EndRecord& e = run.end_record;
    const std::int64_t directory_end = read_zip64_end(run);
    if (e.this_disk == 1 && e.directory_disk == 1) {
        (void)run.host.status_printf(
            "\n     Warning:  zipfile claims to be disk 2 of a two-part archive;\n"
            "     attempting to process anyway.  If no further errors occur, this\n"
            "     archive was probably created by PAK v2.51 or earlier.  This bug\n"
            "     was reported to NoGate in March 1991 and was supposed to have been\n"
            "     fixed by mid-1991; as of mid-1992 it still hadn't been.\n\n");
        result = kResultWarning;
    } else if (e.this_disk != 0) {
        (void)run.host.status_printf(
            "\nerror:  zipfile is part of multi-disk archive (sorry, not supported).\n");
        *end_run = true;
        return kResultMultiDisk;
    }

    // Without Zip64 records in signed 32-bit arithmetic, wrapping as the record's 32-bit fields
    // do: a writer that went past 4 GiB without them still gives the right shift.
    if (e.zip64)
        run.archive_shift = directory_end - std::int64_t(e.directory_size + e.directory_offset);
    else
        run.archive_shift = std::int32_t(std::uint32_t(directory_end) -
                                         std::uint32_t(e.directory_size + e.directory_offset));
    if (run.archive_shift < 0) {
        (void)run.host.status_printf(
            "\nerror:  missing %ld bytes in zipfile (attempting to process anyway)\n\n",
            long(-std::int64_t(run.archive_shift)));
        result = kResultError;
    } else if (run.archive_shift > 0) {
        if (e.directory_offset == 0 && e.directory_size != 0) {
            (void)run.host.status_printf(
                "\nerror:  NULL central directory offset (attempting to process anyway)\n\n");
            e.directory_offset = std::uint64_t(run.archive_shift);
            run.archive_shift = 0;
            result = kResultError;
        } else {
            (void)run.host.status_printf(
                "\nwarning:  extra %ld bytes at beginning or within zipfile\n"
                "          (attempting to process anyway)\n\n",
                long(run.archive_shift));
            result = kResultWarning;
        }
    }

    if (e.directory_size == 0 && e.directory_offset == 0) {
        (void)run.host.status_printf("warning:  zipfile is empty\n");
        *end_run = true;
        return worse_result(result, kResultWarning);
    }

    // Returns 0 when 4 bytes arrive after the seek and are the central signature, 1 when they
    // are something else (or fewer than 4), or the code that ends the run (3, 51).
    auto probe = [&run](std::int64_t at) -> int {
        int r = seek_archive(run, at);
        if (r == kResultBadArchive) return r;
        std::uint8_t sig[4];
        std::size_t got = r == kResultOk ? read_archive_bytes(run, sig, 4) : 0;
        if (got == 0) return kResultArchiveEnded;
        return got == 4 && std::memcmp(sig, run.central_signature, 4) == 0 ? 0 : 1;
    };

    int r = probe(std::int64_t(e.directory_offset) + run.archive_shift);
    if (r > 1) {
        *end_run = true;
        return r;
    }
    if (r == 1) {
        // Assume the recorded size was wrong and the archive is not shifted after all.
        std::int64_t remembered = run.archive_shift;
        run.archive_shift = 0;
        r = probe(std::int64_t(e.directory_offset));
        if (r > 1) {
            *end_run = true;
            return r;
        }
        if (r == 1) {
            (void)run.host.status_printf(
                "error:  start of central directory not found; zipfile corrupt.\n");
            (void)run.host.status_print_text(kTransferHint);
            *end_run = true;
            return kResultBadArchive;
        }
        (void)run.host.status_printf(
            "error:  reported length of central directory is %d bytes too\n"
            "        long (Atari STZIP zipfile?  Kelvane ZIPSPLIT zipfile?).\n"
            "        Compensating...\n\n",
            int(-std::int64_t(remembered)));
        result = kResultError;
    }

    // Back to the signature, so that the listing or the extraction driver reads it itself.
    r = seek_archive(run, std::int64_t(e.directory_offset) + run.archive_shift);
    if (r != kResultOk) {
        *end_run = true;
        return r;
    }
    return result;
}

int read_central_header(Run& run) {
    std::uint8_t b[kCentralHeaderSize];
    if (read_archive_bytes(run, b + 4, kCentralHeaderSize - 4) < kCentralHeaderSize - 4)
        return kResultArchiveEnded;
    CentralHeader& h = run.central_header;
    h.version_made = b[kCdVersionMade];
    h.made_by_host = b[kCdMadeByHost];
    h.needed_version = b[kCdNeededVersion];
    h.needed_host = b[kCdNeededHost];
    h.flags = le16(b + kCdFlags);
    h.method = le16(b + kCdMethod);
    h.mod_time = le16(b + kCdModTime);
    h.mod_date = le16(b + kCdModDate);
    h.crc = le32(b + kCdCrc);
    h.compressed_size = le32(b + kCdCompressedSize);
    h.size = le32(b + kCdSize);
    h.name_length = le16(b + kCdNameLength);
    h.extra_length = le16(b + kCdExtraLength);
    h.comment_length = le16(b + kCdCommentLength);
    h.disk_start = le16(b + kCdDiskStart);
    h.internal_attributes = le16(b + kCdInternalAttributes);
    h.external_attributes = le32(b + kCdExternalAttributes);
    h.header_offset = le32(b + kCdHeaderOffset);
    h.host = std::int16_t(h.made_by_host > kHostOther ? kHostOther : h.made_by_host);
    h.method_index = std::int16_t(h.method > kMethodOther ? kMethodOther : h.method);
    return kResultOk;
}

bool ends_directory(const Run& run, const void* signature) {
    const auto* p = static_cast<const std::uint8_t*>(signature);
    if (std::memcmp(p, run.end_signature, 4) == 0) return true;
    return run.end_record.zip64 && p[0] == 0x50 && p[1] == 0x4B && p[2] == 6 && p[3] == 6;
}

void interpret_central_extra(Run& run) {
    CentralHeader& h = run.central_header;
    std::span<const std::uint8_t> field(run.extra_field, run.extra_field != nullptr ? run.extra_field_length : 0);
    HeaderValues stored{std::uint32_t(h.size), std::uint32_t(h.compressed_size),
                        std::uint32_t(h.header_offset), std::uint16_t(h.disk_start)};
    run.central_extra = parse_extra_fields(field, HeaderKind::central, stored, run.member_name);
    h.size = run.central_extra.size;
    h.compressed_size = run.central_extra.compressed_size;
    h.header_offset = run.central_extra.header_offset;
    h.disk_start = run.central_extra.disk_start;
    run.member_name_utf8 = name_as_meant(run.member_name, kMemberNameSize, h.flags, field, run.central_extra);
}

namespace {

bool has_high_byte(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

}  // namespace

bool member_selected(Run& run) {
    if (run.run_options.process_all) return true;
    char shown[kNativePathSize];
    bool converted = false;
    for (const char* const* p = run.run_options.names.data();
         p != run.run_options.names.data() + run.run_options.names.size() && *p != nullptr; ++p) {
        if (wildcard_match(run.member_name, *p)) return true;
        if (!has_high_byte(run.member_name)) continue;
        if (!converted) {
            run.host.name_to_display(run.member_name, run.member_name_utf8, shown, sizeof shown);
            converted = true;
        }
        if (wildcard_match(shown, *p)) return true;
    }
    return false;
}

int read_central_entry(Run& run, unsigned number, EntryErrors errors, int& result) {
    std::uint8_t signature[4];
    std::size_t got = read_archive_bytes(run, signature, 4);
    if (got == 0) return kResultArchiveEnded;
    if (got < 4 || std::memcmp(signature, run.central_signature, 4) != 0) {
        (void)run.host.status_printf(
            "error:  expected central file header signature not found (file #%u).\n", number);
        (void)run.host.status_print_text(kTransferHint);
        return kResultBadArchive;
    }
    if (int r = read_central_header(run); r != kResultOk) return r;
    const bool report = errors == EntryErrors::reported;
    int r = read_member_field(run, run.central_header.name_length, FieldUse::name,
                              run.central_header.flags);
    result = worse_result(result, r);
    if (r > kResultWarning) {
        if (report)
            (void)run.host.status_printf("%s:  bad filename length (%s)\n", run.member_name, "central");
        return r;
    }
    r = read_member_field(run, run.central_header.extra_length, FieldUse::extra);
    if (r > kResultWarning) {
        if (report)
            (void)run.host.status_printf("%s:  bad extra field length (%s)\n", run.member_name,
                                         "central");
        return r;
    }
    interpret_central_extra(run);
    // A Unicode path too long to keep is cut as a stored name is, and said so as for one.
    if (run.central_extra.unicode_name.present && run.central_extra.unicode_name.length >= kMemberNameSize) {
        (void)run.host.status_printf("warning:  filename too long--truncating.\n[ %s ]\n", run.member_name);
        result = worse_result(result, kResultWarning);
    }
    return kResultOk;
}

int expect_directory_end(Run& run, EntryErrors errors) {
    std::uint8_t signature[4];
    if (read_archive_bytes(run, signature, 4) == 4 && ends_directory(run, signature))
        return kResultOk;
    (void)run.host.status_printf(
        "\nwarning:  didn't find end-of-central-dir signature at end of central dir.\n");
    if (errors == EntryErrors::reported) (void)run.host.status_print_text(kTransferHint);
    return kResultWarning;
}

void drop_extra_field(Run& run) {
    platform::release_memory(run.extra_field);
    run.extra_field = nullptr;
    run.extra_field_length = 0;
}

namespace {

[[nodiscard]] int skip_bytes(Run& run, std::uint32_t length) {
    return seek_archive(run, input_position(run) + length);
}

// Shows a comment: chunks of at most 2048 bytes through output_buffer; each CR is dropped and
// the byte after it kept whatever it is; a CR that ends a chunk is dropped. The text comes
// straight from the archive (`from` null) or from memory: `available` bytes at `from`, fewer
// than `length` when the archive ended inside the comment. `utf8` is the text's character set,
// which the host asks for while it takes the chunks.
[[nodiscard]] int show_text(Run& run, std::uint16_t length, const std::uint8_t* from = nullptr,
                            std::size_t available = 0, bool utf8 = false) {
    run.comment_utf8 = utf8;
    std::uint32_t left = length;
    int result = kResultOk;
    while (left > 0) {
        std::size_t want = left < kBlockSize ? left : kBlockSize;
        std::size_t got = want;
        if (from != nullptr) {
            got = want < available ? want : available;
            std::memcpy(run.output_buffer, from, got);
            from += got;
            available -= got;
        } else {
            got = read_archive_bytes(run, run.output_buffer, want);
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < got; ++i) {
            if (run.output_buffer[i] == '\r') {
                if (++i == got) break;
            }
            run.output_buffer[kept++] = run.output_buffer[i];
        }
        run.output_buffer[kept] = 0;
        (void)run.host.status_append_text(reinterpret_cast<const char*>(run.output_buffer),
                                       run.host.status_repaint);
        if (got < want) {
            result = kResultArchiveEnded;
            break;
        }
        left -= std::uint32_t(want);
    }
    run.comment_utf8 = false;
    if (result == kResultOk) (void)run.host.status_printf("\n");
    return result;
}

// Whether comment bytes are UTF-8: only valid UTF-8 is, when its member says so (`flagged`) or
// when it holds a multi-byte sequence, which text of code page 437 almost never does.
bool comment_is_utf8(const std::uint8_t* bytes, std::size_t length, bool flagged) {
    const platform::Utf8Kind kind =
        platform::classify_utf8({reinterpret_cast<const char*>(bytes), length});
    return kind == platform::Utf8Kind::utf8 || (flagged && kind == platform::Utf8Kind::ascii);
}

// Reads a comment of `length` bytes at the input position into memory, to tell its character
// set before any of it is shown. Null when no memory could be had (the caller then shows it as
// code page 437, straight from the archive); `got` is what the archive held of it.
std::uint8_t* read_comment(Run& run, std::uint16_t length, std::size_t& got) {
    auto* comment = static_cast<std::uint8_t*>(platform::take_memory(length));
    got = comment != nullptr ? read_archive_bytes(run, comment, length) : 0;
    return comment;
}

// A comment of `length` bytes at the input position, in its own character set.
[[nodiscard]] int show_comment(Run& run, std::uint16_t length, bool flagged) {
    std::size_t got = 0;
    std::uint8_t* comment = read_comment(run, length, got);
    if (comment == nullptr) return read_member_field(run, length, FieldUse::show);
    int result = show_text(run, length, comment, got, comment_is_utf8(comment, got, flagged));
    platform::release_memory(comment);
    return result;
}

// Where a name cut after `length` bytes may end: before a UTF-8 sequence that the cut broke.
std::size_t whole_characters(const char* name, std::size_t length) {
    std::size_t lead = length;
    while (lead > 0 && length - lead < 3 && (static_cast<unsigned char>(name[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return length;
    const auto b = static_cast<unsigned char>(name[lead - 1]);
    const std::size_t size = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return lead - 1 + size > length ? lead - 1 : length;
}

[[nodiscard]] int read_name(Run& run, std::uint16_t length, std::uint16_t flags) {
    std::uint16_t keep = length;
    std::uint16_t rest = 0;
    int result = kResultOk;
    if (length >= kMemberNameSize) {
        (void)run.host.status_printf("warning:  filename too long--truncating.\n");
        keep = kMemberNameSize - 1;
        rest = std::uint16_t(length - keep);
        result = kResultWarning;
    }
    std::size_t got = read_archive_bytes(run, run.member_name, keep);
    run.member_name[got] = '\0';
    if (got < keep) return kResultArchiveEnded;
    if (rest > 0) {
        // A UTF-8 name loses the character the cut went through, not only part of it: a broken
        // sequence would make the name no UTF-8 at all.
        const std::size_t whole = whole_characters(run.member_name, got);
        if (whole < got &&
            ((flags & kFlagUtf8Name) ||
             platform::classify_utf8({run.member_name, whole}) == platform::Utf8Kind::utf8))
            run.member_name[whole] = '\0';
        (void)run.host.status_printf("[ %s ]\n", run.member_name);
        int r = skip_bytes(run, rest);
        if (r != kResultOk) return r;
    }
    return result;
}

[[nodiscard]] int read_extra(Run& run, std::uint16_t length) {
    drop_extra_field(run);
    run.extra_field = static_cast<std::uint8_t*>(platform::take_memory(length));
    if (run.extra_field == nullptr) {
        (void)run.host.status_printf("warning:  extra field too long (%d).  Ignoring...\n", int(length));
        return skip_bytes(run, length);
    }
    run.extra_field_length = length;
    if (read_archive_bytes(run, run.extra_field, length) < length) return kResultArchiveEnded;
    return kResultOk;
}

}  // namespace

int show_member_comment(Run& run, std::uint16_t length) {
    const bool flagged = name_is_utf8(run.central_header);
    const FieldText& unicode = run.central_extra.unicode_comment;
    if (length == 0 || !unicode.present || run.extra_field == nullptr)
        return length == 0 ? kResultOk : show_comment(run, length, flagged);
    // The Unicode text stands for the comment only if the comment is still the one it was made
    // from, which takes the comment's bytes to tell.
    std::size_t got = 0;
    std::uint8_t* comment = read_comment(run, length, got);
    if (comment == nullptr) return read_member_field(run, length, FieldUse::show);
    int result = kResultOk;
    if (got < length) {
        result = kResultArchiveEnded;
    } else if (unicode_comment_matches(run.central_extra,
                                       {reinterpret_cast<const char*>(comment), length})) {
        const std::uint8_t* text = run.extra_field + unicode.offset;
        result = show_text(run, unicode.length, text, unicode.length,
                           comment_is_utf8(text, unicode.length, true));
    } else {
        result = show_text(run, length, comment, length, comment_is_utf8(comment, length, flagged));
    }
    platform::release_memory(comment);
    return result;
}

int show_archive_comment(Run& run, std::uint16_t length) {
    return length == 0 ? kResultOk : show_comment(run, length, false);
}

int read_member_field(Run& run, std::uint16_t length, FieldUse use, std::uint16_t name_flags) {
    if (length == 0) {
        // An empty name must not leave the previous member's name in place.
        if (use == FieldUse::name) run.member_name[0] = '\0';
        if (use == FieldUse::extra) drop_extra_field(run);
        return kResultOk;
    }
    switch (use) {
        case FieldUse::skip: return skip_bytes(run, length);
        case FieldUse::show: return show_text(run, length);
        case FieldUse::name: return read_name(run, length, name_flags);
        case FieldUse::extra: return read_extra(run, length);
    }
    return kResultOk;
}

}  // namespace engine
