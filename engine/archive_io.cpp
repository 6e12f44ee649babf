// Input buffering and output writing; see archive_io.h.
#include "engine/archive_io.h"

#include <cstring>
#include <iterator>
#include <new>

#include "engine/crc32.h"
#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/member_decryption.h"
#include "engine/name_mapping.h"
#include "engine/records.h"

namespace engine {



namespace {

// Read-ahead beneath the blocks. The blocks stay the units every reader sees (input_buffer,
// buffer_start, read_pos, bytes_left, and the end of the file met at the same byte); only the
// system calls change. A block reached by positioning is read from the file, one block, as
// always: reading a member's header costs no more than that, and what the file holds there now
// is what the run sees. The blocks that follow it in order come from one large read kept in
// memory, which grows from read to read while the reading goes on in order.

void forget_read_ahead(Run& run) {
    run.ahead.length = 0;
    run.ahead.file_ended = false;
    run.ahead.next_size = kFirstReadAhead;
}

// Reads up to n bytes at `offset` into dest with one read (and a positioning first unless the
// file is there already). Returns the count; 0 at the end of the file or on failure.
std::size_t read_at(Run& run, std::int64_t offset, std::uint8_t* dest, std::size_t n) {
    if (run.ahead.system_pos != offset) {
        run.ahead.system_pos = platform::seek_file(run.input.archive, offset);
        if (run.ahead.system_pos != offset) {
            run.ahead.system_pos = -1;
            run.ahead.failed = true;
            return 0;
        }
    }
    long got = platform::read_file(run.input.archive, dest, n);
    if (got <= 0) {
        run.ahead.system_pos = -1;
        if (got < 0) run.ahead.failed = true;
        return 0;
    }
    run.ahead.system_pos += got;
    return std::size_t(got);
}

// The block that starts at `offset`, the end of the block before it, into input_buffer:
// kBlockSize bytes, or the fewer that remain at the end of the file. Returns the count; 0 at
// the end of the file or on failure.
std::size_t next_block(Run& run, std::int64_t offset) {
    if (!run.ahead.memory) return read_at(run, offset, run.input_buffer, kBlockSize);
    std::int64_t end = run.ahead.start + std::int64_t(run.ahead.length);
    bool held = run.ahead.length != 0 && offset >= run.ahead.start && offset < end &&
                (end - offset >= std::int64_t(kBlockSize) || run.ahead.file_ended);
    if (!held) {
        std::size_t want = run.ahead.next_size;
        run.ahead.length = read_at(run, offset, run.ahead.memory, want);
        run.ahead.start = offset;
        run.ahead.file_ended = run.ahead.length < want;
        if (run.ahead.next_size < kMaxReadAhead) run.ahead.next_size *= 2;
        if (run.ahead.length == 0) return 0;
        end = offset + std::int64_t(run.ahead.length);
    }
    std::size_t n = std::size_t(end - offset) < kBlockSize ? std::size_t(end - offset) : kBlockSize;
    std::memcpy(run.input_buffer, run.ahead.memory + (offset - run.ahead.start), n);
    return n;
}

// Takes in the block at `offset` just fetched, `got` bytes long.
void take_block(Run& run, std::int64_t offset, std::size_t got) {
    run.input.buffer_start = offset;
    run.input.file_pos = offset + std::int64_t(got);
    run.input.block_loaded = true;
    run.input.block_length = std::uint16_t(got);
    run.input.read_pos = 0;
    run.input.bytes_left = std::uint16_t(got);
}

// Reads the block that follows the buffered one. False at the end of the file; the input state
// is then unchanged.
bool refill(Run& run) {
    std::size_t got = next_block(run, run.input.file_pos);
    if (got == 0) return false;
    take_block(run, run.input.file_pos, got);
    decrypt_read_block(run);  // an encrypted member's bytes reach every reader decrypted
    return true;
}

}  // namespace

void reset_input(Run& run) {
    platform::File keep = run.input.archive;
    run.input = {};
    run.input.archive = keep;
}

int open_archive(Run& run) {
    run.input.archive = platform::open_read(run.archive_name);
    if (run.input.archive == platform::kNoFile) {
        (void)run.host.status_printf("error:  can't open zipfile [ %s ]\n", run.archive_name);
        return 1;
    }
    run.input.file_pos = 0;
    forget_read_ahead(run);
    run.ahead.system_pos = 0;
    // Kept until the run's teardown; without it every block is one read, as slow as that is.
    if (!run.ahead.memory) run.ahead.memory = new (std::nothrow) std::uint8_t[kMaxReadAhead];
    return 0;
}

void close_archive(Run& run) {
    if (run.input.archive != platform::kNoFile) platform::close_file(run.input.archive);
    run.input.archive = platform::kNoFile;
    forget_read_ahead(run);
    run.ahead.system_pos = -1;
}

std::size_t read_archive_bytes(Run& run, void* dest, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(dest);
    std::size_t copied = 0;
    while (copied < n) {
        if (run.input.bytes_left == 0 && !refill(run)) break;
        std::size_t take = n - copied;
        if (take > run.input.bytes_left) take = run.input.bytes_left;
        std::memcpy(out + copied, run.input_buffer + run.input.read_pos, take);
        copied += take;
        run.input.read_pos = std::uint16_t(run.input.read_pos + take);
        run.input.bytes_left = std::uint16_t(run.input.bytes_left - take);
    }
    return copied;
}

std::size_t load_block(Run& run, std::int64_t block_start) {
    if (block_start < 0) return 0;
    // Positioned reading starts the read-ahead afresh: the blocks from here on are read anew.
    forget_read_ahead(run);
    std::size_t got = read_at(run, block_start, run.input_buffer, kBlockSize);
    if (got == 0) {
        run.input.file_pos = block_start;  // as after a seek there: the next block read starts here
        return 0;
    }
    take_block(run, block_start, got);
    return got;
}

int seek_archive(Run& run, std::int64_t file_offset) {
    if (file_offset < 0) {
        (void)run.host.status_printf("error:  attempt to seek before beginning of zipfile\n%s",
                                  kTransferHint);
        return kResultBadArchive;
    }
    std::int64_t block_start = file_offset & ~std::int64_t(kBlockSize - 1);
    auto index = std::uint16_t(file_offset - block_start);
    if (!run.input.block_loaded || block_start != run.input.buffer_start) {
        if (load_block(run, block_start) == 0) return kResultArchiveEnded;
    }
    // An index past the bytes actually held (a short last block) leaves nothing unread: the next
    // read meets the end of the file instead of bytes that are not there.
    run.input.read_pos = index;
    run.input.bytes_left = index < run.input.block_length ? std::uint16_t(run.input.block_length - index) : 0;
    return kResultOk;
}

int read_compressed_byte(Run& run, std::uint16_t& holder) {
    // Lowered on every call, also past the end: Explode counts how far it overran.
    if (run.compressed_left-- <= 0) return 0;
    if (run.input.bytes_left == 0 && !refill(run)) return 0;
    holder = run.input_buffer[run.input.read_pos];
    ++run.input.read_pos;
    --run.input.bytes_left;
    return 8;
}

std::size_t read_compressed_bytes(Run& run, std::uint8_t* dest, std::size_t n) {
    std::size_t got = 0;
    while (got < n && run.compressed_left > 0) {
        if (run.input.bytes_left == 0 && !refill(run)) break;
        std::size_t take = n - got;
        if (take > run.input.bytes_left) take = run.input.bytes_left;
        if (take > std::size_t(run.compressed_left)) take = std::size_t(run.compressed_left);
        std::memcpy(dest + got, run.input_buffer + run.input.read_pos, take);
        run.input.read_pos = std::uint16_t(run.input.read_pos + take);
        run.input.bytes_left = std::uint16_t(run.input.bytes_left - take);
        run.compressed_left -= std::int64_t(take);
        got += take;
    }
    // The calls that found the end count too, as they do one by one.
    run.compressed_left -= std::int64_t(n - got);
    return got;
}

SavedInput save_input(const Run& run) {
    return {run.input.buffer_start, run.input.read_pos, run.input.bytes_left, run.input.block_loaded};
}

int restore_input(Run& run, const SavedInput& saved) {
    if (!saved.block_loaded) {
        reset_input(run);
        forget_read_ahead(run);
        run.ahead.system_pos = platform::seek_file(run.input.archive, 0);
        return run.ahead.system_pos < 0 ? kResultArchiveEnded : kResultOk;
    }
    if (load_block(run, saved.buffer_start) == 0) return kResultArchiveEnded;
    // The block reads back as it was, unless the file changed under the run: never claim
    // bytes beyond those read.
    run.input.read_pos = saved.read_pos < run.input.block_length ? saved.read_pos : run.input.block_length;
    run.input.bytes_left = std::uint16_t(run.input.block_length - run.input.read_pos);
    return kResultOk;
}

void reset_member_state(Run& run) {
    run.output_pos = 0;
    run.output_count = 0;
    run.running_crc = kCrcPreset;
    if (run.output_buffer) std::memset(run.output_buffer, 0xAA, kBlockSize);
}

namespace {

// Gathered output. While a member is decoded into its file, its blocks are collected and written
// in large pieces; what the system takes of a piece is what it would have taken of the blocks
// one by one. When a write falls short, the block in which it stopped is the one that failed:
// the running CRC goes back to its value after that block, as if the later ones had been
// dropped unwritten, which is what happens to every block after a failure.

// The waiting bytes, as they are or with every LF as CR LF, appended to `to`. Returns the count.
std::size_t translate(Run& run, const std::uint8_t* data, std::size_t n, std::uint8_t* to) {
    if (!run.run_options.translate_crlf) {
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
bool write_to_file(Run& run, const std::uint8_t* data, std::size_t n) {
    std::uint8_t wide[2 * kBlockSize];
    std::size_t m = translate(run, data, n, wide);
    return platform::write_file(run.output_file, wide, m) == long(m);
}

// Writes what was gathered. True when the system took it all; otherwise the running CRC is put
// back to its value after the block the write stopped in. Either way nothing waits afterwards.
bool write_gathered(Run& run) {
    std::size_t length = run.gather.length, blocks = run.gather.blocks;
    run.gather.length = 0;
    run.gather.blocks = 0;
    if (length == 0) return true;
    long put = platform::write_file(run.output_file, run.gather.memory, length);
    if (put == long(length)) return true;
    std::size_t took = put > 0 ? std::size_t(put) : 0;
    std::size_t failed = 0;
    while (failed + 1 < blocks && run.gather.marks[failed].end <= took) ++failed;
    run.running_crc = run.gather.marks[failed].crc_after;
    return false;
}

// A failed write: the one question, and the answer kept for the rest of the member.
int write_failed(Run& run) {
    run.write_state = run.host.ask_continue_after_write_error() ? 1 : 2;
    run.output_count = 0;
    run.output_pos = 0;
    return kResultWriteFailed;
}

}  // namespace

void begin_gathering(Run& run) {
    if (!run.gather.memory) run.gather.memory = new (std::nothrow) std::uint8_t[kGatherSize];
    run.gather.active = run.gather.memory && run.output_file != platform::kNoFile && !run.run_options.test &&
                    !run.run_options.display;
    run.gather.length = 0;
    run.gather.blocks = 0;
}

int flush_output(Run& run) {
    bool was_active = run.gather.active;
    run.gather.active = false;
    if (!was_active || run.gather.length == 0) return kResultOk;
    if (run.write_state != 0) {
        run.gather.length = run.gather.blocks = 0;
        return kResultWriteFailed;
    }
    return write_gathered(run) ? kResultOk : write_failed(run);
}

int write_output_buffer(Run& run) {
    if (run.write_state != 0) {
        run.output_count = 0;
        run.output_pos = 0;
        return kResultWriteFailed;
    }
    if (run.output_count == 0) return kResultOk;
    if (run.gather.active) {
        // Room for the block even if every byte of it is an LF.
        if (run.gather.blocks == std::size(run.gather.marks) || run.gather.length + 2 * run.output_count > kGatherSize) {
            if (!write_gathered(run)) return write_failed(run);
        }
        run.running_crc = crc32_update(run.running_crc, run.output_buffer, run.output_count);
        run.gather.length += translate(run, run.output_buffer, run.output_count, run.gather.memory + run.gather.length);
        run.gather.marks[run.gather.blocks++] = {run.gather.length, run.running_crc};
        run.output_count = 0;
        run.output_pos = 0;
        return kResultOk;
    }
    run.running_crc = crc32_update(run.running_crc, run.output_buffer, run.output_count);
    run.host.decoded_bytes(run.output_count, run.local_header.size);
    if (!run.run_options.test) {
        bool written = true;
        if (run.run_options.display) {
            (void)run.host.status_append(reinterpret_cast<const char*>(run.output_buffer), run.output_count, 0);
        } else if (run.output_file != platform::kNoFile) {
            written = write_to_file(run, run.output_buffer, run.output_count);
        } else {
            written = false;  // extract mode without an output file: nowhere to put the bytes
        }
        if (!written) return write_failed(run);
    }
    run.output_count = 0;
    run.output_pos = 0;
    return kResultOk;
}

void append_output(Run& run, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        std::size_t chunk = kBlockSize - run.output_count;
        if (chunk > n) chunk = n;
        std::memcpy(run.output_buffer + run.output_pos, bytes, chunk);
        run.output_pos = std::uint16_t(run.output_pos + chunk);
        run.output_count = std::uint16_t(run.output_count + chunk);
        // The result is not looked at here: decode_member checks write_state afterwards.
        if (run.output_count == kBlockSize) (void)write_output_buffer(run);
        bytes += chunk;
        n -= chunk;
    }
}

int open_output_file(Run& run) {
    // member_name holds the member's own bytes (437 or UTF-8); the file layer takes native ones.
    char native[kNativePathSize];
    bool named = native_path(run.member_name, run.member_name_utf8, native, sizeof native);
    // A member that maps onto the archive being read (extracted beside itself, or through a
    // link) must not truncate it: the rest of the run and the archive itself would be lost.
    bool is_archive = named && platform::is_same_file(run.input.archive, native);
    run.output_file = named && !is_archive ? platform::create_file(native) : platform::kNoFile;
    if (run.output_file == platform::kNoFile) {
        (void)run.host.status_printf("\n%s:  cannot create\n", run.member_name);
        return 1;
    }
    // Our files are always binary; line ends are translated by write_output_buffer itself.
    return 0;
}

int close_output_file(Run& run) {
    if (run.output_file == platform::kNoFile) return kResultOk;
    // Normally flushed already, right after decoding; nothing waiting may be lost.
    if (run.gather.active) (void)flush_output(run);
    platform::File f = run.output_file;
    run.output_file = platform::kNoFile;
    if (run.write_state != 0) {
        // The member could not be written whole: a file that only looks extracted would be
        // worse than none, and a file it was to replace is worth more than its first part.
        bool replacing = platform::is_replacing(f);
        platform::discard_file(f);
        (void)run.host.status_printf(replacing ? "%s:  not replaced, the earlier file is kept\n"
                                            : "%s:  incomplete file removed\n",
                                  run.member_name);
        return kResultWriteFailed;
    }
    // Stamp before closing, through the open handle, as DOS function 5701h does.
    if (run.output_time.utc)
        platform::set_file_utc_time(f, run.output_time.time.seconds, run.output_time.time.nanoseconds);
    else
        platform::set_file_dos_time(f, run.local_header.mod_date, run.local_header.mod_time);
    if (!platform::close_file(f)) {
        (void)run.host.status_printf("\n%s:  cannot create\n", run.member_name);
        return kResultWriteFailed;
    }
    char native[kNativePathSize];
    if (native_path(run.member_name, run.member_name_utf8, native, sizeof native))
        platform::set_file_attributes(native, run.fat_attributes);
    return kResultOk;
}

void discard_output_file(Run& run) {
    run.gather.active = false;
    run.gather.length = run.gather.blocks = 0;
    if (run.output_file == platform::kNoFile) return;
    platform::discard_file(run.output_file);
    run.output_file = platform::kNoFile;
}

void release_io_memory(Run& run) {
    delete[] run.ahead.memory;
    run.ahead.memory = nullptr;
    delete[] run.gather.memory;
    run.gather.memory = nullptr;
}

}  // namespace engine
