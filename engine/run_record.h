// The record of one engine run: everything a run reads, keeps and changes, in one place.
//
// engine::run creates a Run for each request, set-up fills it, teardown empties it, and every
// unit of the engine takes it as its first argument. Nothing of a run lives anywhere else, so
// two runs on two threads share nothing but the file system and their hosts' windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "decoders/decoders.h"
#include "engine/extra_fields.h"
#include "engine/run.h"
#include "engine/host.h"
#include "engine/member_decryption.h"
#include "engine/records.h"
#include "platform/files.h"

namespace engine {

struct MemberInfo;  // extraction_driver.h

inline constexpr std::size_t kBlockSize = 2048;  // input and output block size

// ---- sizes of the run's buffers (taken by set-up, released by teardown) -------------------
// The archive's path, in UTF-8: 4,095 bytes and a NUL, as a member's name and its output path.
// Deep project folders and synced cloud folders put archives far beyond the 259 characters of
// old; 4,096 is what Linux takes for a whole path, and the wide Windows API's 32,767 units
// could take up to three times as many bytes, which a run and each of its helpers would copy
// for paths no one has.
inline constexpr std::size_t kArchiveNameSize = kArchivePathMax + 1;
inline constexpr std::size_t kInputBufferSize = 2052; // 2048 data, 3 carry-over, 1 spare
inline constexpr std::size_t kOutputBufferSize = 2049;
// A stored name is kept whole up to 4,095 bytes, and so is the output path mapped from it. The
// format allows 65,535, but no file system takes a path that long: 4,096 is what Linux takes for
// a whole path (PATH_MAX) and what today's archives need with room to spare (node_modules trees
// reach 1,000 bytes, 100 Japanese letters are 300). A run holds a name 65 times (member_name and
// the batch of the extraction driver), which stays at about a quarter of a megabyte.
inline constexpr std::size_t kMemberNameSize = 4096;
inline constexpr std::size_t kCarryOverSize = 3;
static_assert(kMemberNameSize == kReplaceNameSize, "the overwrite prompt writes into member_name");
static_assert(kInputBufferSize >= kBlockSize + kCarryOverSize);
static_assert(kOutputBufferSize > kBlockSize, "a full block and the NUL a shown comment gets");

// The signatures' area: "P" is put in at set-up, the rest when the work starts, so that a
// program scanning itself never meets them whole. Only the first 4 bytes are compared.
inline constexpr std::size_t kSignatureAreaSize = 5;

// Set by set-up; only overwrite_all and overwrite_none change during a run (the user's answers
// to the overwrite question).
struct RunOptions {
    bool display = false;         // decoded members go to the status text
    bool test = false;            // decode and check CRCs; write nothing
    std::int16_t list_format = 0; // 0 no listing, 1 short, 2 (any value above 1) long
    bool keep_case = false;       // names compared byte for byte (every caller sets it)
    bool comment_only = false;    // only the archive comment is shown
    bool recreate_dirs = false;   // keep stored directory paths
    bool overwrite_all = false;   // replace existing output files without asking
    bool overwrite_none = false;  // never replace them; 0 at set-up
    bool translate_crlf = false;  // write every LF as CR LF
    bool process_all = false;     // every member is a candidate (no names given)
    bool dos_names = false;       // output names in the DOS form, not the target system's
    unsigned jobs = 1;            // members decoded at once in test and extract runs
    std::span<const char* const> names;  // the caller's names or patterns
};

// Input state of the run. Invariant: when `block_loaded`, input_buffer[0 .. block_length) holds
// the archive bytes from file offset buffer_start on; bytes before read_pos are used, the
// bytes_left from read_pos on are not (read_pos + bytes_left == block_length). The file itself
// is positioned at file_pos, just after the last block read.
struct InputState {
    platform::File archive = platform::kNoFile;
    std::int64_t buffer_start = 0;   // file offset of input_buffer[0]
    std::uint16_t read_pos = 0;      // next unread byte in input_buffer
    std::uint16_t bytes_left = 0;    // unread bytes from read_pos on
    std::uint16_t block_length = 0;  // bytes in input_buffer
    bool block_loaded = false;       // false until the first block is read
    std::int64_t file_pos = 0;       // the system's position in the archive file
};

// Read-ahead beneath the blocks (archive_io.cpp): the blocks that follow one another in the
// file come from one large read kept in memory.
inline constexpr std::size_t kFirstReadAhead = 8 * kBlockSize;  // 16 KiB after a positioning
inline constexpr std::size_t kMaxReadAhead = 128 * kBlockSize;  // 256 KiB
struct ReadAhead {
    std::uint8_t* memory = nullptr;        // kMaxReadAhead bytes; null: one read per block
    std::int64_t start = 0;                // file offset of memory[0]
    std::size_t length = 0;                // bytes held; 0: none
    bool file_ended = false;               // the read gave fewer bytes than asked
    std::size_t next_size = kFirstReadAhead;
    std::int64_t system_pos = -1;          // where the file is positioned; -1: not known
    // A positioning or a read of the file failed (which the blocks above show as its end). A
    // thread decoding ahead of the run throws away what it decoded from then on: the run's own
    // reading may not fail there.
    bool failed = false;
};

// Gathered output (archive_io.cpp): a member's blocks for its file, written in large pieces.
inline constexpr std::size_t kGatherSize = 128 * kBlockSize;  // 256 KiB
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

// The member's decoded size against its record (member_decoding.cpp).
struct SizeCheck {
    std::uint64_t recorded = 0;  // the uncompressed size the headers give
    std::uint64_t produced = 0;  // bytes handed on so far, at most `recorded`
    bool stopped = false;        // the decoder had more to give and was stopped
};

// What write_state holds during a member.
inline constexpr std::uint16_t kWriting = 0;           // writing normally
inline constexpr std::uint16_t kWriteFailedGoOn = 1;   // a write failed; the user chose to go on
inline constexpr std::uint16_t kWriteFailedStop = 2;   // a write failed; the user chose to stop

// See Run::output_time.
struct OutputTime {
    bool utc = false;
    UtcTime time;
};

class MemberPipeline;

struct Run {
    explicit Run(Host& h) : host(h) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Host& host;  // serves this run only

