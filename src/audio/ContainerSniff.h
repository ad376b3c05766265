#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace audio {

// Reads up to `size` bytes at `offset`; returns how many (0 past the end or
// on failure).
using ReadAt = std::function<size_t(int64_t offset, uint8_t *into, size_t size)>;

// The FFmpeg demuxer for a file whose first bytes leave no doubt: an MPEG
// audio stream (after an ID3v2 tag, if any: three frames in a row that agree
// with each other), RIFF/WAVE, FLAC (also behind an ID3v2 tag) or Ogg. Null
// when unsure: FFmpeg's own probe, which tries every demuxer it has, then
// decides. Asking FFmpeg's probe costs more than the rest of opening an MP3.
const char *sniffDemuxer(const ReadAt &readAt);

} // namespace audio
