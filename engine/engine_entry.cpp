// Engine entry: set-up, process, teardown of one run; see engine_entry.h.
#include "engine/engine_entry.h"

#include <cstring>
#include <type_traits>

#include "engine/archive_io.h"
#include "engine/directory_reader.h"
#include "engine/extraction_driver.h"
#include "engine/host.h"
#include "engine/listing.h"
#include "engine/member_decryption.h"
#include "engine/run_record.h"
#include "platform/files.h"

namespace engine {

namespace {

// The pointer is overwritten without being released, so the caller must not already own a block
// through it. On failure it ends up null, which the later null tests and engine_teardown depend
// on.
template <typename T>
bool take(T*& buffer, std::size_t size) {
    static_assert(std::is_trivially_copyable_v<T>, "filled with zero bytes, never constructed");
    buffer = static_cast<T*>(platform::take_memory(size));
    if (buffer) std::memset(static_cast<void*>(buffer), 0, size);
    return buffer != nullptr;
}

// Nulling the pointer lets engine_teardown run after engine_setup_helper has already given
// member_batch back: the second call passes null instead of a stale address.
template <typename T>
void give_back(T*& buffer) {
    platform::release_memory(buffer);
    buffer = nullptr;
}

bool archive_status(const Run& run, platform::FileStatus& status) {
    return platform::file_status(run.archive_name, status);
}

// Set-up stores only the leading 'P' of each signature. This fills bytes 1 to 3, making "PK\3\4",
// "PK\1\2" and "PK\5\6", and has to run before find_end_record or any header matching.
void complete_signatures(Run& run) {
    std::memcpy(run.local_signature + 1, "K\3\4", 3);
    std::memcpy(run.central_signature + 1, "K\1\2", 3);
    std::memcpy(run.end_signature + 1, "K\5\6", 3);
}

}  // namespace

// Both returns of 1 for an archive that was not found come before the work buffers are taken. A
// null input_buffer therefore tells engine_process and engine_setup_helper that case from a
// complete set-up.
std::int16_t engine_setup(Run& run, const RunRequest& request) {
    HostLink::begin(run.host, run);
    reset_run_decryption(run);
    run.run_options = {};
    // A test run never displays: the modes are tested in the order comment, list, test,
    // display, and clearing display here keeps every later check simple.
    run.run_options.test = request.test;
    run.run_options.display = request.display && !run.run_options.test;
    run.run_options.list_format = request.list_format;
    run.run_options.keep_case = request.keep_case;
    run.run_options.comment_only = request.comment_only;
    run.run_options.recreate_dirs = request.recreate_dirs;
    run.run_options.overwrite_all = request.overwrite_all;
    run.run_options.overwrite_none = false;
    run.run_options.translate_crlf = request.translate_crlf;
    run.run_options.dos_names = request.dos_names;
    // Zero and negative job counts become 1.
    run.run_options.jobs = request.jobs > 1 ? request.jobs : 1;
    const char* archive = request.archive;
    reset_input(run);

    std::memset(run.local_signature, 0, kSignatureAreaSize);
    std::memset(run.central_signature, 0, kSignatureAreaSize);
    std::memset(run.end_signature, 0, kSignatureAreaSize);
    run.local_signature[0] = run.central_signature[0] = run.end_signature[0] = 'P';

    if (!take(run.archive_name, kArchiveNameSize)) return 0;
    if (!archive) archive = "";
    // strncpy writes no terminator when the source fills the count, so the last byte is set
    // separately.
    std::strncpy(run.archive_name, archive, kArchiveNameSize - 1);
    run.archive_name[kArchiveNameSize - 1] = '\0';
    // A path the record cannot hold is not looked for: cut short, it would name another file.
    run.archive_name_cut = std::strlen(archive) >= kArchiveNameSize;
    if (run.archive_name_cut) {
        (void)run.host.status_printf("error:  can't find zipfile [ %s ]\n", run.archive_name);
        return 1;
    }

    platform::FileStatus status;
    // A directory with the given name counts as not found, so for "backup" the next attempt is
    // "backup.zip".
    if (!archive_status(run, status) || status.is_directory) {
        std::size_t n = std::strlen(run.archive_name);
        // The test leaves room for four characters and the terminator, which is why five bytes are
        // copied. When the suffix does not fit, the name stays as given.
        if (n + 4 < kArchiveNameSize) std::memcpy(run.archive_name + n, ".zip", 5);
        if (!archive_status(run, status)) {
            (void)run.host.status_printf("error:  can't find zipfile [ %s ]\n", run.archive_name);
            return 1;
        }
    }
    // The size belongs to whichever name was found, with or without the suffix.
    run.archive_size = status.size;

    run.run_options.process_all = request.names.empty();
    run.run_options.names = request.names;

    bool ok = take(run.input_buffer, kInputBufferSize);
    // take stands before "&& ok" so that it is still called after an earlier failure.
    ok = take(run.output_buffer, kOutputBufferSize) && ok;
    ok = take(run.member_name, kMemberNameSize) && ok;
    // Listings and comments never keep members for a second pass.
    if (run.run_options.list_format == 0 && !run.run_options.comment_only)
        ok = take(run.member_batch, kBatchSize * sizeof(MemberInfo)) && ok;
    if (!ok) return 0;
    // This points into input_buffer and is no allocation of its own, so teardown only clears it.
    run.carry_over = run.input_buffer + kBlockSize;
    return 1;
}

std::int16_t engine_setup_helper(Run& helper, const char* archive_name, bool keep_bytes) {
    const RunRequest request{.archive = archive_name, .display = keep_bytes, .test = !keep_bytes};
    // A result of 1 alone is not enough here, since set-up also returns it for a missing archive.
    if (!engine_setup(helper, request) || helper.input_buffer == nullptr) return 0;
    give_back(helper.member_batch);  // the run it helps collects the members
    // On success the archive stays open for the helper's reads until engine_teardown closes it.
    if (open_archive(helper) != 0) return 0;
    complete_signatures(helper);
    return 1;
}

int engine_process(Run& run) {
    // A cut name has already been reported by set-up, so only the result code is returned.
    if (run.archive_name == nullptr || run.archive_name_cut) return kResultNoArchive;
    if (open_archive(run) != 0) return kResultNoArchive;
    if (run.input_buffer == nullptr || run.output_buffer == nullptr || run.member_name == nullptr) {
        // Set-up did not find the archive and took no buffers; it has appeared since. Treat it
        // as set-up saw it.
        close_archive(run);
        (void)run.host.status_printf("error:  can't open zipfile [ %s ]\n", run.archive_name);
        return kResultNoArchive;
    }
    complete_signatures(run);

    int result;
    if (find_end_record(run) != 0) {
        result = kResultError;
    } else if (int r = read_end_record(run); r > kResultWarning) {
        result = r;
    } else if (run.run_options.comment_only) {
        result = kResultOk;  // a truncated comment's caution is not passed on
    } else {
        bool end_run = false;
        result = locate_directory(run, &end_run);
        if (!end_run) {
            int work = run.run_options.list_format != 0 ? list_members(run) : extract_members(run);
            // A warning from locating the directory must survive a member pass that went well, so
            // the two results are combined.
            result = worse_result(result, work);
        }
    }
    drop_extra_field(run);
    close_archive(run);
    return result;
}

// HostLink::end pairs with the begin that opens engine_setup, ahead of every early return, so the
// pairing holds after a failed set-up too.
void engine_teardown(Run& run) {
    reset_run_decryption(run);  // the password is wiped with the run
    discard_output_file(run);
    close_archive(run);
    release_io_memory(run);
    drop_extra_field(run);
    give_back(run.archive_name);
    give_back(run.input_buffer);
    give_back(run.output_buffer);
    give_back(run.member_name);
    give_back(run.member_batch);
    run.carry_over = nullptr;
    HostLink::end(run.host);
}

// When before_process declines, nothing is processed and the result stays kResultOk, but the
// teardown still runs.
int run(const RunRequest& request, Host& host) {
    Run record(host);
    int result = kResultOk;
    if (!engine_setup(record, request)) {
        host.no_memory_for_run();
        result = kResultNoMemory;
    } else if (!request.before_process || request.before_process()) {
        result = engine_process(record);
    }
    engine_teardown(record);
    return result;
}

}  // namespace engine
