#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// Single-producer single-consumer queue of interleaved stereo frames between a
// decoder worker and the output thread. Neither side ever waits: the producer
// writes what fits, the consumer reads what is there. The indices count frames
// since creation and never wrap in practice (2^64 frames).
//
// The storage comes later than the ring: a thousand voices are created on the
// control (GUI) thread in one go, and their storage is the producer's to make
// when it first writes (allocate()). Until then the ring is empty to both sides.
class FrameRing {
public:
    explicit FrameRing(size_t capacityFrames);

    size_t capacity() const { return capacity_; }

    // Producer side.
    // Makes the storage; before the first write, on the producer's thread.
    void allocate()
    {
        if (!data_)
            makeStorage();
    }
    bool allocated() const { return data_ != nullptr; }
    size_t writable() const
    {
        return capacity_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    size_t write(const float *frames, size_t count);
    // Where the next frames go, to be written in place: up to the returned
    // count (the free room before the ring wraps), then published with commit().
    size_t writeRegion(float *&at)
    {
        allocate();
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const size_t pos = size_t(w) & mask_;
        at = &data_[pos * 2];
        return std::min(writable(), capacity_ - pos);
    }
    void commit(size_t count) { write_.store(write_.load(std::memory_order_relaxed) + count, std::memory_order_release); }

    // Consumer side.
    size_t readable() const
    {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
    }
    // Adds gain * frames into out; returns the number of frames consumed.
    size_t mixInto(float *out, size_t count, float gain);
    // The same on a ramp whose last frame, toEnd frames from the first,
    // is at endGain, the gain moving by step a frame: exactly endGain there.
    size_t mixRamped(float *out, size_t count, float endGain, float step, size_t toEnd);
    // Lets frames go unheard (a muted voice keeps its place in the file).
    size_t skip(size_t count);
    // Asks the processor for the next count frames ahead of a mixInto: by
    // the time the output reads a thousand rings, what the workers wrote
    // has long left the caches.
    void prefetch(size_t count) const;
    // Copies frames out; returns the number of frames consumed.
    size_t read(float *out, size_t count);

private:
    void makeStorage();
    // Takes up to count frames from the reader's side: use(at, first, count)
    // sees where they start and how many lie before the storage wraps; the
    // frames are then given up to the producer.
    template <class Use>
    size_t consume(size_t count, Use use);

    size_t capacity_;
    size_t mask_;
    std::unique_ptr<float[]> data_;
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

} // namespace audio
