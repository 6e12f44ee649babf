// The member extraction driver; see extraction_driver.h.
#include "engine/extraction_driver.h"

#include <cstring>
#include <iterator>
#include <map>

#include "engine/archive_io.h"
#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/member_decryption.h"
#include "engine/member_decoding.h"
#include "engine/member_pipeline.h"
#include "engine/method_names.h"
#include "engine/name_mapping.h"
#include "engine/records.h"
#include "platform/files.h"

namespace engine {


namespace {

constexpr std::uint8_t kHostVms = 2;

// The version of the format whose every feature this engine reads (Zip64 came with 4.5). A
// member that asks for a later one is still decoded when its method and flags are ones we
// know: writers ask for a high version for features the member does not use.
constexpr unsigned kCanDoVersion = 45;
constexpr std::uint16_t kFlagMaskedDirectory = 0x2000;
constexpr std::int16_t kHostFat = 0;
constexpr std::int16_t kHostHpfs = 6;

// The checks of a wanted member, in order; each drop writes its message. True when kept.
bool check_member(Run& run, MemberInfo& slot) {
    const CentralHeader& c = run.central_header;
    slot.encrypted = (c.flags & kFlagEncrypted) != 0;
    slot.crc = c.crc;
    slot.compressed_size = c.compressed_size;
    slot.size = c.size;
    slot.method = c.method;
    // An AES member records method 99 and version 5.1; it is judged by the method inside it.
    EncryptedMember enc;
    if (!check_encrypted_member(run, c.flags, c.method, enc)) return false;
    if (c.needed_host == kHostVms) {
        if (c.needed_version > 42) {
            run.host.status_printf(" skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n",
                                run.member_name, "VMS", unsigned(c.needed_version / 10),
                                unsigned(c.needed_version % 10), 4u, 2u);
            return false;
        }
        if (!run.run_options.test) {
            run.host.status_printf("\n%s:  stored in VMS format.  Extract anyway? (y/n) ", run.member_name);
            char* answer = HostLink::vms_answer(run.host);
            (void)run.host.read_vms_answer(answer);
            answer[kVmsAnswerSize - 1] = '\0';
            if (answer[0] != 'y' && answer[0] != 'Y') return false;
        }
    }
    // The method first: it is the reason a user can act on (another tool, another setting of
    // the writer), whatever version the member asks for.
    if (!method_is_decoded(enc.method)) {
        if (const char* what = method_description(enc.method))
            run.host.status_printf(" skipping: %-22s  compression method %d (%s)\n", run.member_name,
                                   int(enc.method), what);
        else
            run.host.status_printf(" skipping: %-22s  compression method %d\n", run.member_name,
                                   int(enc.method));
        return false;
    }
    if (c.flags & kFlagPatchedData) {
        run.host.status_printf(" skipping: %-22s  compressed patched data (not supported)\n",
                               run.member_name);
        return false;
    }
    if (c.flags & kFlagStrongEncryption) {
        run.host.status_printf(" skipping: %-22s  strong encryption (not supported)\n", run.member_name);
        return false;
    }
    if (c.needed_host != kHostVms && c.needed_version > kCanDoVersion &&
        (c.flags & kFlagMaskedDirectory)) {
        run.host.status_printf(" skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n",
                               run.member_name, "PK", unsigned(c.needed_version / 10),
                               unsigned(c.needed_version % 10), kCanDoVersion / 10, kCanDoVersion % 10);
        return false;
    }
    slot.host = c.host;
    slot.fat_attributes = (c.host == kHostFat || c.host == kHostHpfs)
                              ? std::uint16_t(c.external_attributes & 0xFFFF)
                              : std::uint16_t(0x20);
    slot.header_offset = c.header_offset;
    std::memcpy(slot.name, run.member_name, std::strlen(run.member_name) + 1);
    slot.name_utf8 = run.member_name_utf8;
    slot.name_from_unicode_path = run.central_extra.unicode_name.present;
    slot.has_mod_time = run.central_extra.has_mod_time;
    slot.mod_time = run.central_extra.mod_time;
    return true;
}

// Collects up to 64 kept members into `batch` and puts their number in *count. *remaining is
// the count of central headers still to read; it becomes 0 when an error stops collecting (the
// members already kept are processed all the same). Returns the result raised by what was met.
int collect_batch(Run& run, MemberInfo* batch, int* count, std::uint64_t* remaining, int result) {
    int j = 0;
    while (*remaining > 0 && j < kBatchSize) {
        --*remaining;
        // The missing-signature message counts the entry within its batch.
        int r = read_central_entry(run, unsigned(j), EntryErrors::reported, result);
        if (r != kResultOk) {
            result = worse_result(result, r);
            *remaining = 0;
            break;
        }
        r = read_member_field(run, run.central_header.comment_length, FieldUse::skip);
        if (r > 1) {
            result = worse_result(result, r);
            run.host.status_printf("\n%s:  bad file comment length\n", run.member_name);
            *remaining = 0;
            break;
        }
        if (!member_selected(run)) continue;
        if (check_member(run, batch[j])) ++j;
        else ++run.skipped_count;
    }
    *count = j;
    return result;
}

// Whether two names are the same but for the case of ASCII letters and the kind of separator.
bool same_name_loosely(const char* a, const char* b) {
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x == '\\') x = '/';
        if (y == '\\') y = '/';
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// The file ranges (local header to the end of the data) of the members decoded so far in this
// run, by start: a member whose range meets one of them shares another's data and is not
// decoded again (one record behind thousands of entries would otherwise be decoded thousands
// of times).
bool meets_decoded_range(Run& run, std::int64_t start, std::int64_t end) {
    auto next = run.decoded_ranges.lower_bound(start);
    if (next != run.decoded_ranges.end() && next->first < end) return true;
    return next != run.decoded_ranges.begin() && std::prev(next)->second > start;
}

// Checks that the member at `start`, whose local header has just been read, owns its data.
// False, after the skip message and with *result raised, when they overlap the data of a
// member already decoded. Data that run into the central directory are reported but still
// decoded, once: their bytes are the member's as far as the archive can tell.
bool owns_its_data(Run& run, const MemberInfo& slot, std::int64_t start, int* result) {
    const std::int64_t end = input_position(run) + std::int64_t(run.local_header.compressed_size);
    const std::int64_t directory = std::int64_t(run.end_record.directory_offset) + run.archive_shift;
    if (meets_decoded_range(run, start, end)) {
        run.host.status_printf(" skipping: %-22s  data overlap another member\n", slot.name);
        *result = worse_result(*result, kResultWarning);
        return false;
    }
    if (start < directory && end > directory) {
        run.host.status_printf("%s:  data run into the central directory\n", slot.name);
        *result = worse_result(*result, kResultWarning);
    }
    run.decoded_ranges.emplace(start, end);
    return true;
}

// The member is written under the name the user saw and chose: the central one, which replaces
// the local name in member_name. A local name that says otherwise (beyond case and separators)
// is a warning.
void take_central_name(Run& run, const MemberInfo& slot, bool local_unicode_path, int* result) {
    // A Unicode path in the central header alone leaves the local name in its other set.
    bool comparable = !slot.name_from_unicode_path || local_unicode_path;
    if (comparable && !same_name_loosely(run.member_name, slot.name)) {
        run.host.status_printf("%s:  local header name differs (%s)\n", slot.name, run.member_name);
        *result = worse_result(*result, kResultWarning);
    }
    std::memcpy(run.member_name, slot.name, std::strlen(slot.name) + 1);
    run.member_name_utf8 = slot.name_utf8;
}

bool output_exists(Run& run) {
    char native[kNativePathSize];
    if (!native_path(run.member_name, run.member_name_utf8, native, sizeof native)) return false;
    platform::FileStatus status;
    return platform::file_status(native, status);
}

// Extract runs: maps the name and settles an existing file. True when the member is to be
// written to member_name.
bool settle_output(Run& run, int* result, bool made_on_vms) {
    for (;;) {
        int m = mapname(run, made_on_vms);
        if (m == kMapNothing) return false;
        if (m != kMapOk) {
            *result = worse_result(*result, kResultError);
            return false;
        }
        if (!output_exists(run)) return true;
        if (run.run_options.overwrite_none) return false;
        if (run.run_options.overwrite_all) return true;
        const ReplaceAnswer reply = run.host.ask_replace(run.member_name, run.member_name_utf8);
        run.member_name_utf8 = reply.name_utf8;
        switch (reply.answer) {
        case kReplaceNo: return false;
        case kReplaceYes: return true;
        case kReplaceAll:
            run.run_options.overwrite_all = true;
            run.run_options.overwrite_none = false;
            return true;
        case kReplaceNone:
            run.run_options.overwrite_none = true;
            run.run_options.overwrite_all = false;
            return false;
        case kReplaceRename: continue;  // the new name is mapped and decided on again
        default: return true;
        }
    }
}

// The second pass over one member. Returns false when the run must end now (the user stopped
// it after a write error).
bool process_member(Run& run, const MemberInfo& slot, int* result) {
    int r = seek_archive(run, std::int64_t(slot.header_offset) + run.archive_shift);
    if (r == kResultBadArchive) {
        *result = worse_result(*result, kResultBadArchive);
        return true;
    }
    if (r != 0) {
        run.host.status_printf("file #%d:  bad zipfile offset (%s)\n", run.member_number, "lseek");
        *result = worse_result(*result, kResultBadArchive);
        return true;
    }
    bool local_unicode_path = false;
    if (read_local_header(run, slot, &local_unicode_path, result) != 0) return true;
    // Shared data first: a member not decoded needs no word about its local name.
    if (!owns_its_data(run, slot, std::int64_t(slot.header_offset) + run.archive_shift, result)) return true;
    take_central_name(run, slot, local_unicode_path, result);
    bool extract = !run.run_options.test && !run.run_options.display;
    if (extract) {
        run.fat_attributes = slot.fat_attributes;
        if (!settle_output(run, result, slot.host == kHostVms)) return true;
        run.output_time = {slot.has_mod_time, slot.mod_time};
    }
    run.host.play_during_sound();
    run.write_state = 0;
    int member_result = decode_member(run);
    if (member_result != 0) *result = worse_result(*result, member_result);
    return run.write_state != 2 && !run_cancelled_at_password(run);
}

}  // namespace

int read_local_header(Run& run, const MemberInfo& slot, bool* local_unicode_path, int* result) {
    char signature[4];
    std::size_t got = read_archive_bytes(run, signature, 4);
    if (got == 0 || got < 4 || std::memcmp(signature, run.local_signature, 4) != 0) {
        run.host.status_printf("file #%d:  bad zipfile offset (%s)\n", run.member_number,
                            got == 0 ? "EOF" : "can't find local header sig");
        *result = worse_result(*result, kResultBadArchive);
        return 1;
    }
    std::uint8_t h[kLocalHeaderSize];
    if (read_archive_bytes(run, h + 4, kLocalHeaderSize - 4) < kLocalHeaderSize - 4) {
        run.host.status_printf("\nfile #%d:  bad local header\n", run.member_number);
        *result = worse_result(*result, kResultArchiveEnded);
        return 1;
    }
    LocalHeader& l = run.local_header;
    l.needed_version = h[kLhNeededVersion];
    l.needed_host = h[kLhNeededHost];
    l.flags = le16(h + kLhFlags);
    l.method = le16(h + kLhMethod);
    l.mod_time = le16(h + kLhModTime);
    l.mod_date = le16(h + kLhModDate);
    l.crc = le32(h + kLhCrc);
    l.compressed_size = le32(h + kLhCompressedSize);
    l.size = le32(h + kLhSize);
    l.name_length = le16(h + kLhNameLength);
    l.extra_length = le16(h + kLhExtraLength);
    // A data descriptor: the local header holds no CRC or sizes; the central ones stand in.
    // Otherwise a Zip64 local header holds its sizes in its extra field, read below.
    if (l.flags & kFlagDataDescriptor) {
        l.crc = slot.crc;
        l.compressed_size = slot.compressed_size;
        // A streamed member records 0 here too (a streamed Zip64 member the marker); Explode
        // and Unreduce stop after `size` bytes and would produce nothing at all.
        if (l.size == 0 || l.size == kZip64Marker32) l.size = slot.size;
    }
    int r = read_member_field(run, l.name_length, FieldUse::name, l.flags);
    *result = worse_result(*result, r);
    if (r > 1) {
        run.host.status_printf("%s:  bad filename length (%s)\n", run.member_name, "local");
        return 1;
    }
    drop_extra_field(run);
    r = read_member_field(run, l.extra_length, FieldUse::extra);
    if (r > 1) {
        *result = worse_result(*result, r);
        run.host.status_printf("%s:  bad extra field length (%s)\n", run.member_name, "local");
        return 1;
    }
    std::span<const std::uint8_t> field(run.extra_field, run.extra_field != nullptr ? run.extra_field_length : 0);
    ExtraFields local = parse_extra_fields(field, HeaderKind::local,
                                           {std::uint32_t(l.size), std::uint32_t(l.compressed_size)},
                                           run.member_name);
    if (!(l.flags & kFlagDataDescriptor)) {
        l.size = local.size;
        l.compressed_size = local.compressed_size;
    }
    // A local header marked for Zip64 without the values: the central directory has them.
    if (slot.compressed_size != l.compressed_size && l.compressed_size == kZip64Marker32) {
        l.compressed_size = slot.compressed_size;
    }
    run.compressed_left = std::int64_t(l.compressed_size);
    // Read as its writer meant it, so that a Unicode path in both headers compares equal.
    run.member_name_utf8 = name_as_meant(run.member_name, kMemberNameSize, l.flags, field, local);
    *local_unicode_path = local.unicode_name.present;
    return 0;
}

int extract_members(Run& run) {
    run.member_number = 0;
    run.skipped_count = 0;
    int result = kResultOk;
    std::uint64_t remaining = run.end_record.total_entries;
    MemberInfo* batch = run.member_batch;
    if (batch == nullptr) return kResultNoMemory;  // set-up takes it for every run that comes here
    // Display runs show each member as it is decoded: nothing to gain from decoding ahead.
    if (run.run_options.jobs > 1 && !run.run_options.display) start_member_pipeline(run, run.run_options.jobs);
    // Every way out of here ends the threads decoding ahead, with all they hold.
    struct EndPipeline {
        Run& run;
        ~EndPipeline() { stop_member_pipeline(run); }
    } end_pipeline{run};
    for (int batch_number = 0; remaining > 0; ++batch_number) {
        int count = 0;
        result = collect_batch(run, batch, &count, &remaining, result);
        SavedInput saved = save_input(run);
        pipeline_begin_batch(run, batch, count, {input_position(run), remaining});
        for (int slot = 0; slot < count; ++slot) {
            run.member_number = batch_number * kBatchSize + slot;
            if (run.host.stop_requested()) return result;
            pipeline_at_member(run, slot);
            if (!process_member(run, batch[slot], &result)) return result;
        }
        pipeline_end_batch(run);
        if (restore_input(run, saved) != 0) {
            result = worse_result(result, kResultArchiveEnded);
            break;
        }
    }
    result = worse_result(result, expect_directory_end(run, EntryErrors::reported));
    if (run.skipped_count > 0 && result == kResultOk) result = kResultWarning;
    return result;
}

}  // namespace engine
