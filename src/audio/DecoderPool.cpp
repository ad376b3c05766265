#include "audio/DecoderPool.h"

#include "audio/Decoder.h"
#include "audio/ThreadRole.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <queue>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

struct Worker {
    std::thread thread;
    std::atomic<int64_t> since{0}; // waiting on storage since (steady ns), 0 when not
    bool done = false;
};

} // namespace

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
    // Streams in the workers' care, earliest deadline on top.
    std::priority_queue<Urgent, std::vector<Urgent>, std::greater<Urgent>> urgent;
    uint64_t arrivals = 0;
    // Streams let go of, freed by a worker: closing a file and its codec is
    // work the control (GUI) thread should not wait for.
    std::vector<std::shared_ptr<Stream>> graveyard;
    // Something in the graveyard may have left the workers' care: only then
    // is it looked through.
    bool graveyardChanged = false;
    std::condition_variable watchCv;
    std::condition_variable exitCv;
    std::list<Worker> workers;
    size_t alive = 0;
    std::thread watchdog;

    // Workers tell a waiting offline render that they got somewhere.
    std::mutex progressMutex;
    std::condition_variable progressCv;

    int64_t now() const { return settings.clock ? settings.clock->framesRendered() : 0; }
    // Under mutex.
    size_t stuck(int64_t now) const;
    void spawn(const std::shared_ptr<Shared> &self);
    void push(Stream *s, int64_t deadline) { urgent.push({deadline, arrivals++, s}); }
    void takeNotes();
    Stream *popUrgent();
    void bury(std::vector<std::shared_ptr<Stream>> &into);
    // Hands a stream that no one has in care to the workers; false if
    // someone has. Not under mutex.
    bool handOver(Stream &s, int64_t deadline);
};

namespace {

void fill(DecoderPool::Shared &sh, Stream &s, size_t upTo);
void workerLoop(std::shared_ptr<DecoderPool::Shared> sh, Worker *me);
void watchdogLoop(std::shared_ptr<DecoderPool::Shared> sh);

// Asks for more CPU than the GUI thread gets; see DecoderPool.h.
void favourThisThread()
{
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
#elif defined(__linux__)
    // Per thread on Linux. Fails without CAP_SYS_NICE or RLIMIT_NICE room,
    // and then the worker stays where it is.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, id_t(tid), std::max(-20, nice - 5));
#endif
}

// Opening a file leaves memory behind that is freed only as decoding goes
// on: FFmpeg reads a second or so of packets while probing, and they wait
// until decoding reaches them. By then the decoders' lasting state lies
// around the holes, and the allocator keeps their pages: a fifth of a
// voice's memory at a thousand voices. After a run of opens, a worker hands
// free pages back a few times as its streams play on (after 1, 2, 4 ... 64
// turns per stream opened), and no more until the next opens.
class HeapTrim {
public:
    void served(bool opening)
    {
        if (opening) {
            ++opened_;
            turns_ = 0;
            next_ = 1;
            return;
        }
        if (opened_ < 16 || ++turns_ < next_ * opened_)
            return;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        next_ *= 2;
        if (next_ > 64)
            opened_ = 0;
    }

private:
    int opened_ = 0;
    int turns_ = 0;
    int next_ = 1;
};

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
    ++alive;
    w.thread = std::thread(workerLoop, self, &w);
}

void DecoderPool::Shared::takeNotes()
{
    RefillNote n;
    while (refills.take(n))
        push(n.stream, n.deadline);
}

Stream *DecoderPool::Shared::popUrgent()
{
    while (!urgent.empty()) {
        Stream *s = urgent.top().stream;
        urgent.pop();
        if (!s->retired.load(std::memory_order_acquire) && s->status.load(std::memory_order_acquire) < Ended)
            return s;
        s->inCare.store(false, std::memory_order_seq_cst);
        graveyardChanged = true;
    }
    return nullptr;
}

