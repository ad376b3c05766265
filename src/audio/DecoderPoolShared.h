#pragma once

// What the decoder pool's threads share, for DecoderPool.cpp (control, the
// watchdog) and DecoderWorker.cpp (the workers) alone.

#include "audio/DecoderPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace audio {

inline int64_t steadyNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Worker {
    std::thread thread;
    std::atomic<int64_t> since{0};        // waiting on storage since (steady ns), 0 when not
    std::atomic<int64_t> openingSince{0}; // opening a file since (steady ns), 0 when not
    bool done = false;
};

// A worker that has spent this long opening one file (probing a damaged or
// forged file can keep a processor busy for a long time) no longer counts,
// like one waiting on storage: a spare takes over the refills meanwhile.
constexpr int64_t kOpenStallNs = 50'000'000;


// Opening a file leaves memory behind that is freed only later: the packets
// read while probing (a few frames since the probe stops at the format) wait
// until decoding reaches them, and the probe's own buffers go at once. By
// then the decoders' lasting state lies around the holes, and the allocator
// keeps their pages (a fifth of a voice's memory at a thousand voices when
// probing still read a second ahead). After a run of opens, the pool hands
// free pages back a few times as its streams play on (after 1, 2, 4 ... 64
// turns per stream opened), and no more until the next opens.
class HeapTrim {
public:
    // One turn on a stream, by any worker (or an offline render helping
    // them). True when free pages should be handed back now.
    bool served(bool opening)
    {
        if (opening) {
            ++opened_;
            turns_ = 0;
            next_ = 1;
            return false;
        }
        if (opened_ < 16 || ++turns_ < next_ * opened_)
            return false;
        next_ *= 2;
        if (next_ > 64)
            opened_ = 0;
        return true;
    }

private:
    int opened_ = 0;
    int turns_ = 0;
    int next_ = 1;
};


// A stream waiting for a worker, by the output frame it needs audio by.
struct Urgent {
    int64_t deadline;
    uint64_t order; // among equal deadlines, first come first served
    Stream *stream;
    bool operator>(const Urgent &o) const { return deadline != o.deadline ? deadline > o.deadline : order > o.order; }
};

struct DecoderPool::Shared {
    explicit Shared(const PoolSettings &s) : settings(s) { settings.io.stopping = &stopping; }

    PoolSettings settings;
    size_t wanted = 1;
    std::atomic<bool> stopping{false};
    RefillQueue refills; // from the output, lock-free; drained under mutex

    std::mutex mutex; // everything below up to the progress pair
    std::vector<std::shared_ptr<Stream>> registry;
    // The registry's size, for the workers to read without the lock.
    std::atomic<size_t> registered{0};
    // Streams in the workers' care, earliest deadline on top: those being
    // played or primed, and those still to be opened. At most `wanted`
    // workers open files at a time, so that a spare started beside workers
    // held up in costly opens refills the playing voices instead of opening
    // the next costly file.
    using Queue = std::priority_queue<Urgent, std::vector<Urgent>, std::greater<Urgent>>;
    Queue urgent, openings;
    size_t openingNow = 0;
    // More rings than this waiting make a long line, whose rings are served
    // only as they come due (dueWithin). When popUrgent held such a line
    // back, nextDue is the output frame at which its first ring comes due.
    static constexpr size_t kShortLine = 64;
    int64_t nextDue = INT64_MAX;
    uint64_t arrivals = 0;
    HeapTrim trim;
    // Streams let go of, freed by a worker: closing a file and its codec is
    // work the control (GUI) thread should not wait for.
    std::vector<std::shared_ptr<Stream>> graveyard;
    // Something in the graveyard may have left the workers' care: only then
    // is it looked through.
    bool graveyardChanged = false;
    std::condition_variable watchCv;
    // Workers waiting for work; while every one does, none can be stuck in
    // a read and the watchdog waits for the first to wake instead of looking
    // fifty times a second.
    size_t asleep = 0;
    bool watchdogParked = false;
    void wakeWatchdog()
    {
        if (watchdogParked) {
            watchdogParked = false;
            watchCv.notify_one();
        }
    }
    std::condition_variable exitCv;
    std::list<Worker> workers;
    size_t alive = 0;
    std::thread watchdog;

    // Workers tell a waiting offline render that they got somewhere.
    std::mutex progressMutex;
    std::condition_variable progressCv;
    // The stream it waits for: only its refills (and a worker running out
    // of work) need to wake it.
    std::atomic<const Stream *> awaited{nullptr};

    int64_t now() const { return settings.clock ? settings.clock->frameNow() : 0; }
    // Under mutex.
    size_t stuck(int64_t now) const;
    // False when the system would not start another thread.
    bool spawn(const std::shared_ptr<Shared> &self);
    void push(Stream *s, int64_t deadline) { (s->primed ? urgent : openings).push({deadline, arrivals++, s}); }
    void takeNotes();
    // The stream to serve next, or null while none is due; when it is one to
    // open, openingNow counts it until the worker is done with it.
    Stream *popUrgent();
    // The most urgent stream that is playing or primed, never one to open.
    Stream *popRefill();
    void dropFinished(Queue &queue);
    void bury(std::vector<std::shared_ptr<Stream>> &into);
    // Hands a stream that no one has in care to the workers; false if
    // someone has. Not under mutex.
    bool handOver(Stream &s, int64_t deadline);
};

void workerLoop(std::shared_ptr<DecoderPool::Shared> sh, Worker *me);
// From a thread that would otherwise wait for the workers (an offline
// render): one refill, as a worker would do it. False when none is waiting.
bool helpWithRefill(DecoderPool::Shared &sh);

} // namespace audio
