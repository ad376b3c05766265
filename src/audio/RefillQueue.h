#pragma once

#include "audio/FrameRing.h"
#include "audio/SpscQueue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

struct Stream;

// The output frame by which a stream must have more audio.
struct RefillNote {
    Stream *stream;
    int64_t deadline;
};

// Wakes sleeping decoder workers from any thread, the output's included:
// posting never blocks, locks or allocates. A post with nobody asleep costs
// one atomic read; with a sleeper, one semaphore post (a futex wake on
// Linux, ReleaseSemaphore on Windows), which hands the CPU to no one and
// returns at once.
//
// Sleepers follow a fixed order so that no post is lost: count themselves in
// (beginSleep), look once more for work, and only then wait. A producer
// publishes its work first and then reads the count (both sequentially
// consistent): either the sleeper sees the work or the producer sees the
// sleeper.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal &) = delete;
    WakeSignal &operator=(const WakeSignal &) = delete;

    // Any thread, after publishing work: wakes up to count sleepers.
    void post(int count = 1);
    // Sleeper side: beginSleep, look for work, then wait (or not) and endSleep.
    // A negative timeout waits until a post.
    void beginSleep();
    void wait(std::chrono::milliseconds timeout);
    void endSleep();
    int sleepers() const { return sleepers_.load(std::memory_order_seq_cst); }

private:
    std::atomic<int> sleepers_{0};
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Streams the output found running low, on their way to the decoder
// workers: one producer (the output thread), one consumer at a time (a
// worker holding the pool's lock). Each stream is in it at most once, held
// by its inCare flag, so it never needs more room than there are streams.
class RefillQueue {
public:
    explicit RefillQueue(size_t capacityPow2 = size_t(1) << 16) : notes_(capacityPow2) {}

    // --- output thread ---
    // Asks for the stream to be refilled by the deadline unless the workers
    // already have it; lock-free. True when it was passed on now.
    bool note(Stream &stream, int64_t deadline);
    // Wakes workers for what was noted since the last call, if any sleep.
    void wakeForNotes();
    // The same, once per output block: only when a noted ring would run dry
    // within `lead` frames of `now`, or many wait. Sleeping workers then
    // wake less often and fill more at each turn, all that waits at once;
    // busy workers take the notes as they come anyway.
    void wakeForNotes(int64_t now, int64_t lead);

    // --- consumer ---
    bool take(RefillNote &note) { return notes_.pop(note); }
    bool empty() { return notes_.freeSpace() == capacity_; }

    WakeSignal &signal() { return signal_; }

private:
    SpscQueue<RefillNote> notes_;
    size_t capacity_ = notes_.freeSpace();
    int notedSinceWake_ = 0; // output thread
    int64_t earliestSinceWake_ = INT64_MAX; // output thread
    WakeSignal signal_;
};

} // namespace audio
