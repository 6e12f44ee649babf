// Members decoded ahead on helper threads; see member_pipeline.h.
//
// Why no wait can last for ever: in extract runs helpers take the batch's members in order, and
// the run thread goes through them in the same order. The member the run thread waits for has
// been taken (every member before it was, and a helper is free or freed as soon as the member it
// holds is dropped), and its helper waits for nothing but room in that member's own queue, which
// the run thread is draining (never for the share of memory the members after it wait on).
// Helpers on later members may wait for room; they hold no one up. In test runs nothing waits
// for room (a member keeps a CRC, a count and one block), so helpers take the costliest members
// first, in any order: the run thread decodes its member itself when no helper has taken it, and
// a member taken is decoded to its end without waiting for anyone.
#include "engine/member_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/archive_io.h"
#include "engine/directory_reader.h"
#include "engine/engine_entry.h"
#include "engine/member_decoding.h"
#include "engine/member_decryption.h"
#include "engine/records.h"
#include "platform/files.h"

namespace engine {

namespace {

// Decoded bytes wait in chunks of this size. A member may have kQueueChunks of them waiting
// before its helper waits for the run thread to write them; the members after the run
// thread's all together kBudgetChunksPerJob for each job, so that memory stays bounded however
// large the members are.
constexpr std::size_t kChunkSize = 32 * kBlockSize;  // 64 KiB
constexpr std::size_t kQueueChunks = 64;             // 4 MiB per member
constexpr std::size_t kBudgetChunksPerJob = 16;      // 1 MiB per job
// How far past the run thread's member the helpers of an extract run may go, per job: far enough
// that a short member never leaves a helper idle, near enough that memory stays bounded.
constexpr int kLookAheadPerJob = 2;
// Members with fewer compressed bytes are decoded by the run thread: handing them over would
// cost more than decoding them (an archive of thousands of small members would only slow down).
constexpr std::uint64_t kSmallestAhead = 16 * 1024;

struct Chunk {
    std::uint8_t* bytes = nullptr;  // kChunkSize bytes
    std::size_t length = 0;
};

enum class SlotState : std::uint8_t {
    idle,         // not taken (not every member is handed out)
    taken,        // a helper reads its local header
    header_read,  // `usable` and the header below are known; decoding goes on
    done,         // everything below is final
};

// The central values read_local_header takes (the sizes and CRC for a data descriptor).
struct Central {
    std::uint64_t header_offset, compressed_size, size;
    std::uint32_t crc;
};

// What the run thread has of the members the helpers decode: the batch's slot for each.
// Written under the pipeline's lock, by the helper that took the slot until `done`.
struct Slot {
    // ---- handed out (pipeline_begin_batch)
    int index = 0;                      // in the batch; -1 while the batch is not collected yet
    bool ahead = false;                 // may run ahead
    bool in_use = false;                // a member's, or its helper's until it is done
    bool orphan = false;                // handed out early for a member the batch did not keep
    std::uint64_t cost = 0;             // estimated_cost: test runs take the costliest first
    Central central{};
    // ---- the helper's
    SlotState state = SlotState::idle;
    bool usable = false;                // the local header was read and the member is decoded
    LocalHeader header{};               // as the helper read it
    std::int64_t data_offset = 0;       // file offset of the member's data
    decoders::Result result = decoders::Result::kOk;
    SizeCheck size_check;
    bool exact = false;                 // done: the whole result holds for the run thread
    // Test runs: the running CRC over the full blocks, their count, the last partial block.
    std::uint32_t crc = 0;
    std::uint32_t blocks = 0;
    std::uint16_t tail_length = 0;
    std::uint8_t tail[kBlockSize];
    // Extract runs: the decoded bytes waiting, a ring of chunks (every one of them exact).
    Chunk queue[kQueueChunks];
    std::size_t queue_first = 0;
    std::size_t queue_count = 0;
    std::condition_variable room;       // its helper waits here for room in the queue
    bool held_by_budget = false;        // ... because the members after the current have their share
    // ---- the run thread's (also read by the helper between blocks, without the lock)
    std::atomic<bool> dropped{false};   // the run thread is past it: its helper may stop
};

// What decoding the member costs, in the time one byte of stored data takes, as far as its
// central header tells: only the order of members matters. Compressed data cost about five
// times as much per byte as the bytes they decode to (symbols, lengths, distances); data that
// hardly shrank are mostly stored blocks (incompressible data) and cost as stored data do.
std::uint64_t estimated_cost(std::uint16_t method, std::uint64_t compressed_size, std::uint64_t size) {
    if (method == 0 || compressed_size >= size - size / 8) return size;
    return size / 2 + compressed_size * 5;
}

// A host that keeps nothing: a helper's messages are the run thread's to give, in order.
// Its blocks (the helper's decoded_bytes, and in extract runs its status_append, which carries
// the decoded bytes of a display run) go to the helper.
struct Helper;
class AheadHost final : public Host {
public:
    explicit AheadHost(Helper& helper) : helper_(helper) {}
    int status_vprintf(const char*, std::va_list) override { return 0; }
    int status_print_text(const char*) override { return 0; }
    int status_append(const char* text, std::uint16_t length, std::int16_t repaint) override;
    int add_listing_line(const char*, std::size_t, const char*) override { return kListboxErr; }
    char* totals_line() override { return totals_; }
    void show_listing_error(const char*) override {}
    bool ask_continue_after_write_error() override { return false; }
    void message_beep(unsigned) override {}
    ReplaceAnswer ask_replace(char*, bool name_utf8) override { return {kReplaceNo, name_utf8}; }
    void decoded_bytes(std::uint32_t count, std::uint32_t member_size) override;
    bool read_vms_answer(char*) override { return false; }
    void name_to_display(const char*, bool, char* out, std::size_t out_size) override {
        if (out_size > 0) out[0] = '\0';
    }
    void no_memory_for_run() override {}

private:
    Helper& helper_;
    char totals_[kTotalsLineSize] = {};
};

}  // namespace

class MemberPipeline;

namespace {

// One helper thread's run and what it knows of the member it decodes.
struct Helper {
    explicit Helper(MemberPipeline& p) : pipeline(p) {}
    MemberPipeline& pipeline;
    AheadHost host{*this};
    Run run{host};
    bool ready = false;      // set up, the archive open
    Slot* slot = nullptr;    // the member being decoded
    bool cut_short = false;  // its decoding was ended early here (dropped, or spoilt)
    bool spoilt = false;     // extract runs: what it decodes from now on is not queued
    std::uint32_t blocks = 0;
    Chunk filling;           // extract runs: the chunk being filled
};

// A member the run thread replayed, as much as is needed to decode it again into its work area.
struct Replayed {
    std::int64_t data_offset;
    std::int64_t compressed_size;
    std::uint64_t size;
    std::uint16_t method;
    std::uint16_t flags;
};

}  // namespace

class MemberPipeline {
public:
    // In test runs the run thread is one of the `jobs` decoders: it decodes members ahead too
    // while it waits (replay). In extract runs it writes every byte, and `jobs` helpers decode.
    MemberPipeline(Run& run, unsigned jobs)
        : run_(run), keep_bytes_(!run.run_options.test), helpers_(keep_bytes_ || jobs < 2 ? jobs : jobs - 1),
          budget_chunks_(jobs * kBudgetChunksPerJob) {
        std::memcpy(archive_name_, run.archive_name, kArchiveNameSize);
        archive_shift_ = run.archive_shift;
        const unsigned reach = jobs * kLookAheadPerJob;
        look_ahead_ = keep_bytes_ && reach < unsigned(kBatchSize) ? int(reach) : kBatchSize;
    }
    MemberPipeline(const MemberPipeline&) = delete;
    MemberPipeline& operator=(const MemberPipeline&) = delete;

