// Input buffering and output writing; see archive_io.h.
#include "engine/archive_io.h"

#include <cstring>
#include <iterator>
#include <new>

#include "engine/crc32.h"
#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/name_mapping.h"
#include "engine/records.h"

namespace engine {

InputState input;
std::int64_t compressed_left = 0;

std::uint8_t* output_buffer = nullptr;
std::uint16_t output_pos = 0;
std::uint16_t output_count = 0;
std::uint16_t write_state = 0;
std::uint32_t running_crc = kCrcPreset;
platform::File output_file = platform::kNoFile;
std::uint16_t fat_attributes = 0x20;

namespace {

// Read-ahead beneath the blocks. The blocks stay the units every reader sees (input_buffer,
// buffer_start, read_pos, bytes_left, and the end of the file met at the same byte); only the
// system calls change. A block reached by positioning is read from the file, one block, as
// always: reading a member's header costs no more than that, and what the file holds there now
// is what the run sees. The blocks that follow it in order come from one large read kept in
// memory, which grows from read to read while the reading goes on in order.
constexpr std::size_t kFirstReadAhead = 8 * kBlockSize;  // 16 KiB after a positioning
constexpr std::size_t kMaxReadAhead = 128 * kBlockSize;  // 256 KiB

struct ReadAhead {
    std::uint8_t* memory = nullptr;        // kMaxReadAhead bytes; null: one read per block
    std::int64_t start = 0;                // file offset of memory[0]
    std::size_t length = 0;                // bytes held; 0: none
    bool file_ended = false;               // the read gave fewer bytes than asked
    std::size_t next_size = kFirstReadAhead;
    std::int64_t system_pos = -1;          // where the file is positioned; -1: not known
};
ReadAhead ahead;

void forget_read_ahead() {
    ahead.length = 0;
    ahead.file_ended = false;
    ahead.next_size = kFirstReadAhead;
}

// Reads up to n bytes at `offset` into dest with one read (and a positioning first unless the
// file is there already). Returns the count; 0 at the end of the file or on failure.
std::size_t read_at(std::int64_t offset, std::uint8_t* dest, std::size_t n) {
    if (ahead.system_pos != offset) {
        ahead.system_pos = platform::seek_file(input.archive, offset);
        if (ahead.system_pos != offset) {
            ahead.system_pos = -1;
            return 0;
        }
    }
    long got = platform::read_file(input.archive, dest, n);
    if (got <= 0) {
        ahead.system_pos = -1;
        return 0;
    }
    ahead.system_pos += got;
    return std::size_t(got);
}

// The block that starts at `offset`, the end of the block before it, into input_buffer:
// kBlockSize bytes, or the fewer that remain at the end of the file. Returns the count; 0 at
// the end of the file or on failure.
std::size_t next_block(std::int64_t offset) {
    if (!ahead.memory) return read_at(offset, input_buffer, kBlockSize);
    std::int64_t end = ahead.start + std::int64_t(ahead.length);
    bool held = ahead.length != 0 && offset >= ahead.start && offset < end &&
                (end - offset >= std::int64_t(kBlockSize) || ahead.file_ended);
    if (!held) {
        std::size_t want = ahead.next_size;
        ahead.length = read_at(offset, ahead.memory, want);
        ahead.start = offset;
        ahead.file_ended = ahead.length < want;
        if (ahead.next_size < kMaxReadAhead) ahead.next_size *= 2;
        if (ahead.length == 0) return 0;
        end = offset + std::int64_t(ahead.length);
    }
    std::size_t n = std::size_t(end - offset) < kBlockSize ? std::size_t(end - offset) : kBlockSize;
    std::memcpy(input_buffer, ahead.memory + (offset - ahead.start), n);
    return n;
}

// Takes in the block at `offset` just fetched, `got` bytes long.
void take_block(std::int64_t offset, std::size_t got) {
    input.buffer_start = offset;
    input.file_pos = offset + std::int64_t(got);
    input.block_loaded = true;
    input.block_length = std::uint16_t(got);
    input.read_pos = 0;
    input.bytes_left = std::uint16_t(got);
}

// Reads the block that follows the buffered one. False at the end of the file; the input state
// is then unchanged.
bool refill() {
    std::size_t got = next_block(input.file_pos);
    if (got == 0) return false;
    take_block(input.file_pos, got);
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
    forget_read_ahead();
    ahead.system_pos = 0;
    // Kept from run to run; without it every block is one read, as slow as that is.
    if (!ahead.memory) ahead.memory = new (std::nothrow) std::uint8_t[kMaxReadAhead];
    return 0;
}

void close_archive() {
    if (input.archive != platform::kNoFile) platform::close_file(input.archive);
    input.archive = platform::kNoFile;
    forget_read_ahead();
    ahead.system_pos = -1;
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
    if (block_start < 0) return 0;
    // Positioned reading starts the read-ahead afresh: the blocks from here on are read anew.
    forget_read_ahead();
    std::size_t got = read_at(block_start, input_buffer, kBlockSize);
    if (got == 0) {
        input.file_pos = block_start;  // as after a seek there: the next block read starts here
        return 0;
    }
    take_block(block_start, got);
    return got;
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
        compressed_left -= std::int64_t(take);
        got += take;
    }
    // The calls that found the end count too, as they do one by one.
    compressed_left -= std::int64_t(n - got);
    return got;
}

SavedInput save_input() {
    return {input.buffer_start, input.read_pos, input.bytes_left, input.block_loaded};
}

int restore_input(const SavedInput& saved) {
    if (!saved.block_loaded) {
        reset_input();
        forget_read_ahead();
        ahead.system_pos = platform::seek_file(input.archive, 0);
        return ahead.system_pos < 0 ? kResultArchiveEnded : kResultOk;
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

// Gathered output. While a member is decoded into its file, its blocks are collected and written
// in large pieces; what the system takes of a piece is what it would have taken of the blocks
// one by one. When a write falls short, the block in which it stopped is the one that failed:
// the running CRC goes back to its value after that block, as if the later ones had been
// dropped unwritten, which is what happens to every block after a failure.
constexpr std::size_t kGatherSize = 128 * kBlockSize;  // 256 KiB

struct Gather {
    std::uint8_t* memory = nullptr;  // kGatherSize bytes; null: every block is written at once
    bool active = false;             // between begin_gathering and flush_output
    std::size_t length = 0;          // bytes waiting in memory
    struct Mark {
        std::size_t end;             // where the block's bytes end in memory
        std::uint32_t crc_after;     // running_crc once the block was taken
    } marks[kGatherSize / kBlockSize];
    std::size_t blocks = 0;          // marks in use: one per waiting block
};
Gather gather;

// The waiting bytes, as they are or with every LF as CR LF, appended to `to`. Returns the count.
std::size_t translate(const std::uint8_t* data, std::size_t n, std::uint8_t* to) {
    if (!run_options.translate_crlf) {
        std::memcpy(to, data, n);
        return n;
    }
    std::size_t m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') to[m++] = '\r';
        to[m++] = data[i];
    }
    return m;
}

// Writes the waiting bytes to the output file at once. True when the system took every byte.
bool write_to_file(const std::uint8_t* data, std::size_t n) {
    std::uint8_t wide[2 * kBlockSize];
    std::size_t m = translate(data, n, wide);
    return platform::write_file(output_file, wide, m) == long(m);
}

// Writes what was gathered. True when the system took it all; otherwise the running CRC is put
// back to its value after the block the write stopped in. Either way nothing waits afterwards.
bool write_gathered() {
    std::size_t length = gather.length, blocks = gather.blocks;
    gather.length = 0;
    gather.blocks = 0;
    if (length == 0) return true;
    long put = platform::write_file(output_file, gather.memory, length);
    if (put == long(length)) return true;
    std::size_t took = put > 0 ? std::size_t(put) : 0;
    std::size_t failed = 0;
    while (failed + 1 < blocks && gather.marks[failed].end <= took) ++failed;
    running_crc = gather.marks[failed].crc_after;
    return false;
}

// A failed write: the one question, and the answer kept for the rest of the member.
int write_failed() {
    write_state = run_host().ask_continue_after_write_error() ? 1 : 2;
    output_count = 0;
    output_pos = 0;
    return kResultWriteFailed;
}

}  // namespace

void begin_gathering() {
    if (!gather.memory) gather.memory = new (std::nothrow) std::uint8_t[kGatherSize];
    gather.active = gather.memory && output_file != platform::kNoFile && !run_options.test &&
                    !run_options.display;
    gather.length = 0;
    gather.blocks = 0;
}

int flush_output() {
    bool was_active = gather.active;
    gather.active = false;
    if (!was_active || gather.length == 0) return kResultOk;
    if (write_state != 0) {
        gather.length = gather.blocks = 0;
        return kResultWriteFailed;
    }
    return write_gathered() ? kResultOk : write_failed();
}

int write_output_buffer() {
    if (write_state != 0) {
        output_count = 0;
        output_pos = 0;
        return kResultWriteFailed;
    }
    if (output_count == 0) return kResultOk;
    if (gather.active) {
        // Room for the block even if every byte of it is an LF.
        if (gather.blocks == std::size(gather.marks) || gather.length + 2 * output_count > kGatherSize) {
            if (!write_gathered()) return write_failed();
        }
        running_crc = crc32_update(running_crc, output_buffer, output_count);
        gather.length += translate(output_buffer, output_count, gather.memory + gather.length);
        gather.marks[gather.blocks++] = {gather.length, running_crc};
        output_count = 0;
        output_pos = 0;
        return kResultOk;
    }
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
        if (!written) return write_failed();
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
    // Normally flushed already, right after decoding; nothing waiting may be lost.
    if (gather.active) (void)flush_output();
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
    gather.active = false;
    gather.length = gather.blocks = 0;
    if (output_file == platform::kNoFile) return;
    platform::discard_file(output_file);
    output_file = platform::kNoFile;
}

}  // namespace engine
