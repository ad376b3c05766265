#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace audio {

// Our playback stream as we ask a PulseAudio server for it. With the loop
// locked, never from the stream's own callbacks.
struct PulseStreamCalls {
    pa_stream_notify_cb_t state;
    pa_stream_request_cb_t write;
    pa_stream_notify_cb_t moved;
    void *self;
};

// A new stereo float stream in `stream`, connecting to `sink` ("" for the
// server's default) at the volume given; false when it could not be asked
// for (`stream` may be set all the same).
bool connectPlayback(pa_stream *&stream, pa_context *context, int rate, int blockFrames, const pa_cvolume &volume,
                     const std::string &sink, const PulseStreamCalls &calls);
// Lets the stream go, callbacks first, and sets it to null.
void disconnectPlayback(pa_stream *&stream);

} // namespace audio
