// Input buffering and output writing; see archive_io.h.
#include "engine/archive_io.h"

#include <cstring>

#include "engine/crc32.h"
#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/name_mapping.h"
#include "engine/records.h"

namespace engine {

InputState input;
std::int32_t compressed_left = 0;

std::uint8_t* output_buffer = nullptr;
std::uint16_t output_pos = 0;
std::uint16_t output_count = 0;
std::uint16_t write_state = 0;
std::uint32_t running_crc = kCrcPreset;
platform::File output_file = platform::kNoFile;
std::uint16_t fat_attributes = 0x20;

namespace {

// Reads the block that follows the buffered one (the file is positioned there). False at the
// end of the file; the input state is then unchanged.
bool refill() {
    long got = platform::read_file(input.archive, input_buffer, kBlockSize);
    if (got <= 0) return false;
    input.buffer_start = input.file_pos;
    input.file_pos += got;
    input.block_loaded = true;
    input.block_length = std::uint16_t(got);
    input.read_pos = 0;
    input.bytes_left = std::uint16_t(got);
    return true;
}

}  // namespace

void reset_input() {
    platform::File keep = input.archive;
    input = {};
    input.archive = keep;
}

int open_archive() {
    input.archive = platform::open_read(archive_name);
    if (input.archive == platform::kNoFile) {
        (void)run_host().status_printf("error:  can't open zipfile [ %s ]\n", archive_name);
        return 1;
    }
    input.file_pos = 0;
    return 0;
}

void close_archive() {
    if (input.archive != platform::kNoFile) platform::close_file(input.archive);
    input.archive = platform::kNoFile;
}

std::size_t read_archive_bytes(void* dest, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(dest);
    std::size_t copied = 0;
    while (copied < n) {
        if (input.bytes_left == 0 && !refill()) break;
        std::size_t take = n - copied;
        if (take > input.bytes_left) take = input.bytes_left;
        std::memcpy(out + copied, input_buffer + input.read_pos, take);
        copied += take;
        input.read_pos = std::uint16_t(input.read_pos + take);
        input.bytes_left = std::uint16_t(input.bytes_left - take);
    }
    return copied;
}

std::size_t load_block(std::int64_t block_start) {
    std::int64_t at = platform::seek_file(input.archive, block_start);
    if (at < 0) return 0;
    input.file_pos = at;
    long got = platform::read_file(input.archive, input_buffer, kBlockSize);
    if (got <= 0) return 0;
    input.buffer_start = at;
    input.file_pos = at + got;
    input.block_loaded = true;
    input.block_length = std::uint16_t(got);
    input.read_pos = 0;
    input.bytes_left = std::uint16_t(got);
    return std::size_t(got);
}

int seek_archive(std::int64_t file_offset) {
    if (file_offset < 0) {
        (void)run_host().status_printf("error:  attempt to seek before beginning of zipfile\n%s",
                                  kTransferHint);
        return kResultBadArchive;
    }
    std::int64_t block_start = file_offset & ~std::int64_t(kBlockSize - 1);
    auto index = std::uint16_t(file_offset - block_start);
    if (!input.block_loaded || block_start != input.buffer_start) {
        if (load_block(block_start) == 0) return kResultArchiveEnded;
    }
    // An index past the bytes actually held (a short last block) leaves nothing unread: the next
    // read meets the end of the file instead of bytes that are not there.
    input.read_pos = index;
    input.bytes_left = index < input.block_length ? std::uint16_t(input.block_length - index) : 0;
    return kResultOk;
}

int read_compressed_byte(std::uint16_t& holder) {
    // Lowered on every call, also past the end: Explode counts how far it overran.
    if (compressed_left-- <= 0) return 0;
    if (input.bytes_left == 0 && !refill()) return 0;
    holder = input_buffer[input.read_pos];
    ++input.read_pos;
    --input.bytes_left;
    return 8;
}

std::size_t read_compressed_bytes(std::uint8_t* dest, std::size_t n) {
    std::size_t got = 0;
    while (got < n && compressed_left > 0) {
        if (input.bytes_left == 0 && !refill()) break;
        std::size_t take = n - got;
        if (take > input.bytes_left) take = input.bytes_left;
        if (take > std::size_t(compressed_left)) take = std::size_t(compressed_left);
        std::memcpy(dest + got, input_buffer + input.read_pos, take);
        input.read_pos = std::uint16_t(input.read_pos + take);
        input.bytes_left = std::uint16_t(input.bytes_left - take);
        compressed_left -= std::int32_t(take);
        got += take;
    }
    // The calls that found the end count too, as they do one by one.
    compressed_left -= std::int32_t(n - got);
    return got;
}

SavedInput save_input() {
    return {input.buffer_start, input.read_pos, input.bytes_left, input.block_loaded};
}

int restore_input(const SavedInput& saved) {
    if (!saved.block_loaded) {
        reset_input();
        return platform::seek_file(input.archive, 0) < 0 ? kResultArchiveEnded : kResultOk;
    }
    if (load_block(saved.buffer_start) == 0) return kResultArchiveEnded;
    // The block reads back as it was, unless the file changed under the run: never claim
    // bytes beyond those read.
    input.read_pos = saved.read_pos < input.block_length ? saved.read_pos : input.block_length;
    input.bytes_left = std::uint16_t(input.block_length - input.read_pos);
    return kResultOk;
}

void reset_member_state() {
    output_pos = 0;
    output_count = 0;
    running_crc = kCrcPreset;
    if (output_buffer) std::memset(output_buffer, 0xAA, kBlockSize);
}

namespace {

// Writes the waiting bytes to the output file, as they are or with every LF as CR LF. True when
// the system took every byte.
bool write_to_file(const std::uint8_t* data, std::size_t n) {
    if (!run_options.translate_crlf) return platform::write_file(output_file, data, n) == long(n);
    std::uint8_t wide[2 * kBlockSize];
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') wide[m++] = '\r';
        wide[m++] = data[i];
    }
    return platform::write_file(output_file, wide, m) == long(m);
}

}  // namespace

