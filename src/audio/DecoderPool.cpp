#include "audio/DecoderPool.h"

#include "audio/DecoderPoolShared.h"
#include "audio/ThreadRole.h"

#include <algorithm>
#include <system_error>

namespace audio {

namespace {
void watchdogLoop(std::shared_ptr<DecoderPool::Shared> sh);
} // namespace

size_t DecoderPool::Shared::stuck(int64_t now) const
{
    const int64_t stall = int64_t(settings.stallSeconds * 1e9);
    size_t n = 0;
    for (const Worker &w : workers) {
        const int64_t since = w.since.load(std::memory_order_relaxed);
        const int64_t opening = w.openingSince.load(std::memory_order_relaxed);
        if (!w.done && ((since != 0 && now - since > stall) || (opening != 0 && now - opening > kOpenStallNs)))
            ++n;
    }
    return n;
}

bool DecoderPool::Shared::spawn(const std::shared_ptr<Shared> &self)
{
    Worker &w = workers.emplace_back();
    ++alive;
    try {
        w.thread = std::thread(workerLoop, self, &w);
    } catch (const std::system_error &) {
        // No memory for its stack: the workers there are go on without it.
        --alive;
        workers.pop_back();
        return false;
    }
    return true;
}

void DecoderPool::Shared::takeNotes()
{
    RefillNote n;
    while (refills.take(n))
        push(n.stream, n.deadline);
}

void DecoderPool::Shared::dropFinished(Queue &queue)
{
    // Lets go of what was retired or ended while waiting in line.
    while (!queue.empty()) {
        Stream *s = queue.top().stream;
        if (!s->retired.load(std::memory_order_acquire) && s->status.load(std::memory_order_acquire) < Ended)
            return;
        queue.pop();
        s->inCare.store(false, std::memory_order_seq_cst);
        graveyardChanged = true;
    }
}

Stream *DecoderPool::Shared::popUrgent()
{
    dropFinished(urgent);
    dropFinished(openings);
    // While some worker is held up opening a file, the voices that play
    // come first, and the held-up openings do not count against the rest.
    size_t heldUp = 0;
    const int64_t nowNs = steadyNs();
    for (const Worker &w : workers) {
        const int64_t since = w.openingSince.load(std::memory_order_relaxed);
        if (!w.done && since != 0 && nowNs - since > kOpenStallNs)
            ++heldUp;
    }
    // With a long line, a ring is topped up only once it has drained to half
    // its size: fewer, larger fills, each paying once for bringing its
    // decoder back into the caches. A short line is served at once, all of
    // it in one wake-up.
    nextDue = INT64_MAX;
    bool urgentDue = !urgent.empty();
    if (urgentDue && settings.clock && urgent.size() > kShortLine) {
        const int64_t due = urgent.top().deadline - int64_t(dueWithin(urgent.top().stream->ring));
        if (due > now()) {
            urgentDue = false;
            nextDue = due;
        }
    }
    const bool open = openingNow - std::min(heldUp, openingNow) < wanted && !openings.empty() &&
                      (!urgentDue || (heldUp == 0 && urgent.top() > openings.top()));
    if (!open && !urgentDue)
        return nullptr;
    Queue &queue = open ? openings : urgent;
    Stream *s = queue.top().stream;
    queue.pop();
    if (open)
        ++openingNow;
    return s;
}

Stream *DecoderPool::Shared::popRefill()
{
    dropFinished(urgent);
    if (urgent.empty())
        return nullptr;
    Stream *s = urgent.top().stream;
    urgent.pop();
    return s;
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
    for (int i = 0; i < workers; ++i) {
        if (!shared_->spawn(shared_) && i == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    shared_->watchdog = std::thread(watchdogLoop, shared_);
}

DecoderPool::~DecoderPool()
{
    Shared &sh = *shared_;
    const int64_t exitFrom = steadyNs();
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
            if (steadyNs() - exitFrom > int64_t(sh.settings.exitSeconds * 1e9))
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
        shared_->registered.store(shared_->registry.size(), std::memory_order_relaxed);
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
        shared_->registered.store(registry.size(), std::memory_order_relaxed);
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
        if (s.status.load(std::memory_order_acquire) >= atLeast || s.ring.readable() >= frames || s.over(steadyNs()))
            return;
        // Nobody may have asked for it yet (a ring above its refill mark).
        const bool noted = shared_->refills.note(s, shared_->now());
        // Rather than sleep while a worker decodes, and wake it and be woken
        // by it for every few thousand frames, decode a ring in line here:
        // the most urgent one, which is most often the one waited for.
        if (helpWithRefill(*shared_))
            continue;
        if (noted)
            shared_->refills.wakeForNotes();
        std::unique_lock<std::mutex> lock(shared_->progressMutex);
        shared_->awaited.store(&s, std::memory_order_relaxed);
        shared_->progressCv.wait_for(lock, std::chrono::milliseconds(1));
        shared_->awaited.store(nullptr, std::memory_order_relaxed);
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
        if (sh->registry.empty()) {
            sh->watchCv.wait(lock);
        } else if (sh->asleep >= sh->alive) {
            // Every worker waits for work: the first to wake calls us.
            sh->watchdogParked = true;
            sh->watchCv.wait(lock, [&] { return !sh->watchdogParked || sh->stopping.load(); });
            sh->watchdogParked = false;
        } else {
            sh->watchCv.wait_for(lock, stall);
        }
        if (sh->stopping.load())
            break;
        std::list<Worker> finished;
        for (auto it = sh->workers.begin(); it != sh->workers.end();) {
            if (it->done)
                finished.splice(finished.end(), sh->workers, it++);
            else
                ++it;
        }
        const size_t working = sh->alive - sh->stuck(steadyNs());
        for (size_t n = working; n < sh->wanted && sh->alive < cap; ++n) {
            if (!sh->spawn(sh))
                break;
        }
        if (!finished.empty()) {
            lock.unlock();
            for (Worker &w : finished)
                w.thread.join();
            lock.lock();
        }
    }
}

} // namespace

} // namespace audio