void DecoderPool::Shared::bury(std::vector<std::shared_ptr<Stream>> &into)
{
    // A stream still named in the queue (or being filled) waits: the queue
    // lets go of retired streams as it reaches them.
    if (!graveyardChanged)
        return;
    graveyardChanged = false;
    for (size_t i = 0; i < graveyard.size();) {
        if (!graveyard[i]->inCare.load(std::memory_order_seq_cst)) {
            into.push_back(std::move(graveyard[i]));
            graveyard[i] = std::move(graveyard.back());
            graveyard.pop_back();
        } else {
            ++i;
        }
    }
}

bool DecoderPool::Shared::handOver(Stream &s, int64_t deadline)
{
    {
        // Under the lock: a retired stream may already lie in the graveyard,
        // which only spares the streams in care.
        std::lock_guard<std::mutex> lock(mutex);
        if (s.retired.load(std::memory_order_acquire) || s.inCare.exchange(true, std::memory_order_seq_cst))
            return false;
        push(&s, deadline);
    }
    refills.signal().post();
    return true;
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
    const int64_t exitFrom = nowNs();
    {
        std::lock_guard<std::mutex> lock(sh.mutex);
        sh.stopping.store(true);
    }
    sh.refills.signal().post(int(sh.settings.spareWorkers) + int(sh.wanted));
    sh.watchCv.notify_all();
    sh.watchdog.join();
    // A worker busy decoding notices within a chunk; one stuck in a read of
    // stalled storage may never come back, and is left behind with the state
    // it shares, which it frees when it does.
    std::vector<std::shared_ptr<Stream>> streams;
    std::list<Worker> finished;
    {
        std::unique_lock<std::mutex> lock(sh.mutex);
        while (sh.alive != 0) {
            // Sleepers may have begun to sleep after the post above.
            sh.refills.signal().post(int(sh.alive));
            if (sh.exitCv.wait_for(lock, std::chrono::milliseconds(20), [&] { return sh.alive == 0; }))
                break;
            if (nowNs() - exitFrom > int64_t(sh.settings.exitSeconds * 1e9))
                break;
        }
        for (auto it = sh.workers.begin(); it != sh.workers.end();) {
            if (it->done) {
                finished.splice(finished.end(), sh.workers, it++);
            } else {
                it->thread.detach();
                ++it;
            }
        }
        // Only streams no worker holds go with us; a worker left behind
        // still holds the one it reads, through the registry it shares.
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
    Stream &s = *stream;
    bool first;
    s.inCare.store(true, std::memory_order_seq_cst);
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        first = shared_->registry.empty();
        s.registryIndex = shared_->registry.size();
        shared_->registry.push_back(std::move(stream));
        // Opening comes nearly first: a start may be waiting for it. Only
        // rings with less than a chunk left go before it.
        shared_->push(&s, shared_->now() + kChunkFrames);
    }
    shared_->refills.signal().post();
    if (first)
        shared_->watchCv.notify_one();
}

void DecoderPool::drop(const std::vector<Stream *> &gone)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        auto &registry = shared_->registry;
        for (Stream *s : gone) {
            const size_t at = s->registryIndex;
            if (at >= registry.size() || registry[at].get() != s)
                continue;
            shared_->graveyard.push_back(std::move(registry[at]));
            if (at + 1 != registry.size()) {
                registry[at] = std::move(registry.back());
                registry[at]->registryIndex = at;
            }
            registry.pop_back();
        }
        shared_->graveyardChanged = true;
    }
    shared_->refills.signal().post();
}

void DecoderPool::playsIssued(const std::vector<Stream *> &streams)
{
    Shared &sh = *shared_;
    int handed = 0;
    {
        std::lock_guard<std::mutex> lock(sh.mutex);
        const int64_t now = sh.now();
        for (Stream *s : streams) {
            // Only a stream waiting at its file's end needs the play's news;
            // one in care sees it when its worker next looks.
            if (s->status.load(std::memory_order_acquire) != Parked)
                continue;
            if (s->inCare.exchange(true, std::memory_order_seq_cst))
                continue;
            sh.push(s, now);
            ++handed;
        }
    }
    sh.refills.signal().post(handed);
}

