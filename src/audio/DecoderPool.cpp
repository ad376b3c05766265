#include "audio/DecoderPool.h"

#include "audio/Decoder.h"
#include "audio/ThreadRole.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Worker {
    std::thread thread;
    std::atomic<int64_t> since{0}; // waiting on storage since (steady ns), 0 when not
    int index = 0;
    bool done = false;
};

} // namespace

struct DecoderPool::Shared {
    explicit Shared(const PoolSettings &s) : settings(s) { settings.io.stopping = &stopping; }

    PoolSettings settings;
    size_t wanted = 1;
    std::atomic<bool> stopping{false};

    std::mutex mutex; // everything below up to the progress pair
    std::vector<std::shared_ptr<Stream>> registry;
    uint64_t registryVersion = 0;
    // Streams let go of, freed by a worker: closing a file and its codec is
    // work the control (GUI) thread should not wait for.
    std::vector<std::shared_ptr<Stream>> graveyard;
    std::condition_variable workCv;
    std::condition_variable watchCv;
    std::condition_variable exitCv;
    std::list<Worker> workers;
    size_t alive = 0;
    int nextIndex = 0;
    std::thread watchdog;

    // Workers tell a waiting offline render that they got somewhere.
    std::mutex progressMutex;
    std::condition_variable progressCv;

    // Under mutex.
    size_t stuck(int64_t now) const;
    void spawn(const std::shared_ptr<Shared> &self);
};

namespace {

void fill(DecoderPool::Shared &sh, Stream &s);
void workerLoop(std::shared_ptr<DecoderPool::Shared> sh, Worker *me);
void watchdogLoop(std::shared_ptr<DecoderPool::Shared> sh);

} // namespace

size_t DecoderPool::Shared::stuck(int64_t now) const
{
    const int64_t stall = int64_t(settings.stallSeconds * 1e9);
    size_t n = 0;
    for (const Worker &w : workers) {
        const int64_t since = w.since.load(std::memory_order_relaxed);
        if (!w.done && since != 0 && now - since > stall)
            ++n;
    }
    return n;
}

void DecoderPool::Shared::spawn(const std::shared_ptr<Shared> &self)
{
    Worker &w = workers.emplace_back();
    w.index = nextIndex++;
    ++alive;
    w.thread = std::thread(workerLoop, self, &w);
}

DecoderPool::DecoderPool(const PoolSettings &settings) : shared_(std::make_shared<Shared>(settings))
{
    int workers = settings.workers;
    if (workers <= 0)
        workers = int(std::max(1u, std::thread::hardware_concurrency()));
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->wanted = size_t(workers);
    for (int i = 0; i < workers; ++i)
        shared_->spawn(shared_);
    shared_->watchdog = std::thread(watchdogLoop, shared_);
}

DecoderPool::~DecoderPool()
{
    Shared &sh = *shared_;
    {
        std::lock_guard<std::mutex> lock(sh.mutex);
        sh.stopping.store(true);
    }
    sh.workCv.notify_all();
    sh.watchCv.notify_all();
    sh.watchdog.join();
    // A worker busy decoding notices within a chunk; one stuck in a read of
    // stalled storage may never come back, and is left behind with the state
    // it shares, which it frees when it does.
    std::vector<std::shared_ptr<Stream>> streams;
    std::list<Worker> finished;
    {
        std::unique_lock<std::mutex> lock(sh.mutex);
        sh.exitCv.wait_for(lock, std::chrono::duration<double>(sh.settings.exitSeconds), [&] { return sh.alive == 0; });
        for (auto it = sh.workers.begin(); it != sh.workers.end();) {
            if (it->done) {
                finished.splice(finished.end(), sh.workers, it++);
            } else {
                it->thread.detach();
                ++it;
            }
        }
        streams.swap(sh.registry);
        for (auto &dead : sh.graveyard)
            streams.push_back(std::move(dead));
        sh.graveyard.clear();
    }
    for (Worker &w : finished)
        w.thread.join();
}

