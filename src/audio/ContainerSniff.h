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

// Where the audio of a file of `size` bytes lies once the tags around it are
// left out: ID3v2 tags in front (a cover picture may make one of any size),
// an APEv2 tag at the end (with an ID3v1 tag after it, if any). Playing needs
// nothing from them, and a demuxer that meets a tag at the end reads all of
// it as junk, on every pass of a loop. end is -1 when nothing is left out
// there: the file may still grow.
struct AudioSpan {
    int64_t begin = 0;
    int64_t end = -1;
};
AudioSpan audioSpan(const ReadAt &readAt, int64_t size);

} // namespace audio
