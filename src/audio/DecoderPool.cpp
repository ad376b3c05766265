#include "audio/DecoderPool.h"

#include "audio/Decoder.h"
#include "audio/ThreadRole.h"

#include <algorithm>
#include <chrono>

namespace audio {

DecoderPool::DecoderPool(int outputRate, size_t ringFrames, int workers)
    : outputRate_(outputRate), ringFrames_(ringFrames)
{
    if (workers <= 0)
        workers = int(std::max(1u, std::thread::hardware_concurrency()));
    workerCount_ = size_t(workers);
    workers_.reserve(workerCount_);
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this, i] { workerLoop(i); });
}

DecoderPool::~DecoderPool()
{
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        stopping_ = true;
    }
    workCv_.notify_all();
    for (auto &t : workers_)
        t.join();
    registry_.clear();
}

void DecoderPool::add(std::shared_ptr<Stream> stream)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        registry_.push_back(std::move(stream));
        ++registryVersion_;
    }
    workCv_.notify_one();
}

void DecoderPool::drop(const std::vector<Stream *> &gone)
{
    std::vector<std::shared_ptr<Stream>> dropped; // freed outside the lock
    std::lock_guard<std::mutex> lock(registryMutex_);
    for (size_t i = 0; i < registry_.size();) {
        if (std::binary_search(gone.begin(), gone.end(), registry_[i].get())) {
            dropped.push_back(std::move(registry_[i]));
            registry_[i] = std::move(registry_.back());
            registry_.pop_back();
        } else {
            ++i;
        }
    }
    ++registryVersion_;
}

void DecoderPool::wake() { workCv_.notify_one(); }

void DecoderPool::waitFor(const Stream &s, size_t frames, StreamStatus atLeast)
{
    checkRole(Role::Output);
    for (;;) {
        if (s.status.load(std::memory_order_acquire) >= atLeast || s.ring.readable() >= frames)
            return;
        workCv_.notify_all();
        std::unique_lock<std::mutex> lock(progressMutex_);
        progressCv_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void DecoderPool::workerLoop(int index)
{
    markWorkerThread();
    std::vector<std::shared_ptr<Stream>> snapshot;
    uint64_t seenVersion = ~uint64_t(0);
    const size_t refillBelow = ringFrames_ * 3 / 4;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(registryMutex_);
            if (stopping_)
                return;
            if (seenVersion != registryVersion_) {
                snapshot = registry_;
                seenVersion = registryVersion_;
            }
        }
        bool worked = false;
        bool draining = false; // some stream is being played out of its ring
        const size_t count = snapshot.size();
        // Workers begin at different places so they rarely contend for a stream.
        const size_t first = count ? (count * size_t(index)) / workerCount_ : 0;
        for (size_t k = 0; k < count; ++k) {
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
            fill(s);
            s.busy.clear(std::memory_order_release);
            worked = true;
        }
        if (worked) {
            progressCv_.notify_all();
            continue;
        }
        std::unique_lock<std::mutex> lock(registryMutex_);
        if (stopping_)
            return;
        // A ring holds far more than a poll interval of sound, so a few
        // milliseconds between looks is plenty while streams play. With
        // nothing to refill, sleep until a new stream or a play wakes us:
        // an idle program should not keep a core busy.
        workCv_.wait_for(lock, draining ? std::chrono::milliseconds(4) : std::chrono::milliseconds(250));
    }
}

void DecoderPool::fill(Stream &s)
{
    checkRole(Role::Worker);
    // Another worker may have finished this stream between our look at its
    // status and our claim on it.
    if (s.status.load(std::memory_order_acquire) >= Ended)
        return;
    if (s.status.load(std::memory_order_relaxed) == Opening) {
        s.decoder = std::make_unique<Decoder>(outputRate_);
        if (!s.decoder->open(s.path)) {
            s.decoder.reset();
            s.status.store(Failed, std::memory_order_release);
            return;
        }
        s.status.store(Decoding, std::memory_order_release);
    }
    bool atEnd = s.status.load(std::memory_order_relaxed) == Parked;
    while (!s.retired.load(std::memory_order_acquire)) {
        if (atEnd) {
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

} // namespace audio