void DecoderPool::add(std::shared_ptr<Stream> stream)
{
    bool first;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        first = shared_->registry.empty();
        shared_->registry.push_back(std::move(stream));
        ++shared_->registryVersion;
    }
    shared_->workCv.notify_one();
    if (first)
        shared_->watchCv.notify_one();
}

void DecoderPool::drop(const std::vector<Stream *> &gone)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        auto &registry = shared_->registry;
        for (size_t i = 0; i < registry.size();) {
            if (std::binary_search(gone.begin(), gone.end(), registry[i].get())) {
                shared_->graveyard.push_back(std::move(registry[i]));
                registry[i] = std::move(registry.back());
                registry.pop_back();
            } else {
                ++i;
            }
        }
        ++shared_->registryVersion;
    }
    shared_->workCv.notify_one();
}

void DecoderPool::wake() { shared_->workCv.notify_one(); }

int DecoderPool::threads() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return int(shared_->alive);
}

void DecoderPool::waitFor(const Stream &s, size_t frames, StreamStatus atLeast)
{
    checkRole(Role::Output);
    for (;;) {
        if (s.status.load(std::memory_order_acquire) >= atLeast || s.ring.readable() >= frames || s.over(nowNs()))
            return;
        shared_->workCv.notify_all();
        std::unique_lock<std::mutex> lock(shared_->progressMutex);
        shared_->progressCv.wait_for(lock, std::chrono::milliseconds(1));
    }
}

namespace {

void watchdogLoop(std::shared_ptr<DecoderPool::Shared> sh)
{
    const auto stall = std::chrono::duration<double>(sh->settings.stallSeconds);
    const size_t cap = sh->wanted + size_t(std::max(0, sh->settings.spareWorkers));
    std::unique_lock<std::mutex> lock(sh->mutex);
    while (!sh->stopping.load()) {
        // Nothing to decode, nothing to watch. Otherwise look often enough
        // that a spare is running well before a ring runs dry.
        if (sh->registry.empty())
            sh->watchCv.wait(lock);
        else
            sh->watchCv.wait_for(lock, stall);
        if (sh->stopping.load())
            break;
        std::list<Worker> finished;
        for (auto it = sh->workers.begin(); it != sh->workers.end();) {
            if (it->done)
                finished.splice(finished.end(), sh->workers, it++);
            else
                ++it;
        }
        const size_t working = sh->alive - sh->stuck(nowNs());
        for (size_t n = working; n < sh->wanted && sh->alive < cap; ++n)
            sh->spawn(sh);
        if (!finished.empty()) {
            lock.unlock();
            for (Worker &w : finished)
                w.thread.join();
            lock.lock();
        }
    }
}

void workerLoop(std::shared_ptr<DecoderPool::Shared> sh, Worker *me)
{
    markWorkerThread();
    setIoClock(&me->since);
    std::vector<std::shared_ptr<Stream>> snapshot, buried;
    uint64_t seenVersion = ~uint64_t(0);
    const size_t refillBelow = sh->settings.ringFrames * 3 / 4;
    int64_t spareSince = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(sh->mutex);
            if (sh->stopping.load())
                break;
            // A spare leaves once the workers it stood in for have been back
            // for a while: a slow file's worker is out of its read only
            // briefly before the next one.
            const int64_t now = nowNs();
            if (sh->alive > sh->wanted && sh->alive - sh->stuck(now) > sh->wanted) {
                if (spareSince == 0)
                    spareSince = now;
                else if (now - spareSince > 1000000000)
                    break;
            } else {
                spareSince = 0;
            }
            if (seenVersion != sh->registryVersion) {
                snapshot = sh->registry;
                seenVersion = sh->registryVersion;
            }
            buried.swap(sh->graveyard);
        }
        buried.clear(); // outside the lock (the snapshot may still hold some)
        bool worked = false;
        bool draining = false; // some stream is being played out of its ring
        const size_t count = snapshot.size();
        // Workers begin at different places so they rarely contend for a stream.
        const size_t first = count ? (count * size_t(me->index % int(sh->wanted))) / sh->wanted : 0;
        for (size_t k = 0; k < count && !sh->stopping.load(std::memory_order_relaxed); ++k) {
            Stream &s = *snapshot[(first + k) % count];
            if (s.retired.load(std::memory_order_acquire))
                continue;
            const int status = s.status.load(std::memory_order_acquire);
            if (status >= Ended)
                continue;
            if (status == Decoding && s.ring.readable() >= refillBelow) {
                draining = true;
                continue;
            }
            if (status == Parked && !s.playIssued.load(std::memory_order_acquire))
                continue;
            if (s.busy.test_and_set(std::memory_order_acquire))
                continue;
            fill(*sh, s);
            s.busy.clear(std::memory_order_release);
            worked = true;
        }
        if (worked) {
            sh->progressCv.notify_all();
            continue;
        }
        std::unique_lock<std::mutex> lock(sh->mutex);
        if (sh->stopping.load())
            break;
        // A ring holds far more than a poll interval of sound, so a few
        // milliseconds between looks is plenty while streams play. With
        // nothing to refill, sleep until a new stream or a play wakes us:
        // an idle program should not keep a core busy.
        sh->workCv.wait_for(lock, draining ? std::chrono::milliseconds(4) : std::chrono::milliseconds(250));
    }
    snapshot.clear();
    buried.clear();
    setIoClock(nullptr);
    {
        std::lock_guard<std::mutex> lock(sh->mutex);
        me->done = true;
        --sh->alive;
    }
    sh->exitCv.notify_all();
}