    // Starts the threads, when the first member to decode ahead comes; false when none could be.
    bool start() {
        if (!threads_.empty()) return true;
        if (start_failed_) return false;
        try {
            threads_.reserve(helpers_);
            for (unsigned k = 0; k < helpers_; ++k) threads_.emplace_back([this] { helper_main(); });
        } catch (...) {
            // Fewer threads than asked: those that started do the work.
        }
        start_failed_ = threads_.empty();
        return !start_failed_;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (Slot& s : pool_) s.dropped = true;
        }
        helper_wake_.notify_all();
        for (Slot& s : pool_) s.room.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        for (Slot& s : pool_) drop_queue(s);
        for (std::uint8_t* c : free_chunks_) delete[] c;
        free_chunks_.clear();
        if (rebuilder_) engine_teardown(rebuilder_->run);
        rebuilder_.reset();
        if (own_) engine_teardown(own_->run);
        own_.reset();
    }

    void begin_batch(const MemberInfo* batch, int count, const NextEntries& next) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Every member of the batch before is done (end_batch).
        for (int i = 0; i < count_; ++i) cur_[i]->in_use = false;
        count_ = count;
        order_count_ = 0;
        next_ = 0;
        current_ = 0;
        for (int i = 0; i < count; ++i) {
            const MemberInfo& m = batch[i];
            cur_[i] = &not_ahead_;
            const bool ahead = !m.encrypted && m.compressed_size >= kSmallestAhead &&
                               // An entry with the local header of one before it shares its data:
                               // the run thread skips or decodes it, in order; a guess would be
                               // thrown away.
                               seen_offsets_.insert(m.header_offset).second;
            if (!ahead) continue;
            const Central central{m.header_offset, m.compressed_size, m.size, m.crc};
            Slot* s = early_slot_for(central);
            if (s == nullptr) s = free_slot(central, estimated_cost(m.method, m.compressed_size, m.size));
            if (s == nullptr) continue;
            s->index = i;
            cur_[i] = s;
            if (s->state == SlotState::idle) order_[order_count_++] = i;
        }
        // What was handed out early for members this batch did not keep is given up.
        for (int k = 0; k < early_count_; ++k) {
            Slot* s = early_[k];
            if (s == nullptr) continue;
            if (s->state == SlotState::idle || s->state == SlotState::done) {
                s->in_use = false;
            } else {
                s->orphan = s->dropped = true;  // given up by its helper when it is done
            }
        }
        early_count_ = early_next_ = 0;
        next_entries_ = next;
        peeked_ = false;
        ++batches_begun_;
        // Longest first: the batch ends when its costliest member does, so that one must not
        // start last. (Extract runs take them in order: their memory stays bounded so.)
        if (!keep_bytes_)
            std::stable_sort(order_, order_ + order_count_,
                             [this](int a, int b) { return cur_[a]->cost > cur_[b]->cost; });
        if (order_count_ > 0) {
            lock.unlock();
            const bool started = start();
            lock.lock();
            if (!started) {
                for (int k = 0; k < order_count_; ++k) {
                    cur_[order_[k]]->in_use = false;
                    cur_[order_[k]] = &not_ahead_;
                }
                order_count_ = 0;
            }
        }
        // Opened once the threads are started: a helper that decoded at once would share the
        // processor of the thread starting the others, which then waited for milliseconds.
        batch_open_ = true;
        helper_wake_.notify_all();
    }

    void at_member(int slot) {
        if (threads_.empty()) {  // nothing runs ahead (yet): an archive of small members, say
            current_ = slot;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = current_; i < slot; ++i) {
            drop(*cur_[i]);
            // The reach of the helpers moves on by one member for each.
            helper_wake_.notify_one();
        }
        current_ = slot;
        // Its helper no longer waits for the others' share.
        cur_[slot]->room.notify_all();
    }

    void end_batch() {
        std::unique_lock<std::mutex> lock(mutex_);
        batch_open_ = false;
        for (int i = 0; i < count_; ++i) {
            cur_[i]->dropped = true;
            cur_[i]->room.notify_all();
        }
        // Members handed out early for the next batch go on.
        ran_ahead_.wait(lock, [this] {
            for (int i = 0; i < count_; ++i)
                if (cur_[i]->state == SlotState::taken || cur_[i]->state == SlotState::header_read) return false;
            return true;
        });
        for (int i = 0; i < count_; ++i) drop_queue(*cur_[i]);
    }

    bool replay(decoders::Result& result, std::uint64_t& replayed);
    void prepare_work_area(std::uint16_t method);

    // Helper side (AheadHost): a full block decoded.
    void block_decoded(Helper& h, const std::uint8_t* bytes, std::size_t n);

