#include "audio/FrameConvert.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CHORUS_SSE2 1
#endif

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace audio {

namespace {

// One sample as float in [-1, 1): integer formats scale by a power of two,
// so every value comes out exactly as a float can hold it.
inline float toFloat(uint8_t v) { return float(int(v) - 128) * (1.0f / 128.0f); }
inline float toFloat(int16_t v) { return float(v) * (1.0f / 32768.0f); }
inline float toFloat(int32_t v) { return float(v) * (1.0f / 2147483648.0f); }
inline float toFloat(float v) { return v; }
inline float toFloat(double v) { return float(v); }

#ifdef CHORUS_SSE2
template <bool Streaming>
inline void put4(float *to, __m128 v)
{
    if constexpr (Streaming)
        _mm_stream_ps(to, v);
    else
        _mm_storeu_ps(to, v);
}

// Stereo float frames four at a time: one(k) writes frame k alone, four(k)
// frames k to k + 3 with put4. A streaming store needs 16-byte alignment, so
// a frame goes first alone when out is off it. Returns the first frame not
// written.
template <bool Streaming, typename One, typename Four>
int fourAtATime(const float *out, int count, One one, Four four)
{
    int i = 0;
    if (Streaming && count > 0 && (reinterpret_cast<uintptr_t>(out) & 15) != 0)
        one(i++);
    for (; i + 4 <= count; i += 4)
        four(i);
    if constexpr (Streaming)
        _mm_sfence(); // visible before the ring publishes them
    return i;
}
#endif

template <typename T, bool Planar, int Channels, bool Streaming>
void convert(const uint8_t *const *planes, int from, int count, float *__restrict out)
{
    if constexpr (Channels == 1) {
        const T *__restrict in = reinterpret_cast<const T *>(planes[0]) + from;
        for (int i = 0; i < count; ++i) {
            const float v = toFloat(in[i]);
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    } else if constexpr (Planar) {
        const T *__restrict l = reinterpret_cast<const T *>(planes[0]) + from;
        const T *__restrict r = reinterpret_cast<const T *>(planes[1]) + from;
        int i = 0;
#ifdef CHORUS_SSE2
        // Most compressed formats decode to planar float: interleave four
        // frames at a time.
        if constexpr (std::is_same_v<T, float>) {
            i = fourAtATime<Streaming>(
                out, count,
                [&](int k) {
                    out[2 * k] = l[k];
                    out[2 * k + 1] = r[k];
                },
                [&](int k) {
                    const __m128 a = _mm_loadu_ps(l + k);
                    const __m128 b = _mm_loadu_ps(r + k);
                    put4<Streaming>(out + 2 * k, _mm_unpacklo_ps(a, b));
                    put4<Streaming>(out + 2 * k + 4, _mm_unpackhi_ps(a, b));
                });
        }
#endif
        for (; i < count; ++i) {
            out[2 * i] = toFloat(l[i]);
            out[2 * i + 1] = toFloat(r[i]);
        }
    } else {
        const T *__restrict in = reinterpret_cast<const T *>(planes[0]) + 2 * from;
        int i = 0;
#ifdef CHORUS_SSE2
        // Interleaved float (float WAV, a few decoders): a plain copy. MP3's
        // decoder could give it too, but writes it 4 % slower than planar.
        if constexpr (std::is_same_v<T, float>) {
            i = 2 * fourAtATime<Streaming>(
                        out, count,
                        [&](int k) {
                            out[2 * k] = in[2 * k];
                            out[2 * k + 1] = in[2 * k + 1];
                        },
                        [&](int k) {
                            put4<Streaming>(out + 2 * k, _mm_loadu_ps(in + 2 * k));
                            put4<Streaming>(out + 2 * k + 4, _mm_loadu_ps(in + 2 * k + 4));
                        });
        }
#endif
        for (; i < 2 * count; ++i)
            out[i] = toFloat(in[i]);
    }
}

template <typename T, bool Planar>
FrameConverter pick(int channels, bool streaming)
{
    // Only float stereo has streaming stores; the others take what they get.
    if (streaming && std::is_same_v<T, float> && channels == 2)
        return &convert<T, Planar, 2, true>;
    return channels == 1 ? &convert<T, Planar, 1, false> : &convert<T, Planar, 2, false>;
}

} // namespace

FrameConverter frameConverter(int sampleFormat, int channels, bool streaming)
{
    if (channels != 1 && channels != 2)
        return nullptr;
    switch (AVSampleFormat(sampleFormat)) {
    case AV_SAMPLE_FMT_U8:
        return pick<uint8_t, false>(channels, streaming);
    case AV_SAMPLE_FMT_U8P:
        return pick<uint8_t, true>(channels, streaming);
    case AV_SAMPLE_FMT_S16:
        return pick<int16_t, false>(channels, streaming);
    case AV_SAMPLE_FMT_S16P:
        return pick<int16_t, true>(channels, streaming);
    case AV_SAMPLE_FMT_S32:
        return pick<int32_t, false>(channels, streaming);
    case AV_SAMPLE_FMT_S32P:
        return pick<int32_t, true>(channels, streaming);
    case AV_SAMPLE_FMT_FLT:
        return pick<float, false>(channels, streaming);
    case AV_SAMPLE_FMT_FLTP:
        return pick<float, true>(channels, streaming);
    case AV_SAMPLE_FMT_DBL:
        return pick<double, false>(channels, streaming);
    case AV_SAMPLE_FMT_DBLP:
        return pick<double, true>(channels, streaming);
    default:
        return nullptr;
    }
}

bool allFinite(const float *samples, size_t count)
{
    // A sample is not finite when its exponent bits are all ones; adding one
    // to the exponent then carries into the sign bit, which no finite sample
    // reaches. Integer operations only, so the compiler can vectorise it.
    uint32_t carries = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        carries |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return (carries & 0x80000000u) == 0;
}

} // namespace audio