// The stream cannot go on: silent from here, for a reason the engine keeps.
void endWithFailure(Stream &s, SilentReason reason)
{
    s.decoder.reset(); // let go of the file and the codec now
    s.silent.store(reason, std::memory_order_relaxed);
    s.status.store(Failed, std::memory_order_release);
}

void fill(DecoderPool::Shared &sh, Stream &s)
{
    checkRole(Role::Worker);
    // Another worker may have finished this stream between our look at its
    // status and our claim on it.
    if (s.status.load(std::memory_order_acquire) >= Ended)
        return;
    if (s.status.load(std::memory_order_relaxed) == Opening) {
        s.decoder = std::make_unique<Decoder>(sh.settings.outputRate, sh.settings.io);
        if (!s.decoder->open(s.path, IoWatch{&s.retired, &s.readDue})) {
            endWithFailure(s, s.decoder->failure());
            return;
        }
        s.status.store(Decoding, std::memory_order_release);
    }
    bool atEnd = s.status.load(std::memory_order_relaxed) == Parked;
    while (!s.retired.load(std::memory_order_acquire) && !sh.stopping.load(std::memory_order_relaxed)) {
        if (atEnd) {
            if (s.decoder->failure() != SilentReason::None) {
                endWithFailure(s, s.decoder->failure());
                return;
            }
            if (!s.playIssued.load(std::memory_order_acquire)) {
                s.status.store(Parked, std::memory_order_release);
                return;
            }
            // A loop goes on with the first sample; a file that gave nothing
            // at all on this pass would loop forever in silence.
            if (s.loop.load(std::memory_order_acquire) && s.framesThisPass > 0 && s.decoder->rewind()) {
                s.framesThisPass = 0;
                atEnd = false;
                s.status.store(Decoding, std::memory_order_release);
                continue;
            }
            if (s.decoder->failure() != SilentReason::None) {
                endWithFailure(s, s.decoder->failure());
                return;
            }
            s.decoder.reset(); // let go of the file and the codec now
            s.status.store(Ended, std::memory_order_release);
            return;
        }
        // Decoded straight into the ring, up to where it wraps.
        float *at = nullptr;
        const size_t room = s.ring.writeRegion(at);
        if (room == 0)
            return;
        const int n = s.decoder->read(at, int(std::min<size_t>(room, kChunkFrames)));
        if (n > 0) {
            s.ring.commit(size_t(n));
            s.framesThisPass += uint64_t(n);
            continue;
        }
        atEnd = true;
    }
}

} // namespace

} // namespace audio