private:
    void helper_main();
    void decode_ahead(Helper& h, Slot& s);
    void publish_header(Helper& h, Slot& s, bool usable);
    void keep(Helper& h, const std::uint8_t* bytes, std::size_t n);
    void queue_filled_chunk(Helper& h);
    [[nodiscard]] bool spoilt(const Helper& h) const {
        return h.run.decoder_work.read_before_start || h.run.ahead.failed;
    }
    bool header_agrees(const Slot& s) const;
    void replayed_member(const Slot& s);
    void note_stale(const Replayed& m);
    [[nodiscard]] bool take_rebuilder();
    void decode_silently(const Replayed& m, decoders::WorkArea& work);
    [[nodiscard]] bool reads_before_start(const Replayed& m);
    void rebuild_work_area();

    // Under the lock: the next member to decode ahead, or null (at the reach of the helpers,
    // or every one taken). Passes over members taken by the run thread or left behind by it.
    Slot* next_to_take() {
        if (batch_open_) {
            while (next_ < order_count_ && (cur_[order_[next_]]->state != SlotState::idle || cur_[order_[next_]]->dropped))
                ++next_;
            if (next_ < order_count_) return order_[next_] < current_ + look_ahead_ ? cur_[order_[next_]] : nullptr;
        }
        // The next batch's, handed out early (test runs), once the batch's own are all taken.
        while (early_next_ < early_count_ && (early_[early_next_] == nullptr || early_[early_next_]->state != SlotState::idle))
            ++early_next_;
        return early_next_ < early_count_ ? early_[early_next_] : nullptr;
    }
    // Under the lock: whether the central entries after the batch are to be read for the members
    // of the next batch (test runs, once the batch's own members are all taken).
    [[nodiscard]] bool peek_due() const {
        return !keep_bytes_ && batch_open_ && !peeked_ && next_entries_.remaining > 0 && run_.run_options.process_all;
    }
    void peek_next_batch(std::unique_lock<std::mutex>& lock, Helper& h);
    // Under the lock: the early slot handed out for a member with these central values, taken
    // out of the early ones; null when there is none.
    Slot* early_slot_for(const Central& c) {
        for (int k = 0; k < early_count_; ++k) {
            Slot* s = early_[k];
            if (s != nullptr && s->central.header_offset == c.header_offset &&
                s->central.compressed_size == c.compressed_size && s->central.size == c.size && s->central.crc == c.crc) {
                early_[k] = nullptr;
                return s;
            }
        }
        return nullptr;
    }
    // Under the lock: a slot no member and no helper holds, set up for a member; null when every
    // one is held.
    Slot* free_slot(const Central& c, std::uint64_t cost) {
        for (Slot& s : pool_) {
            if (s.in_use) continue;
            s.in_use = true;
            s.orphan = false;
            s.ahead = true;
            s.state = SlotState::idle;
            s.dropped = false;
            s.usable = s.exact = false;
            s.queue_first = s.queue_count = 0;
            s.index = -1;
            s.central = c;
            s.cost = cost;
            return &s;
        }
        return nullptr;
    }
    void decode_taken(std::unique_lock<std::mutex>& lock, Helper* h, Slot& s);
    [[nodiscard]] bool decoded_ahead_here(std::unique_lock<std::mutex>& lock, Slot& s);
    [[nodiscard]] Helper* own_helper();

    // Under the lock.
    std::uint8_t* take_chunk() {
        if (free_chunks_.empty()) return new (std::nothrow) std::uint8_t[kChunkSize];
        std::uint8_t* c = free_chunks_.back();
        free_chunks_.pop_back();
        return c;
    }
    void give_chunk(std::uint8_t* c) {
        if (c == nullptr) return;
        try {
            free_chunks_.push_back(c);
        } catch (...) {
            delete[] c;
        }
    }
    // When the members after the current one have room in their share again: wakes the first
    // helper that waits for it.
    void wake_one_held_by_budget() {
        if (queued_chunks_ >= budget_chunks_) return;
        for (int i = current_ + 1; i < count_; ++i)
            if (cur_[i]->held_by_budget) {
                cur_[i]->room.notify_all();
                return;
            }
    }
    // A member dropped: its helper queues nothing more, and what it queued is given back.
    void drop(Slot& s) {
        s.dropped = true;
        s.room.notify_all();
        drop_queue(s);
        wake_one_held_by_budget();
    }
    void drop_queue(Slot& s) {
        for (; s.queue_count > 0; --s.queue_count) {
            give_chunk(s.queue[s.queue_first].bytes);
            --queued_chunks_;
            s.queue_first = (s.queue_first + 1) % kQueueChunks;
        }
        s.queue_first = 0;
    }

    Run& run_;
    const bool keep_bytes_;  // extract runs: the decoded bytes are kept, not only their CRC
    const unsigned helpers_;  // helper threads to start
    bool start_failed_ = false;
    const std::size_t budget_chunks_;  // chunks that may wait for the members after the current
    char archive_name_[kArchiveNameSize];
    std::int64_t archive_shift_ = 0;
    int look_ahead_ = 1;

    std::mutex mutex_;
    std::condition_variable helper_wake_;  // helpers: a member to take, or the end
    // Only the run thread waits here: the current member's header read, bytes, a member done.
    std::condition_variable ran_ahead_;
    std::vector<std::thread> threads_;
    // ---- under mutex_
    // Slots for the batch's members and, in test runs, for the next batch's handed out early.
    Slot pool_[2 * kBatchSize];
    Slot not_ahead_;              // for every member the run thread decodes itself
    Slot* cur_[kBatchSize] = {};  // the batch's member i: its slot, or not_ahead_
    int count_ = 0;               // members in the batch
    int order_[kBatchSize] = {};  // the batch's members that run ahead, in the order taken
    int order_count_ = 0;
    int next_ = 0;                // index in order_ of the next slot to take
    int current_ = 0;             // the run thread's slot
    Slot* early_[kBatchSize] = {};  // handed out early, costliest first; null once in the batch
    int early_count_ = 0;
    int early_next_ = 0;          // index in early_ of the next to take
    NextEntries next_entries_;    // the central entries after the batch
    bool peeked_ = false;         // they were read (or are being read) for the next batch
    std::uint64_t batches_begun_ = 0;
    std::size_t queued_chunks_ = 0;  // waiting in every slot's queue
    bool batch_open_ = false;
    bool stopping_ = false;
    std::vector<std::uint8_t*> free_chunks_;
    // ---- the run thread's
    std::unordered_set<std::uint64_t> seen_offsets_;  // local headers of the members run ahead so far
    std::vector<Replayed> stale_;  // replayed since the work area was last exact
    std::int64_t stale_bytes_ = 0; // their compressed bytes
    std::int64_t tried_bytes_ = 0; // compressed bytes of the trials since (prepare_work_area)
    std::unique_ptr<Helper> rebuilder_;
    bool rebuilder_failed_ = false;
    // Test runs: the run thread's run for the members it decodes ahead itself.
    std::unique_ptr<Helper> own_;
    bool own_failed_ = false;
};