int DecoderPool::threads() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return int(shared_->alive);
}

RefillQueue &DecoderPool::refills() { return shared_->refills; }

void DecoderPool::waitFor(Stream &s, size_t frames, StreamStatus atLeast)
{
    checkRole(Role::Output);
    for (;;) {
        if (s.status.load(std::memory_order_acquire) >= atLeast || s.ring.readable() >= frames || s.over(nowNs()))
            return;
        // Nobody may have asked for it yet (a ring above its refill mark).
        if (shared_->refills.note(s, shared_->now()))
            shared_->refills.wakeForNotes();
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

// One turn on a stream the worker has in care: fill it, then let go of it.
// A new stream is filled to what a start needs and goes back in line, to be
// topped up behind the rings that run dry sooner; a playing one is filled up
// and the output asks again when it runs low.
void serve(DecoderPool::Shared &sh, Stream &s)
{
    const bool priming = !s.primed;
    s.primed = true;
    fill(sh, s, priming ? sh.settings.readyFrames : s.ring.capacity());
    const int status = s.status.load(std::memory_order_acquire);
    if (priming && status == Decoding && !sh.stopping.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(sh.mutex);
        if (!s.retired.load(std::memory_order_acquire)) {
            // As if it were playing from now on.
            sh.push(&s, sh.now() + int64_t(s.ring.readable()));
            return;
        }
    }
    s.inCare.store(false, std::memory_order_seq_cst);
    // A play issued while we parked it found it in care and left it to us:
    // look again now that it is let go of.
    if (status == Parked && s.playIssued.load(std::memory_order_seq_cst) && !s.retired.load(std::memory_order_acquire))
        sh.handOver(s, sh.now());
}

void workerLoop(std::shared_ptr<DecoderPool::Shared> sh, Worker *me)
{
    markWorkerThread();
    favourThisThread();
    setIoClock(&me->since);
    std::vector<std::shared_ptr<Stream>> buried;
    int64_t spareSince = 0;
    HeapTrim trim;
    WakeSignal &signal = sh->refills.signal();
    const auto idle = std::chrono::milliseconds(int64_t(std::min(sh->settings.idleSeconds, 1e6) * 1000));
    std::unique_lock<std::mutex> lock(sh->mutex);
    for (;;) {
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
        sh->takeNotes();
        Stream *s = sh->popUrgent(); // lets go of retired streams on its way
        sh->bury(buried);
        if (s || !buried.empty()) {
            // Ours while we serve it, even if the pool goes meanwhile and
            // leaves us behind in a read that never returns.
            std::shared_ptr<Stream> hold = s ? s->shared_from_this() : nullptr;
            lock.unlock();
            buried.clear(); // closes files: outside the lock
            if (hold) {
                const bool opening = !hold->primed;
                serve(*sh, *hold);
                sh->progressCv.notify_all();
                trim.served(opening);
            }
            hold.reset();
            lock.lock();
            continue;
        }
        // Nothing to do: sleep until someone hands work over. A spare also
        // wakes to see whether it is still needed.
        signal.beginSleep();
        const bool noted = !sh->refills.empty();
        const auto timeout = sh->alive > sh->wanted ? std::chrono::milliseconds(250) : idle;
        lock.unlock();
        if (!noted)
            signal.wait(timeout);
        signal.endSleep();
        lock.lock();
    }
    lock.unlock();
    buried.clear();
    setIoClock(nullptr);
    {
        std::lock_guard<std::mutex> guard(sh->mutex);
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

// Decodes into the ring until it holds upTo frames, is full, or the file's
// end needs a decision.
void fill(DecoderPool::Shared &sh, Stream &s, size_t upTo)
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
        const size_t held = s.ring.readable();
        if (held >= upTo)
            return;
        float *at = nullptr;
        const size_t room = std::min(s.ring.writeRegion(at), upTo - held);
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
