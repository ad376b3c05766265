#pragma once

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
FrameConverter frameConverter(int sampleFormat, int channels);

} // namespace audio