namespace {

int AheadHost::status_append(const char* text, std::uint16_t length, std::int16_t) {
    helper_.pipeline.block_decoded(helper_, reinterpret_cast<const std::uint8_t*>(text), length);
    return 0;
}

void AheadHost::decoded_bytes(std::uint32_t count, std::uint32_t) {
    // Extract runs' helpers see the bytes in status_append, right after this.
    if (!helper_.run.run_options.display) helper_.pipeline.block_decoded(helper_, nullptr, count);
}

}  // namespace

void MemberPipeline::helper_main() {
    platform::fault::Exemption not_the_runs_own;
    std::unique_ptr<Helper> h(new (std::nothrow) Helper(*this));
    if (h) h->ready = engine_setup_helper(h->run, archive_name_, keep_bytes_) != 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Slot* s = nullptr;
        helper_wake_.wait(lock, [&] { return stopping_ || (s = next_to_take()) != nullptr || (h && peek_due()); });
        if (stopping_) break;
        if (s == nullptr) {
            peek_next_batch(lock, *h);
            continue;
        }
        decode_taken(lock, h.get(), *s);
    }
    lock.unlock();
    if (h) {
        std::lock_guard<std::mutex> relock(mutex_);
        give_chunk(h->filling.bytes);
        h->filling = {};
    }
    if (h) engine_teardown(h->run);
}

