#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVFrame;

namespace audio {

// Where each pass of a looped file begins and ends, beyond the trimming
// FFmpeg does itself, and how a decoder gets back to the first sample. A
// pass must be the file's own length every time, or voices started together
// drift apart at every seam.
struct PassBounds {
    // Decoded samples (at the file's rate) left out at the start of every
    // pass: an encoder's priming that only the codec knows of (AAC in ADTS,
    // which has no field for it).
    int64_t skipAtStart = 0;
    // The stream timestamp at which the audio ends, where the container says
    // so exactly and FFmpeg does not cut there itself (an MP4 edit list
    // leaves the encoder's padding after it). INT64_MAX: no such end.
    int64_t endPts = INT64_MAX;
    // A seek to the first packet gives the first pass again sample for
    // sample: lossless codecs without delay, and MP3, whose demuxer skips
    // the LAME tag's delay again at the first packet. Any other decoder is
    // opened afresh for every pass, as the first pass was: delays applied by
    // the demuxer or the decoder only once (Opus pre-skip, Matroska's codec
    // delay) apply again, and packet timestamps come out as they did.
    bool seekToFirstPacket = false;
};

PassBounds passBounds(const AVFormatContext *format, int streamIndex);

// Cuts a decoded frame of the stream down to the pass: skipLeft is what is
// still to be left out at the start (counted down). False when nothing of
// the frame is left.
bool trimToPass(AVFrame *frame, const PassBounds &bounds, int64_t &skipLeft, const AVFormatContext *format,
                int streamIndex);

} // namespace audio