    // ---- configuration (set-up) --------------------------------------------------------
    RunOptions run_options;
    char* archive_name = nullptr;       // kArchiveNameSize bytes, the path as given (".zip" added)
    bool archive_name_cut = false;      // the path given was longer: archive_name is never opened
    std::uint64_t archive_size = 0;     // the archive file's size
    char local_signature[kSignatureAreaSize] = {};
    char central_signature[kSignatureAreaSize] = {};
    char end_signature[kSignatureAreaSize] = {};

    // ---- input (archive_io) ------------------------------------------------------------
    std::uint8_t* input_buffer = nullptr;  // kInputBufferSize bytes
    // input_buffer + 2048: the first bytes of the block that follows the buffered one, kept by
    // the end-record search so that a signature split across two blocks is still seen whole.
    std::uint8_t* carry_over = nullptr;
    InputState input;
    ReadAhead ahead;
    // Compressed bytes of the current member not yet taken by read_compressed_byte; set from
    // the local header. Keeps falling below 0 once the data are used up (64 bits: a recorded
    // size of 2^31 or more must not overflow on the way down).
    std::int64_t compressed_left = 0;

    // ---- the directory (directory_reader) ----------------------------------------------
    EndRecord end_record{};             // written by read_end_record
    std::int64_t end_record_position = 0;  // file offset of the end record's signature
    // Bytes in front of the archive inside the file (a self-extracting program, say); directory
    // offsets become file offsets by adding it.
    std::int64_t archive_shift = 0;
    CentralHeader central_header{};     // the latest one read by read_central_header
    // What the latest central header's extra field says beyond its sizes (interpret_central_extra).
    ExtraFields central_extra{};
    // The latest extra field, kept until the next one (null when none).
    std::uint8_t* extra_field = nullptr;
    std::uint16_t extra_field_length = 0;

    // ---- the member (extraction driver, member decoding) -------------------------------
    char* member_name = nullptr;        // kMemberNameSize bytes: stored name, then output path
    // How member_name's bytes are read: false code page 437, true UTF-8 (flag bit 11).
    bool member_name_utf8 = false;
    // While a comment's text is handed to the host: true when it is UTF-8, false code page 437.
    bool comment_utf8 = false;
    LocalHeader local_header{};         // of the member being decoded
    int member_number = 0;    // position (from 0) among the members kept: batch * 64 + slot
    // The extraction driver's batch of kBatchSize slots (extraction_driver.h), taken by set-up
    // for the runs that walk the members (extract, display, test) and null in the others. Each
    // slot holds a whole name: 64 of them are too much for a thread's stack.
    MemberInfo* member_batch = nullptr;
    int skipped_count = 0;    // members dropped by the first pass's checks
    // The file ranges (local header to the end of the data) of the members decoded so far, by
    // start: a member whose range meets one of them shares another's data (extraction_driver).
    std::map<std::int64_t, std::int64_t> decoded_ranges;
    SizeCheck size_check;     // of the member being decoded
    // The password the run holds and the current member's decryption (member_decryption).
    DecryptionState decryption;

    // ---- output (archive_io) -----------------------------------------------------------
    // output_buffer[0 .. output_count) waits to be written; output_pos == output_count between
    // calls. kOutputBufferSize bytes.
    std::uint8_t* output_buffer = nullptr;
    std::uint16_t output_pos = 0;
    std::uint16_t output_count = 0;
    std::uint16_t write_state = kWriting;
    std::uint32_t running_crc = 0xFFFFFFFFu;  // uncomplemented CRC-32 register of the member
    platform::File output_file = platform::kNoFile;  // extract runs only
    std::uint16_t fat_attributes = 0x20;  // the attribute word the extracted file gets
    // The time the output file is stamped with when it is closed: the UTC modification time of
    // the member's extra field when there is one, else the local header's DOS date and time
    // (local time). Set by the extraction driver.
    OutputTime output_time;
    Gather gather;
    // The decoders' window and tables. What one member leaves in it, the next member of the
    // same run may read (see decoders.h); another run never sees it.
    decoders::WorkArea decoder_work;
    // The threads decoding members ahead of this one (member_pipeline.h) while the extraction
    // driver runs with several jobs; null otherwise.
    MemberPipeline* pipeline = nullptr;
};

// What only the engine may change in a host: which run it serves and what that run read.
struct HostLink {
    static void begin(Host& host, const Run& run) {
        host.run_ = &run;
        host.comment_length_ = 0;
    }
    static void end(Host& host) { host.run_ = nullptr; }
    static void set_comment_length(Host& host, std::uint16_t length) { host.comment_length_ = length; }
    static char* vms_answer(Host& host) { return host.vms_answer_; }
};

}  // namespace engine