// Under the lock, which it lets go while it decodes: decodes `s`, taken here, with `h` (null: a
// helper without memory for its run, which tells the run thread to decode it itself).
void MemberPipeline::decode_taken(std::unique_lock<std::mutex>& lock, Helper* h, Slot& s) {
    s.state = SlotState::taken;
    lock.unlock();
    if (h) {
        decode_ahead(*h, s);
    } else {
        std::lock_guard<std::mutex> relock(mutex_);
        s.usable = false;
    }
    lock.lock();
    s.state = SlotState::done;
    if (s.orphan) s.in_use = false;
    ran_ahead_.notify_one();
}

void MemberPipeline::publish_header(Helper& h, Slot& s, bool usable) {
    std::lock_guard<std::mutex> lock(mutex_);
    s.usable = usable;
    s.header = h.run.local_header;
    s.data_offset = input_position(h.run);
    s.state = SlotState::header_read;
    if (s.index == current_) ran_ahead_.notify_one();
}

// Reads the member's local header and decodes it as the run thread would, keeping what the
// run thread replays. Fills in everything of `s` but its state.
void MemberPipeline::decode_ahead(Helper& h, Slot& s) {
    Run& r = h.run;
    int ignored = kResultOk;
    bool unicode_path = false;
    MemberInfo central{};
    central.header_offset = s.central.header_offset;
    central.compressed_size = s.central.compressed_size;
    central.crc = s.central.crc;
    central.size = s.central.size;
    if (!h.ready || seek_archive(r, std::int64_t(central.header_offset) + archive_shift_) != kResultOk ||
        read_local_header(r, central, &unicode_path, &ignored) != 0 ||
        (r.local_header.flags & kFlagEncrypted) != 0 || !method_is_decoded(r.local_header.method)) {
        publish_header(h, s, false);
        return;
    }
    publish_header(h, s, true);

    const std::uint16_t method = r.local_header.method;
    reset_member_state(r);
    r.write_state = kWriting;
    r.size_check = {};
    r.size_check.recorded = r.local_header.size;
    // A stored member runs no decoder, which would clear it.
    r.decoder_work.read_before_start = false;
    r.ahead.failed = false;
    h.slot = &s;
    h.cut_short = h.spoilt = false;
    h.blocks = 0;
    const decoders::Result result = decode_member_data(r, method, r.decoder_work);
    // The bytes the helper decoded hold for the run thread only when nothing of them came from
    // its work area or a failed read, and when it was not stopped or short of memory.
    const bool exact = !spoilt(h) && !h.cut_short && result != decoders::Result::kOutOfMemory;
    if (keep_bytes_) {
        // The last partial block, when it holds; the full blocks before it do in any case.
        if (exact && !h.spoilt) keep(h, r.output_buffer, r.output_count);
        if (h.filling.length > 0) queue_filled_chunk(h);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    s.result = result;
    s.size_check = r.size_check;
    s.exact = exact && !h.spoilt;
    s.crc = r.running_crc;
    s.blocks = h.blocks;
    s.tail_length = keep_bytes_ ? 0 : r.output_count;
    if (!keep_bytes_) std::memcpy(s.tail, r.output_buffer, r.output_count);
    h.slot = nullptr;
}

void MemberPipeline::block_decoded(Helper& h, const std::uint8_t* bytes, std::size_t n) {
    Run& r = h.run;
    Slot* s = h.slot;
    if (s == nullptr || h.cut_short) return;
    const bool dropped = s->dropped.load(std::memory_order_relaxed);
    // Ends the helper's source: its decoder stops at the next byte it asks for. What it
    // queued before this block stands.
    if (dropped || spoilt(h)) {
        h.cut_short = true;
        h.spoilt = !dropped;
        r.size_check.stopped = true;
        return;
    }
    ++h.blocks;
    if (keep_bytes_) keep(h, bytes, n);
}

// Appends decoded bytes to the chunk being filled, queueing it each time it is full.
void MemberPipeline::keep(Helper& h, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0 && !h.spoilt) {
        if (h.filling.bytes == nullptr) {
            std::lock_guard<std::mutex> lock(mutex_);
            h.filling.bytes = take_chunk();
            h.filling.length = 0;
        }
        if (h.filling.bytes == nullptr) {
            // No memory to keep them: the run thread decodes the rest itself.
            h.spoilt = h.cut_short = true;
            h.run.size_check.stopped = true;
            return;
        }
        std::size_t take = kChunkSize - h.filling.length;
        if (take > n) take = n;
        std::memcpy(h.filling.bytes + h.filling.length, bytes, take);
        h.filling.length += take;
        bytes += take;
        n -= take;
        if (h.filling.length == kChunkSize) queue_filled_chunk(h);
    }
}

