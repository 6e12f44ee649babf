// Engine entry: set-up, process, teardown of one run; see engine_entry.h.
#include "engine/engine_entry.h"

#include <cstring>

#include "engine/archive_io.h"
#include "engine/directory_reader.h"
#include "engine/extraction_driver.h"
#include "engine/host.h"
#include "engine/listing.h"
#include "engine/run_record.h"
#include "platform/files.h"

namespace engine {

RunOptions run_options;
char* archive_name = nullptr;
std::uint8_t* input_buffer = nullptr;
char* member_name = nullptr;
std::uint8_t* carry_over = nullptr;
std::uint32_t archive_size = 0;
char local_signature[kSignatureAreaSize];
char central_signature[kSignatureAreaSize];
char end_signature[kSignatureAreaSize];

namespace {

Run* active_run = nullptr;

template <typename T>
bool take(T*& buffer, std::size_t size) {
    buffer = static_cast<T*>(platform::take_memory(size));
    if (buffer) std::memset(buffer, 0, size);
    return buffer != nullptr;
}

template <typename T>
void give_back(T*& buffer) {
    platform::release_memory(buffer);
    buffer = nullptr;
}

bool archive_status(platform::FileStatus& status) {
    return platform::file_status(archive_name, status);
}

void complete_signatures() {
    std::memcpy(local_signature + 1, "K\3\4", 3);
    std::memcpy(central_signature + 1, "K\1\2", 3);
    std::memcpy(end_signature + 1, "K\5\6", 3);
}

}  // namespace

std::int16_t engine_setup(Run& run, const RunRequest& request) {
    active_run = &run;
    HostLink::begin(run.host, run);
    run_options = {};
    // A test run never displays: the modes are tested in the order comment, list, test,
    // display, and clearing display here keeps every later check simple.
    run_options.test = request.test;
    run_options.display = request.display && !run_options.test;
    run_options.list_format = request.list_format;
    run_options.keep_case = request.keep_case;
    run_options.comment_only = request.comment_only;
    run_options.recreate_dirs = request.recreate_dirs;
    run_options.overwrite_all = request.overwrite_all;
    run_options.overwrite_none = false;
    run_options.translate_crlf = request.translate_crlf;
    const char* archive = request.archive;
    reset_input();

    std::memset(local_signature, 0, kSignatureAreaSize);
    std::memset(central_signature, 0, kSignatureAreaSize);
    std::memset(end_signature, 0, kSignatureAreaSize);
    local_signature[0] = central_signature[0] = end_signature[0] = 'P';

    if (!take(archive_name, kArchiveNameSize)) return 0;
    std::strncpy(archive_name, archive ? archive : "", kArchiveNameSize - 1);
    archive_name[kArchiveNameSize - 1] = '\0';

    platform::FileStatus status;
    if (!archive_status(status) || status.is_directory) {
        std::size_t n = std::strlen(archive_name);
        if (n + 4 < kArchiveNameSize) std::memcpy(archive_name + n, ".zip", 5);
        if (!archive_status(status)) {
            (void)run_host().status_printf("error:  can't find zipfile [ %s ]\n", archive_name);
            return 1;
        }
    }
    // Archive offsets are 32-bit: a larger file is searched from the last offset they can name.
    archive_size = status.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(status.size);

    run_options.process_all = request.names.empty();
    run_options.names = request.names;

    bool ok = take(input_buffer, kInputBufferSize);
    ok = take(output_buffer, kOutputBufferSize) && ok;
    ok = take(member_name, kMemberNameSize) && ok;
    if (!ok) return 0;
    carry_over = input_buffer + kBlockSize;
    return 1;
}

int engine_process(Run&) {
    if (archive_name == nullptr) return kResultNoArchive;
    if (open_archive() != 0) return kResultNoArchive;
    if (input_buffer == nullptr || output_buffer == nullptr || member_name == nullptr) {
        // Set-up did not find the archive and took no buffers; it has appeared since. Treat it
        // as set-up saw it.
        close_archive();
        (void)run_host().status_printf("error:  can't open zipfile [ %s ]\n", archive_name);
        return kResultNoArchive;
    }
    complete_signatures();

    int result;
    if (find_end_record() != 0) {
        result = kResultError;
    } else if (int r = read_end_record(); r > kResultWarning) {
        result = r;
    } else if (run_options.comment_only) {
        result = kResultOk;  // a truncated comment's caution is not passed on
    } else {
        bool end_run = false;
        result = locate_directory(&end_run);
        if (!end_run) {
            int work = run_options.list_format != 0 ? list_members() : extract_members();
            result = worse_result(result, work);
        }
    }
    drop_extra_field();
    close_archive();
    return result;
}

void engine_teardown(Run& run) {
    discard_output_file();
    close_archive();
    drop_extra_field();
    give_back(archive_name);
    give_back(input_buffer);
    give_back(output_buffer);
    give_back(member_name);
    carry_over = nullptr;
    HostLink::end(run.host);
    active_run = nullptr;
}

Host& run_host() { return active_run->host; }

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
