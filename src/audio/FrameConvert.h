#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

// Turns `count` sample frames of a decoded frame, starting at frame `from`,
// into interleaved stereo float at out. planes are the frame's data pointers
// (one per channel when planar, one in all when packed). Mono goes to both
// sides unchanged.
using FrameConverter = void (*)(const uint8_t *const *planes, int from, int count, float *out);

// The converter for an FFmpeg sample format (AVSampleFormat) with 1 or 2
// channels, chosen once per decoded frame; null when there is none and a
// resampler has to do the work.
//
// streaming: the frames go past the caches, straight to memory, for output
// that will have left the caches anyway by the time it is read (many rings,
// each read a good while after it is written), where a normal store would
// first fetch every line it writes over. Visible to other threads once the
// converter returns.
FrameConverter frameConverter(int sampleFormat, int channels, bool streaming = false);

// False when any of the samples is NaN or infinite. A damaged or forged float
// stream can carry them, and one such sample in the mix would poison every
// voice through the limiter; this runs over every piece a decoder writes, so
// it costs a few instructions a sample and no branch per sample.
bool allFinite(const float *samples, size_t count);

} // namespace audio