// Hands the filled chunk to the run thread, once its member's queue has room.
void MemberPipeline::queue_filled_chunk(Helper& h) {
    Slot& s = *h.slot;
    std::unique_lock<std::mutex> lock(mutex_);
    // The run thread's member is never held up by the others: it drains that one.
    while (!s.dropped &&
           !(s.queue_count < kQueueChunks && (s.index == current_ || queued_chunks_ < budget_chunks_))) {
        s.held_by_budget = s.queue_count < kQueueChunks;
        s.room.wait(lock);
    }
    s.held_by_budget = false;
    if (s.dropped) {
        h.filling.length = 0;
        h.cut_short = true;
        h.run.size_check.stopped = true;
        return;
    }
    s.queue[(s.queue_first + s.queue_count) % kQueueChunks] = h.filling;
    ++s.queue_count;
    ++queued_chunks_;
    h.filling = {};
    if (s.index == current_) ran_ahead_.notify_one();
}

bool MemberPipeline::header_agrees(const Slot& s) const {
    const LocalHeader& mine = run_.local_header;
    return s.usable && s.data_offset == input_position(run_) && s.header.method == mine.method &&
           s.header.flags == mine.flags && s.header.compressed_size == mine.compressed_size &&
           s.header.size == mine.size && run_.compressed_left == std::int64_t(mine.compressed_size);
}

bool MemberPipeline::replay(decoders::Result& result, std::uint64_t& replayed) {
    replayed = 0;
    Slot& s = *cur_[current_];
    if (!s.ahead || run_.decryption.active != Cipher::none) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!keep_bytes_) {
        if (!decoded_ahead_here(lock, s)) return false;
        if (!s.exact) return false;
        lock.unlock();
        // As write_output_buffer has it in a test run: every full block counted in, the last
        // partial one left waiting in output_buffer.
        run_.running_crc = s.crc;
        for (std::uint32_t k = 0; k < s.blocks; ++k) run_.host.decoded_bytes(kBlockSize, run_.local_header.size);
        std::memcpy(run_.output_buffer, s.tail, s.tail_length);
        run_.output_pos = run_.output_count = s.tail_length;
    } else {
        ran_ahead_.wait(lock, [&] { return s.state >= SlotState::header_read; });
        if (!header_agrees(s)) {
            drop(s);
            return false;
        }
        for (;;) {
            ran_ahead_.wait(lock, [&] { return s.queue_count > 0 || s.state == SlotState::done; });
            if (s.queue_count == 0) break;
            Chunk c = s.queue[s.queue_first];
            if (s.queue_count == kQueueChunks) s.room.notify_all();
            s.queue_first = (s.queue_first + 1) % kQueueChunks;
            --s.queue_count;
            --queued_chunks_;
            wake_one_held_by_budget();
            lock.unlock();
            // Through the very path a decoder's pieces take: blocks, gathered writes, CRC and
            // the write-error question all happen there.
            append_output(run_, c.bytes, c.length);
            replayed += c.length;
            lock.lock();
            give_chunk(c.bytes);
        }
        if (!s.exact) return false;
        lock.unlock();
    }
    run_.size_check = s.size_check;
    result = s.result;
    replayed_member(s);
    return true;
}

