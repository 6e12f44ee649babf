// The archive listing; see listing.h.
#include "engine/listing.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "crypto/aes_encryption.h"
#include "engine/archive_io.h"
#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/name_mapping.h"
#include "engine/records.h"

namespace engine {

namespace {

constexpr const char* kMethodNames[] = {"Stored",  "Shrunk",  "Reduce1", "Reduce2", "Reduce3",
                                        "Reduce4", "Implode", "Token",   "Deflate", "Defl64"};
static_assert(std::size(kMethodNames) == std::size_t(kMethodOther), "a name for each method index below it");

// Fixed columns, the widest numbers a 64-bit field can print, and the longest name kept
// (kMemberNameSize - 1 bytes of code page 437) at up to 3 UTF-8 bytes each: the line can never
// be cut short.
constexpr std::size_t kLineSize = 160 + 3 * (kMemberNameSize - 1) + 1;

// The member's ratio in tenths of a per cent, rounded, as the listing shows it: computed in
// signed 32-bit arithmetic, only the low 16 bits kept.
std::int16_t member_ratio(std::uint64_t size, std::int64_t packed) {
    if (size == 0) return 0;
    if (size > 0x7FFFFFFFu) {
        // A member of 2 GiB or more has no positive signed 32-bit size: the divided form on
        // the true values keeps its ratio right.
        std::int64_t ratio = (std::int64_t(size) - packed) / std::int64_t(size / 1000) + 5;
        return std::int16_t(std::uint16_t(std::uint64_t(ratio)));
    }
    auto s = std::int32_t(size);
    auto c = std::int32_t(std::uint32_t(packed));
    std::int64_t ratio;
    if (s <= 2000000) {
        auto num = std::int32_t(std::uint32_t(s - std::int64_t(c)) * 1000u);
        ratio = std::int64_t(num) / s + 5;
    } else {
        // Divide first for large members, so that the product stays within 32 bits.
        auto num = std::int32_t(std::uint32_t(std::int64_t(s) - c));
        ratio = std::int64_t(num) / (s / 1000) + 5;
    }
    return std::int16_t(std::uint16_t(std::uint32_t(ratio)));
}

// The totals' ratio. Computed in 64 bits, which agrees with the unsigned 32-bit rule whenever
// the total compressed size does not exceed the total size, and gives a negative percentage
// like the member rule when it does.
std::int16_t total_ratio(std::uint64_t total, std::uint64_t packed) {
    if (total == 0) return 0;
    std::int64_t diff = std::int64_t(total) - std::int64_t(packed);
    const auto t = std::int64_t(total);
    std::int64_t ratio = t <= 4000000 ? diff * 1000 / t + 5 : diff / (t / 1000) + 5;
    return std::int16_t(std::uint16_t(std::uint64_t(ratio)));
}

// A field result: raises the listing's result; true when the listing must stop.
bool field_failed(int r, int& result) {
    result = worse_result(result, r);
    return r > kResultWarning;
}

}  // namespace

int list_members(Run& run) {
    const bool long_format = run.run_options.list_format > 1;
    // 64 bits: a Zip64 archive's members and totals go past what 32 bits hold.
    std::uint64_t total_size = 0;
    std::uint64_t total_packed = 0;
    std::uint64_t count = 0;
    int result = kResultOk;
    char display_name[3 * kMemberNameSize];
    char line[kLineSize];

    for (std::uint64_t i = 0; i < run.end_record.total_entries; ++i) {
        int r = read_central_entry(run, unsigned(i), EntryErrors::silent, result);
        if (r != kResultOk) return r;
        const CentralHeader& h = run.central_header;

        if (!member_selected(run)) {
            r = read_member_field(run, h.comment_length, FieldUse::skip);
            if (field_failed(r, result)) return r;
            continue;
        }

        const unsigned year = ((h.mod_date >> 9) + 80) % 100;
        const unsigned month = (h.mod_date >> 5) & 0x0F;
        const unsigned day = h.mod_date & 0x1F;
        const unsigned hour = h.mod_time >> 11;
        const unsigned minute = (h.mod_time >> 5) & 0x3F;
        // What the cipher adds (the 12-byte header; for AES the salt, verifier and
        // authentication code) is not part of the member's data, and an AES member is listed by
        // the method its decrypted data are in, not by the 99 that only marks the cipher.
        const bool aes = (h.flags & kFlagEncrypted) && run.central_extra.aes;
        const std::uint16_t method = aes ? run.central_extra.aes_info.real_method : h.method;
        const std::int64_t overhead =
            aes ? std::int64_t(crypto::aes_overhead(run.central_extra.aes_info.strength))
                : (h.flags & kFlagEncrypted) ? 12 : 0;
        const std::int64_t packed = std::int64_t(h.compressed_size) - overhead;
        const int percent = member_ratio(h.size, packed) / 10;

        run.host.name_to_display(run.member_name, run.member_name_utf8, display_name, sizeof display_name);
        int prefix;
        if (long_format) {
            char method_name[10];
            if (method < kMethodOther)
                std::snprintf(method_name, sizeof method_name, "%s", kMethodNames[method]);
            else
                std::snprintf(method_name, sizeof method_name, "Unk:%03d", int(method));
            prefix = std::snprintf(line, sizeof line,
                                   "%7llu  %-7s%7lld %3d%%  %02u-%02u-%02u  %02u:%02u  %08lx  %c",
                                   static_cast<unsigned long long>(h.size), method_name,
                                   static_cast<long long>(packed), percent, month, day, year,
                                   hour, minute, static_cast<unsigned long>(h.crc), ' ');
        } else {
            prefix = std::snprintf(line, sizeof line, "%7llu  %02u-%02u-%02u  %02u:%02u  %c",
                                   static_cast<unsigned long long>(h.size), month, day, year, hour,
                                   minute, ' ');
        }
        std::snprintf(line + prefix, sizeof line - std::size_t(prefix), "%s", display_name);

        int added = run.host.add_listing_line(line, std::size_t(prefix), run.member_name);
        if (added == kListboxErr) {
            run.host.show_listing_error("A Windows error occurred while filling the listbox!");
            return kResultListbox;
        }
        if (added == kListboxErrSpace) {
            run.host.show_listing_error(
                "This archive contains too many files for Vespunar to list them all!");
            return kResultListbox;
        }

        r = long_format ? show_member_comment(run, h.comment_length)
                        : read_member_field(run, h.comment_length, FieldUse::skip);
        if (field_failed(r, result)) return r;

        total_size += h.size;
        total_packed += std::uint64_t(packed);
        ++count;
    }

    const int total_percent = total_ratio(total_size, total_packed) / 10;
    if (long_format)
        std::snprintf(run.host.totals_line(), kTotalsLineSize,
                      "%7llu         %7llu %3d%%                              %-7llu",
                      static_cast<unsigned long long>(total_size),
                      static_cast<unsigned long long>(total_packed), total_percent,
                      static_cast<unsigned long long>(count));
    else
        std::snprintf(run.host.totals_line(), kTotalsLineSize, "%7llu                    %-7llu",
                      static_cast<unsigned long long>(total_size),
                      static_cast<unsigned long long>(count));

    return worse_result(result, expect_directory_end(run, EntryErrors::silent));
}

}  // namespace engine
