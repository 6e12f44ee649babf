// Member decoding dispatch and the CRC check; see member_decoding.h.
#include "engine/member_decoding.h"

#include <cstdint>
#include <cstring>

#include "decoders/decoders.h"
#include "engine/archive_io.h"
#include "engine/engine_entry.h"
#include "engine/host.h"
#include "engine/member_decryption.h"
#include "engine/member_pipeline.h"
#include "engine/records.h"

namespace engine {

namespace {


const char* progress_format(std::uint16_t method) {
    switch (method) {
    case 0: return " Extracting: %-22s ";
    case 1: return "UnShrinking: %-22s ";
    case 6: return "  Exploding: %-22s ";
    case 8:
    case 9: return "  Inflating: %-22s ";  // Deflate and Deflate64
    default: return "  Expanding: %-22s ";  // 2 to 5
    }
}

// The member's decoded size against its record. A decoder is given no more than the recorded
// size: what it makes beyond is dropped and its input ends there, so that a small claim cannot
// hide a bomb that fills the disk.

// How many of n more decoded bytes fit under the recorded size; stops the member when not all.
std::size_t allowed(Run& run, std::size_t n) {
    std::uint64_t room = run.size_check.recorded - run.size_check.produced;
    if (n > room) {
        n = std::size_t(room);
        run.size_check.stopped = true;
    }
    run.size_check.produced += n;
    return n;
}

// The stored method: the member's compressed bytes are its bytes. Whole runs are copied from
// the input block at once; the bytes, the output blocks handed on and compressed_left come out
// as from the loop "while write_state is 0 and read_compressed_byte yields a byte, store it"
// (which still serves each refill, so the end of the file is met exactly as there).
void copy_stored(Run& run) {
    std::uint16_t holder = 0;
    while (run.write_state == 0 && !run.size_check.stopped) {
        if (run.compressed_left > 0 && run.input.bytes_left > 0) {
            std::size_t n = std::size_t(run.compressed_left);
            if (n > run.input.bytes_left) n = run.input.bytes_left;
            if (n > kBlockSize - run.output_count) n = kBlockSize - run.output_count;
            n = allowed(run, n);
            if (n == 0) break;
            // Straight from the input block into the output block (append_output's work, without
            // its loop and call for every run: the stored test is bound by this copy).
            std::memcpy(run.output_buffer + run.output_pos, run.input_buffer + run.input.read_pos, n);
            run.input.read_pos = std::uint16_t(run.input.read_pos + n);
            run.input.bytes_left = std::uint16_t(run.input.bytes_left - n);
            run.compressed_left -= std::int64_t(n);
            run.output_pos = std::uint16_t(run.output_pos + n);
            run.output_count = std::uint16_t(run.output_count + n);
        } else {
            if (read_compressed_byte(run, holder) != 8) break;
            if (allowed(run, 1) == 0) break;
            run.output_buffer[run.output_pos++] = std::uint8_t(holder);
            ++run.output_count;
        }
        if (run.output_count == kBlockSize) (void)write_output_buffer(run);
    }
}

// Passes over the first `skip` bytes of a stored member, already handed on (see
// decode_member_data): they are read and counted as copy_stored would, and not handed on again.
void pass_over_stored(Run& run, std::uint64_t skip) {
    std::uint8_t scratch[kBlockSize];
    while (skip > 0) {
        std::size_t n = skip < kBlockSize ? std::size_t(skip) : kBlockSize;
        std::size_t got = read_compressed_bytes(run, scratch, n);
        (void)allowed(run, got);
        if (got < n) return;
        skip -= got;
    }
}

// The member's compressed bytes, as read_compressed_bytes delivers them.
class MemberBytes final : public decoders::ByteSource {
  public:
    explicit MemberBytes(Run& r) : run(r) {}

  protected:
    std::size_t fetch(std::uint8_t* dest, std::size_t n) override {
        return run.size_check.stopped ? 0 : read_compressed_bytes(run, dest, n);
    }

  private:
    Run& run;
};

// Takes what a decoder hands over into output_buffer, but for the first `skip` bytes; the last,
// partly filled buffer is left for decode_member.
class OutputBlocks final : public decoders::Sink {
  public:
    OutputBlocks(Run& r, std::uint64_t skip) : run(r), skip_(skip) {}
    void put(const std::uint8_t* bytes, std::size_t n) override {
        if (run.size_check.stopped) return;
        n = allowed(run, n);
        if (skip_ > 0) {
            std::size_t k = skip_ < n ? std::size_t(skip_) : n;
            bytes += k;
            n -= k;
            skip_ -= k;
        }
        append_output(run, bytes, n);
    }