// Test runs, under the lock: waits until the current member `s` is decoded ahead and its local
// header agrees with the run thread's. Meanwhile the run thread decodes members ahead itself:
// this one when no helper has taken it, else the costliest one left (nothing waits for the run
// thread in a test run, and replaying what it finds done later costs next to nothing). False,
// with `s` dropped, when the run thread must decode the member itself.
bool MemberPipeline::decoded_ahead_here(std::unique_lock<std::mutex>& lock, Slot& s) {
    for (;;) {
        if (s.state >= SlotState::header_read && !header_agrees(s)) {
            drop(s);
            return false;
        }
        if (s.state == SlotState::done) return true;
        Slot* other = s.state == SlotState::idle ? &s : own_failed_ ? nullptr : next_to_take();
        if (other == nullptr && !own_failed_ && peek_due()) {
            lock.unlock();
            Helper* h = own_helper();
            lock.lock();
            if (h != nullptr && peek_due()) peek_next_batch(lock, *h);
            continue;
        }
        if (other == nullptr) {
            ran_ahead_.wait(lock);
            continue;
        }
        lock.unlock();
        Helper* h = own_helper();
        lock.lock();
        if (other->state != SlotState::idle) continue;  // a helper took it meanwhile
        // Without a run of its own the run thread only waits, and decodes its member the plain way.
        if (h == nullptr && other != &s) continue;
        platform::fault::Exemption not_the_runs_own;
        decode_taken(lock, h, *other);
    }
}

// Under the lock, which it lets go while it reads: reads the central entries after the batch
// with the run of `h`, silently, and hands out early the members of the next batch that may run
// ahead, so that no helper waits while the batch's last members end and the next is collected.
// Which members the next batch keeps is guessed as collect_batch would keep them, near enough: a
// slot the batch does not take up costs a decoding for nothing, nothing else.
void MemberPipeline::peek_next_batch(std::unique_lock<std::mutex>& lock, Helper& h) {
    peeked_ = true;
    const NextEntries next = next_entries_;
    const std::uint64_t batch = batches_begun_;
    lock.unlock();
    struct Found {
        Central central;
        std::uint64_t cost;
    };
    Found found[kBatchSize];
    int count = 0;
    {
        platform::fault::Exemption not_the_runs_own;
        Run& r = h.run;
        std::uint64_t left = next.remaining;
        int kept = 0;
        int ignored = kResultOk;
        if (h.ready && seek_archive(r, next.offset) == kResultOk) {
            while (left-- > 0 && kept < kBatchSize) {
                if (read_central_entry(r, unsigned(kept), EntryErrors::silent, ignored) != kResultOk ||
                    read_member_field(r, r.central_header.comment_length, FieldUse::skip) > 1)
                    break;
                const CentralHeader& c = r.central_header;
                if ((!method_is_decoded(c.method) && (c.flags & kFlagEncrypted) == 0) ||
                    (c.flags & (kFlagPatchedData | kFlagStrongEncryption)) != 0)
                    continue;
                ++kept;
                if ((c.flags & kFlagEncrypted) != 0 || !method_is_decoded(c.method) || c.compressed_size < kSmallestAhead)
                    continue;
                found[count++] = {{c.header_offset, c.compressed_size, c.size, c.crc},
                                  estimated_cost(c.method, c.compressed_size, c.size)};
            }
        }
    }
    lock.lock();
    // The batch it read is collected already when the batch before ended meanwhile.
    if (stopping_ || batch != batches_begun_) return;
    for (int k = 0; k < count && early_count_ < kBatchSize; ++k) {
        // A record the run saw already is decoded by the run thread, in order.
        if (seen_offsets_.count(found[k].central.header_offset) != 0) continue;
        Slot* s = free_slot(found[k].central, found[k].cost);
        if (s == nullptr) break;
        early_[early_count_++] = s;
    }
    std::stable_sort(early_, early_ + early_count_, [](const Slot* a, const Slot* b) { return a->cost > b->cost; });
    helper_wake_.notify_all();
}

Helper* MemberPipeline::own_helper() {
    platform::fault::Exemption not_the_runs_own;
    if (!own_ && !own_failed_) {
        own_.reset(new (std::nothrow) Helper(*this));
        if (own_) own_->ready = engine_setup_helper(own_->run, archive_name_, false) != 0;
        own_failed_ = !own_ || !own_->ready;
    }
    return own_failed_ ? nullptr : own_.get();
}