int write_output_buffer() {
    if (write_state != 0) {
        output_count = 0;
        output_pos = 0;
        return kResultWriteFailed;
    }
    if (output_count == 0) return kResultOk;
    running_crc = crc32_update(running_crc, output_buffer, output_count);
    if (!run_options.test) {
        bool written = true;
        if (run_options.display) {
            (void)run_host().status_append(reinterpret_cast<const char*>(output_buffer), output_count, 0);
        } else if (output_file != platform::kNoFile) {
            written = write_to_file(output_buffer, output_count);
        } else {
            written = false;  // extract mode without an output file: nowhere to put the bytes
        }
        if (!written) {
            write_state = run_host().ask_continue_after_write_error() ? 1 : 2;
            output_count = 0;
            output_pos = 0;
            return kResultWriteFailed;
        }
    }
    output_count = 0;
    output_pos = 0;
    return kResultOk;
}

void append_output(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        std::size_t chunk = kBlockSize - output_count;
        if (chunk > n) chunk = n;
        std::memcpy(output_buffer + output_pos, bytes, chunk);
        output_pos = std::uint16_t(output_pos + chunk);
        output_count = std::uint16_t(output_count + chunk);
        // The result is not looked at here: decode_member checks write_state afterwards.
        if (output_count == kBlockSize) (void)write_output_buffer();
        bytes += chunk;
        n -= chunk;
    }
}

int open_output_file() {
    // member_name holds the member's own bytes (437 or UTF-8); the file layer takes native ones.
    char native[kNativePathSize];
    bool named = native_path(member_name, member_name_utf8, native, sizeof native);
    // A member that maps onto the archive being read (extracted beside itself, or through a
    // link) must not truncate it: the rest of the run and the archive itself would be lost.
    bool is_archive = named && platform::is_same_file(input.archive, native);
    output_file = named && !is_archive ? platform::create_file(native) : platform::kNoFile;
    if (output_file == platform::kNoFile) {
        (void)run_host().status_printf("\n%s:  cannot create\n", member_name);
        return 1;
    }
    // Our files are always binary; line ends are translated by write_output_buffer itself.
    return 0;
}

int close_output_file() {
    if (output_file == platform::kNoFile) return kResultOk;
    platform::File f = output_file;
    output_file = platform::kNoFile;
    if (write_state != 0) {
        // The member could not be written whole: a file that only looks extracted would be
        // worse than none, and a file it was to replace is worth more than its first part.
        bool replacing = platform::is_replacing(f);
        platform::discard_file(f);
        (void)run_host().status_printf(replacing ? "%s:  not replaced, the earlier file is kept\n"
                                            : "%s:  incomplete file removed\n",
                                  member_name);
        return kResultWriteFailed;
    }
    // Stamp before closing, through the open handle, as DOS function 5701h does.
    platform::set_file_dos_time(f, local_header.mod_date, local_header.mod_time);
    if (!platform::close_file(f)) {
        (void)run_host().status_printf("\n%s:  cannot create\n", member_name);
        return kResultWriteFailed;
    }
    char native[kNativePathSize];
    if (native_path(member_name, member_name_utf8, native, sizeof native))
        platform::set_file_attributes(native, fat_attributes);
    return kResultOk;
}

void discard_output_file() {
    if (output_file == platform::kNoFile) return;
    platform::discard_file(output_file);
    output_file = platform::kNoFile;
}

}  // namespace engine
