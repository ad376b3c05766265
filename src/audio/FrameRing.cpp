#include "audio/FrameRing.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CHORUS_SSE2 1
#endif

namespace audio {

namespace {
size_t roundUpPow2(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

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
    count = std::min<size_t>(count, capacity_ - (w - r));
    if (count == 0)
        return 0;
    allocate();
    const size_t at = w & mask_;
    const size_t first = std::min(count, capacity_ - at);
    std::memcpy(&data_[at * 2], frames, first * 2 * sizeof(float));
    std::memcpy(&data_[0], frames + first * 2, (count - first) * 2 * sizeof(float));
    write_.store(w + count, std::memory_order_release);
    return count;
}

namespace {
inline void prefetchLine(const float *p)
{
#if defined(_MSC_VER) && defined(CHORUS_SSE2)
    _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
#elif defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 0, 3);
#else
    (void)p;
#endif
}

// How far ahead of the samples it adds a mix asks for more: eight cache
// lines. Past the end of the ring's storage the request comes to nothing.
inline void prefetchAhead(const float *p)
{
    prefetchLine(reinterpret_cast<const float *>(reinterpret_cast<uintptr_t>(p) + 8 * 64));
}

// Eight samples a step: the compiler, left to itself at -O2, goes two at a time.
void addScaled(float *__restrict out, const float *__restrict src, size_t n, float gain)
{
    size_t i = 0;
#if CHORUS_SSE2
    const __m128 g = _mm_set1_ps(gain);
    for (; i + 8 <= n; i += 8) {
        if ((i & 15) == 0)
            prefetchAhead(src + i);
        const __m128 a = _mm_mul_ps(g, _mm_loadu_ps(src + i));
        const __m128 b = _mm_mul_ps(g, _mm_loadu_ps(src + i + 4));
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), a));
        _mm_storeu_ps(out + i + 4, _mm_add_ps(_mm_loadu_ps(out + i + 4), b));
    }
#endif
    for (; i < n; ++i)
        out[i] += gain * src[i];
}

inline void prefetchRange(const float *from, size_t floats)
{
    for (size_t i = 0; i < floats; i += 16)
        prefetchLine(from + i);
}
} // namespace

template <class Use>
size_t FrameRing::consume(size_t count, Use use)
{
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t w = write_.load(std::memory_order_acquire);
    count = std::min<size_t>(count, w - r);
    if (count == 0)
        return 0;
    const size_t at = r & mask_;
    use(at, std::min(count, capacity_ - at), count);
    read_.store(r + count, std::memory_order_release);
    return count;
}

size_t FrameRing::mixInto(float *out, size_t count, float gain)
{
    return consume(count, [&](size_t at, size_t first, size_t all) {
        addScaled(out, &data_[at * 2], first * 2, gain);
        addScaled(out + first * 2, &data_[0], (all - first) * 2, gain);
    });
}

size_t FrameRing::mixRamped(float *out, size_t count, float endGain, float step, size_t toEnd)
{
    // A ramp lasts a few milliseconds: a plain loop is plenty.
    return consume(count, [&](size_t at, size_t, size_t all) {
        for (size_t i = 0; i < all; ++i) {
            const float g = endGain - step * float(toEnd - 1 - i);
            out[2 * i] += g * data_[at * 2];
            out[2 * i + 1] += g * data_[at * 2 + 1];
            at = (at + 1) & mask_;
        }
    });
}

size_t FrameRing::skip(size_t count)
{
    return consume(count, [](size_t, size_t, size_t) {});
}

void FrameRing::prefetch(size_t count) const
{
    // readable() first: the storage is published with the first frames.
    count = std::min(count, readable());
    if (count == 0)
        return;
    const size_t at = read_.load(std::memory_order_relaxed) & mask_;
    const size_t first = std::min(count, capacity_ - at);
    prefetchRange(&data_[at * 2], first * 2);
    prefetchRange(&data_[0], (count - first) * 2);
}

size_t FrameRing::read(float *out, size_t count)
{
    return consume(count, [&](size_t at, size_t first, size_t all) {
        std::memcpy(out, &data_[at * 2], first * 2 * sizeof(float));
        std::memcpy(out + first * 2, &data_[0], (all - first) * 2 * sizeof(float));
    });
}

} // namespace audio