// The run thread's work area did not see the member just replayed.
void MemberPipeline::replayed_member(const Slot& s) {
    if (s.header.method == 0) return;  // the stored copy does not touch it
    note_stale({s.data_offset, std::int64_t(s.header.compressed_size), s.header.size, s.header.method,
                s.header.flags});
}

void MemberPipeline::note_stale(const Replayed& m) {
    stale_.push_back(m);
    stale_bytes_ += m.compressed_size;
}

void MemberPipeline::prepare_work_area(std::uint16_t method) {
    if (method == 0 || stale_.empty()) return;
    const Replayed member{input_position(run_), run_.compressed_left, run_.local_header.size, method,
                          run_.local_header.flags};
    // A plain member that does not read what the member before left decodes alike in any work
    // area, and leaves it for the next one as it would be after the stale part: it joins the
    // part to decode again. Unshrink and Explode never read it (decoders.h); for the others a
    // trial decoding elsewhere tells whether this member does. An encrypted member could not be
    // decoded again silently: the work area is made exact for it.
    if (run_.decryption.active == Cipher::none) {
        if (method == 1 || method == 6) {
            note_stale(member);
            return;
        }
        // A trial costs a decoding of this member, making the work area exact one of every stale
        // member: trials go on while all of them together cost less. (Thousands of small members
        // after a large one are tried; a large one after many small ones is not.)
        if (tried_bytes_ + member.compressed_size < stale_bytes_) {
            tried_bytes_ += member.compressed_size;
            if (!reads_before_start(member)) {
                note_stale(member);
                return;
            }
        }
    }
    rebuild_work_area();
}

bool MemberPipeline::take_rebuilder() {
    platform::fault::Exemption not_the_runs_own;
    if (!rebuilder_ && !rebuilder_failed_) {
        rebuilder_.reset(new (std::nothrow) Helper(*this));
        if (rebuilder_) rebuilder_->ready = engine_setup_helper(rebuilder_->run, archive_name_, false) != 0;
        rebuilder_failed_ = !rebuilder_ || !rebuilder_->ready;
    }
    return !rebuilder_failed_;
}

// Decodes `m` with the rebuilder's run, keeping nothing, into `work`.
void MemberPipeline::decode_silently(const Replayed& m, decoders::WorkArea& work) {
    platform::fault::Exemption not_the_runs_own;
    Run& r = rebuilder_->run;
    if (seek_archive(r, m.data_offset) != kResultOk) return;
    r.local_header.method = m.method;
    r.local_header.flags = m.flags;
    r.local_header.size = m.size;
    r.compressed_left = m.compressed_size;
    reset_member_state(r);
    r.write_state = kWriting;
    r.size_check = {};
    r.size_check.recorded = m.size;
    (void)decode_member_data(r, m.method, work);
}

bool MemberPipeline::reads_before_start(const Replayed& m) {
    // Without a run to try it on, the answer that keeps the work area exact.
    if (!take_rebuilder()) return true;
    decode_silently(m, rebuilder_->run.decoder_work);
    return rebuilder_->run.decoder_work.read_before_start;
}

// Decodes the stale members again, in order, into the run thread's work area, through a run of
// its own: the run thread's input, decryption and output stay as they are, and nothing is kept.
void MemberPipeline::rebuild_work_area() {
    // Without a run for it the work area stays as it is: only a damaged member could tell.
    if (take_rebuilder())
        for (const Replayed& m : stale_) decode_silently(m, run_.decoder_work);
    stale_.clear();
    stale_bytes_ = tried_bytes_ = 0;
}

void start_member_pipeline(Run& run, unsigned jobs) {
    run.pipeline = nullptr;
    // The threads start with the first member that is worth decoding ahead.
    run.pipeline = new (std::nothrow) MemberPipeline(run, jobs);
}

void stop_member_pipeline(Run& run) {
    if (run.pipeline == nullptr) return;
    run.pipeline->stop();
    delete run.pipeline;
    run.pipeline = nullptr;
}

void pipeline_begin_batch(Run& run, const MemberInfo* batch, int count, const NextEntries& next) {
    if (run.pipeline) run.pipeline->begin_batch(batch, count, next);
}

void pipeline_at_member(Run& run, int slot) {
    if (run.pipeline) run.pipeline->at_member(slot);
}

void pipeline_end_batch(Run& run) {
    if (run.pipeline) run.pipeline->end_batch();
}

bool replay_decoded_ahead(Run& run, decoders::Result& result, std::uint64_t& replayed) {
    replayed = 0;
    return run.pipeline != nullptr && run.pipeline->replay(result, replayed);
}

void prepare_work_area(Run& run, std::uint16_t method) {
    if (run.pipeline) run.pipeline->prepare_work_area(method);
}

}  // namespace engine
