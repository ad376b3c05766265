#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVStream;

namespace audio {

// What a stream's decoder was set up for. Chained streams (Ogg files joined
// one after another, as radio recordings and some tools make them) change
// their parameters mid-file, channels included, and FFmpeg's Ogg demuxer
// only replaces the stream's parameters: the decoder made for the first
// link would decode a 5.1 link as mono, into noise.
struct CodecParams {
    int codecId = 0;
    int channels = 0;
    int rate = 0;
    const void *extradata = nullptr;
    int extradataSize = 0;

    static CodecParams of(const AVStream *stream);
    friend bool operator==(const CodecParams &, const CodecParams &) = default;
};

// A decoder for the stream's parameters as they are now, single-threaded;
// null when it cannot be set up.
AVCodecContext *openStreamCodec(const AVStream *stream);

} // namespace audio
