/*
 * A single-producer, single-consumer ring of interleaved stereo float frames. Read and write
 * positions are 64-bit frame counters that only grow; their difference is the fill, and masking
 * with capacity minus one gives the slot. The producer publishes frames with a release store of
 * the write counter, and the consumer frees room with a release store of the read counter. Storage
 * is made only when the first write calls allocate().
 */
#include "audio/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace audio {

namespace {
// Smallest power of two not below n: 100 gives 128, 128 stays 128.
size_t roundUpPow2(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

// At least 64 frames, rounded up so masking works: 1000 gives a capacity of 1024 and a mask of
// 1023.
FrameRing::FrameRing(size_t capacityFrames)
    : capacity_(roundUpPow2(std::max<size_t>(capacityFrames, 64))),
      mask_(capacity_ - 1)
{
}

void FrameRing::makeStorage()
{
    // Published to the consumer by the release of the first commit: it
    // never looks at the storage while the ring is empty.
    data_.reset(new float[capacity_ * 2]);
}

size_t FrameRing::write(const float *frames, size_t count)
{
    const uint64_t w = write_.load(std::memory_order_relaxed);
    const uint64_t r = read_.load(std::memory_order_acquire);
    // w - r frames are held: with capacity 1024, w 1500 and r 1000, 500 are held and at most 524
    // fit.
    count = std::min<size_t>(count, capacity_ - (w - r));
    if (count == 0)
        return 0;
    allocate();
    const size_t at = w & mask_;
    // Copies in two pieces when the run passes the end: at 1000 with count 100, 24 frames go at
    // the end and 76 at the start.
    const size_t first = std::min(count, capacity_ - at);
    std::memcpy(&data_[at * 2], frames, first * 2 * sizeof(float));
    std::memcpy(&data_[0], frames + first * 2, (count - first) * 2 * sizeof(float));
    write_.store(w + count, std::memory_order_release);
    return count;
}

namespace {
void addScaled(float *__restrict out, const float *__restrict src, size_t n, float gain)
{
    // Accumulates rather than overwrites, so several rings can be mixed into one buffer; n counts
    // floats, two per frame.
    for (size_t i = 0; i < n; ++i)
        out[i] += gain * src[i];
}
} // namespace

size_t FrameRing::mixInto(float *out, size_t count, float gain)
{
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = write_.load(std::memory_order_acquire);
    count = std::min<size_t>(count, w - r);
    if (count == 0)
        return 0;
    const size_t at = r & mask_;
    const size_t first = std::min(count, capacity_ - at);
    addScaled(out, &data_[at * 2], first * 2, gain);
    addScaled(out + first * 2, &data_[0], (count - first) * 2, gain);
    // The read counter advances only after the samples have been used, so the producer cannot
    // overwrite them first.
    read_.store(r + count, std::memory_order_release);
    return count;
}

size_t FrameRing::read(float *out, size_t count)
{
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = write_.load(std::memory_order_acquire);
    count = std::min<size_t>(count, w - r);
    if (count == 0)
        return 0;
    const size_t at = r & mask_;
    const size_t first = std::min(count, capacity_ - at);
    std::memcpy(out, &data_[at * 2], first * 2 * sizeof(float));
    std::memcpy(out + first * 2, &data_[0], (count - first) * 2 * sizeof(float));
    read_.store(r + count, std::memory_order_release);
    return count;
}

} // namespace audio