  private:
    Run& run;
    std::uint64_t skip_;
};

void report_decoder_error(Run& run, const char* what) { run.host.status_fprintf(stderr, "\n  error:  %s\n", what); }

// The decoded bytes of the member: replayed when a thread decoded them ahead (member_pipeline),
// else decoded here, after the work area is made what the member before left in it.
decoders::Result decoded(Run& run, std::uint16_t method) {
    std::uint64_t replayed = 0;
    if (run.pipeline != nullptr) {
        decoders::Result r;
        if (replay_decoded_ahead(run, r, replayed)) return r;
        prepare_work_area(run, method);
    }
    return decode_member_data(run, method, run.decoder_work, replayed);
}

// Runs the method's decoder (or replays it) and maps its result to a member result and its
// messages. Whatever was gathered is written before the result is looked at: a write failure's
// question then comes before any message about the member, where it would with every block
// written at once.
int run_decoder(Run& run, std::uint16_t method) {
    const decoders::Result r = decoded(run, method);
    (void)flush_output(run);
    using decoders::Result;
    switch (method) {
    case 0:
    case 1: return kMemberOk;
    case 6:
        // Stopped at the recorded size: the data ended because we ended them.
        if (run.size_check.stopped) return kMemberOk;
        switch (r) {
        case Result::kOk:
        case Result::kSpareInput: return kMemberOk;
        case Result::kOutOfMemory: report_decoder_error(run, "not enough memory for explode operation"); return kMemberNoMemory;
        default: report_decoder_error(run, "invalid compressed data for explode format"); return kMemberBadData;
        }
    case 8:
    case 9:
        // Deflate64 is Deflate with a larger window: its faults read as Deflate's.
        if (run.size_check.stopped) return kMemberOk;
        switch (r) {
        case Result::kOk: return kMemberOk;
        case Result::kOutOfMemory: report_decoder_error(run, "not enough memory for inflate operation"); return kMemberNoMemory;
        case Result::kIncompleteLiteralTree: run.host.status_fprintf(stderr, " incomplete literal tree\n"); break;
        case Result::kIncompleteDistanceTree: run.host.status_fprintf(stderr, " incomplete distance tree\n"); break;
        default: break;
        }
        report_decoder_error(run, "invalid compressed data for inflate format");
        return kMemberBadData;
    default: return kMemberOk;  // 2 to 5
    }
}

}  // namespace

bool method_is_decoded(std::uint16_t method) { return method <= 6 || method == 8 || method == 9; }

decoders::Result decode_member_data(Run& run, std::uint16_t method, decoders::WorkArea& work, std::uint64_t skip) {
    if (method == 0) {
        pass_over_stored(run, skip);
        copy_stored(run);
        return decoders::Result::kOk;
    }
    MemberBytes source(run);
    OutputBlocks sink(run, skip);
    const decoders::DecoderIo io{
        source, sink, {method, run.local_header.flags, run.compressed_left, run.local_header.size}};
    switch (method) {
    case 1: return decoders::unshrink(work, io);
    case 6: return decoders::explode(work, io);
    case 8: return decoders::inflate(work, io);
    case 9: return decoders::inflate64(work, io);
    default: return decoders::unreduce(work, io);  // 2 to 5
    }
}

int decode_member(Run& run) {
    reset_member_state(run);
    // The modes in the order that decides a run: test before display, extract when neither.
    bool test = run.run_options.test;
    bool display = !test && run.run_options.display;
    std::uint16_t method = run.local_header.method;

    // Settled before anything is written or created: a member whose password is not had leaves
    // no file behind, and its message stands on a line of its own.
    int begun = begin_member_decryption(run, method);
    if (begun != kMemberOk) return begun;
    // Every way out from here ends the member's decryption.
    struct EndDecryption {
        Run& run;
        ~EndDecryption() { abandon_member_decryption(run); }
    } end_decryption{run};

    if (test) run.host.status_printf("  Testing: %-22s ", run.member_name);
    // A method no decoder knows is settled before the output file is created: creating it would
    // truncate an existing file for nothing and leave an empty one that looks extracted.
    if (!method_is_decoded(method)) {
        run.host.status_printf("%s:  unknown compression method\n", run.member_name);
        return kMemberWarning;
    }
    if (!test && !display) {
        if (open_output_file(run) != 0) return kMemberWriteFailed;
        begin_gathering(run);
    }
    if (!test) {
        run.host.status_printf(progress_format(method), run.member_name);
        if (display) run.host.status_printf("\n");
    }

    run.size_check = {};
    run.size_check.recorded = run.local_header.size;
    int result = run_decoder(run, method);
    bool authentic = end_member_decryption(run);

    if (run.write_state == 2) {
        (void)close_output_file(run);
        return kMemberWriteFailed;
    }
    if (run.write_state == 1) result = worse_result(result, kMemberWarning);
    if (run.write_state == 0 && write_output_buffer(run) != 0) {
        if (run.write_state == 2) {
            (void)close_output_file(run);
            return kMemberWriteFailed;
        }
        run.host.status_printf("%s:  probably corrupt\n", run.member_name);
        result = worse_result(result, kMemberWarning);
    }
    // A file that cannot take its name is lost like a failed write; after a failed write the
    // member's result already says so.
    if (!test && close_output_file(run) != 0 && run.write_state == 0) result = worse_result(result, kMemberWriteFailed);
    if (result > kMemberWarning) return result;

    if (!authentic) {
        run.host.status_printf(" failed authentication: damaged or altered data\n");
        return kMemberWarning;
    }
    // Beside the CRC result: a size that disagrees with the record (not after a failed write,
    // which ends the member's output itself).
    if (run.write_state != 0) {
    } else if (run.size_check.stopped) {
        run.host.status_printf(" Bad size: more than %llu bytes (stopped)\n",
                                 static_cast<unsigned long long>(run.size_check.recorded));
        result = worse_result(result, kMemberWarning);
    } else if (run.size_check.produced != run.size_check.recorded) {
        run.host.status_printf(" Bad size %llu  (should be %llu)\n",
                                 static_cast<unsigned long long>(run.size_check.produced),
                                 static_cast<unsigned long long>(run.size_check.recorded));
        result = worse_result(result, kMemberWarning);
    }
    std::uint32_t crc = ~run.running_crc;
    if (!member_crc_unrecorded(run) && crc != run.local_header.crc) {
        run.host.status_printf(" Bad CRC %08lx  (should be %08lx)\n", static_cast<unsigned long>(crc),
                            static_cast<unsigned long>(run.local_header.crc));
        return kMemberWarning;
    }
    if (result == kMemberOk) run.host.status_printf(test ? " OK\n" : "\n");
    return result;
}

}  // namespace engine
