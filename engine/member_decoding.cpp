// Member decoding dispatch and the CRC check; see member_decoding.h.
#include "engine/member_decoding.h"

#include <cstdint>
#include <cstring>

#include "decoders/decoders.h"
#include "engine/archive_io.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/records.h"

namespace engine {

namespace {

bool is_known_method(std::uint16_t method) { return method <= 6 || method == 8; }

const char* progress_format(std::uint16_t method) {
    switch (method) {
    case 0: return " Extracting: %-22s ";
    case 1: return "UnShrinking: %-22s ";
    case 6: return "  Exploding: %-22s ";
    case 8: return "  Inflating: %-22s ";
    default: return "  Expanding: %-22s ";  // 2 to 5
    }
}

// The member's decoded size against its record. A decoder is given no more than the recorded
// size: what it makes beyond is dropped and its input ends there, so that a small claim cannot
// hide a bomb that fills the disk.
struct SizeCheck {
    std::uint64_t recorded = 0;  // the uncompressed size the headers give
    std::uint64_t produced = 0;  // bytes handed on so far, at most `recorded`
    bool stopped = false;        // the decoder had more to give and was stopped
};
SizeCheck size_check;

// How many of n more decoded bytes fit under the recorded size; stops the member when not all.
std::size_t allowed(std::size_t n) {
    std::uint64_t room = size_check.recorded - size_check.produced;
    if (n > room) {
        n = std::size_t(room);
        size_check.stopped = true;
    }
    size_check.produced += n;
    return n;
}

// The stored method: the member's compressed bytes are its bytes. Whole runs are copied from
// the input block at once; the bytes, the output blocks handed on and compressed_left come out
// as from the loop "while write_state is 0 and read_compressed_byte yields a byte, store it"
// (which still serves each refill, so the end of the file is met exactly as there).
void copy_stored() {
    std::uint16_t holder = 0;
    while (write_state == 0 && !size_check.stopped) {
        if (compressed_left > 0 && input.bytes_left > 0) {
            std::size_t n = std::size_t(compressed_left);
            if (n > input.bytes_left) n = input.bytes_left;
            if (n > kBlockSize - output_count) n = kBlockSize - output_count;
            n = allowed(n);
            if (n == 0) break;
            std::memcpy(output_buffer + output_pos, input_buffer + input.read_pos, n);
            input.read_pos = std::uint16_t(input.read_pos + n);
            input.bytes_left = std::uint16_t(input.bytes_left - n);
            compressed_left -= std::int64_t(n);
            output_pos = std::uint16_t(output_pos + n);
            output_count = std::uint16_t(output_count + n);
        } else {
            if (read_compressed_byte(holder) != 8) break;
            if (allowed(1) == 0) break;
            output_buffer[output_pos++] = std::uint8_t(holder);
            ++output_count;
        }
        if (output_count == kBlockSize) (void)write_output_buffer();
    }
}

// The member's compressed bytes, as read_compressed_bytes delivers them.
class MemberBytes final : public decoders::ByteSource {
  protected:
    std::size_t fetch(std::uint8_t* dest, std::size_t n) override {
        return size_check.stopped ? 0 : read_compressed_bytes(dest, n);
    }
};

// Takes what a decoder hands over into output_buffer; the last, partly filled buffer is left for
// decode_member.
class OutputBlocks final : public decoders::Sink {
  public:
    void put(const std::uint8_t* bytes, std::size_t n) override {
        if (!size_check.stopped) append_output(bytes, allowed(n));
    }
};

// The decoders' window and tables. What one member leaves in it, the next may read (see
// decoders.h), so it lasts from member to member.
decoders::WorkArea decoder_work;

void report_decoder_error(const char* what) { run_host().status_fprintf(stderr, "\n  error:  %s\n", what); }

// Passes a decoder's result on once the output it gathered is written: a write failure's
// question then comes before any message about the member, where it would with every block
// written at once.
decoders::Result written(decoders::Result r) {
    (void)flush_output();
    return r;
}

// Runs the method's decoder and maps its result to a member result and its messages.
int run_decoder(std::uint16_t method) {
    if (method == 0) {
        copy_stored();
        (void)flush_output();
        return kMemberOk;
    }
    MemberBytes source;
    OutputBlocks sink;
    const decoders::DecoderIo io{
        source, sink, {method, local_header.flags, compressed_left, local_header.size}};
    using decoders::Result;
    switch (method) {
    case 1: (void)written(decoders::unshrink(decoder_work, io)); return kMemberOk;
    case 6: {
        const decoders::Result r = written(decoders::explode(decoder_work, io));
        // Stopped at the recorded size: the data ended because we ended them.
        if (size_check.stopped) return kMemberOk;
        switch (r) {
        case Result::kOk:
        case Result::kSpareInput: return kMemberOk;
        case Result::kOutOfMemory: report_decoder_error("not enough memory for explode operation"); return kMemberNoMemory;
        default: report_decoder_error("invalid compressed data for explode format"); return kMemberBadData;
        }
    }
    case 8: {
        const decoders::Result r = written(decoders::inflate(decoder_work, io));
        if (size_check.stopped) return kMemberOk;
        switch (r) {
        case Result::kOk: return kMemberOk;
        case Result::kOutOfMemory: report_decoder_error("not enough memory for inflate operation"); return kMemberNoMemory;
        case Result::kIncompleteLiteralTree: run_host().status_fprintf(stderr, " incomplete literal tree\n"); break;
        case Result::kIncompleteDistanceTree: run_host().status_fprintf(stderr, " incomplete distance tree\n"); break;
        default: break;
        }
        report_decoder_error("invalid compressed data for inflate format");
        return kMemberBadData;
    }
    default: (void)written(decoders::unreduce(decoder_work, io)); return kMemberOk;  // 2 to 5
    }
}

}  // namespace

int decode_member() {
    reset_member_state();
    // The modes in the order that decides a run: test before display, extract when neither.
    bool test = run_options.test;
    bool display = !test && run_options.display;
    std::uint16_t method = local_header.method;

    if (test) run_host().status_printf("  Testing: %-22s ", member_name);
    // A method no decoder knows is settled before the output file is created: creating it would
    // truncate an existing file for nothing and leave an empty one that looks extracted.
    if (!is_known_method(method)) {
        run_host().status_printf("%s:  unknown compression method\n", member_name);
        return kMemberWarning;
    }
    if (!test && !display) {
        if (open_output_file() != 0) return kMemberWriteFailed;
        begin_gathering();
    }
    if (!test) {
        run_host().status_printf(progress_format(method), member_name);
        if (display) run_host().status_printf("\n");
    }

    size_check = {};
    size_check.recorded = local_header.size;
    int result = run_decoder(method);

    if (write_state == 2) {
        (void)close_output_file();
        return kMemberWriteFailed;
    }
    if (write_state == 1) result = worse_result(result, kMemberWarning);
    if (write_state == 0 && write_output_buffer() != 0) {
        if (write_state == 2) {
            (void)close_output_file();
            return kMemberWriteFailed;
        }
        run_host().status_printf("%s:  probably corrupt\n", member_name);
        result = worse_result(result, kMemberWarning);
    }
    // A file that cannot take its name is lost like a failed write; after a failed write the
    // member's result already says so.
    if (!test && close_output_file() != 0 && write_state == 0) result = worse_result(result, kMemberWriteFailed);
    if (result > kMemberWarning) return result;

    // Beside the CRC result: a size that disagrees with the record (not after a failed write,
    // which ends the member's output itself).
    if (write_state != 0) {
    } else if (size_check.stopped) {
        run_host().status_printf(" Bad size: more than %llu bytes (stopped)\n",
                                 static_cast<unsigned long long>(size_check.recorded));
        result = worse_result(result, kMemberWarning);
    } else if (size_check.produced != size_check.recorded) {
        run_host().status_printf(" Bad size %llu  (should be %llu)\n",
                                 static_cast<unsigned long long>(size_check.produced),
                                 static_cast<unsigned long long>(size_check.recorded));
        result = worse_result(result, kMemberWarning);
    }
    std::uint32_t crc = ~running_crc;
    if (crc != local_header.crc) {
        run_host().status_printf(" Bad CRC %08lx  (should be %08lx)\n", static_cast<unsigned long>(crc),
                            static_cast<unsigned long>(local_header.crc));
        return kMemberWarning;
    }
    if (result == kMemberOk) run_host().status_printf(test ? " OK\n" : "\n");
    return result;
}

}  // namespace engine
