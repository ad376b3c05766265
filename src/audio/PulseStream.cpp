#include "audio/PulseStream.h"

namespace audio {

bool connectPlayback(pa_stream *&stream, pa_context *context, int rate, int blockFrames, const pa_cvolume &volume,
                     const std::string &sink, const PulseStreamCalls &calls)
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, uint32_t(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = pa_stream_new(context, "Playback", &format, &map);
    if (!stream)
        return false;
    pa_stream_set_state_callback(stream, calls.state, calls.self);
    pa_stream_set_write_callback(stream, calls.write, calls.self);
    pa_stream_set_moved_callback(stream, calls.moved, calls.self);
    // tlength is the whole latency the server aims for: two and a half
    // blocks in the stream's buffer, half a block in the sink's, and it
    // asks for a block whenever one has gone out, 43 times a second at
    // 44.1 kHz. Two blocks alone would leave the sink a near-zero buffer,
    // which the server refills in slivers: twice the requests here and
    // four times the server's work, for 13 ms less latency.
    const uint32_t block = uint32_t(blockFrames) * uint32_t(2 * sizeof(float));
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = 3 * block;
    attr.prebuf = uint32_t(-1);
    attr.minreq = block;
    attr.fragsize = uint32_t(-1);
    // Our own volume, not one the server kept from an earlier run: what the
    // program says and what the mixer shows must agree. Straight onto its
    // sink: a new stream after a rest is not moved there.
    return pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY,
                                      &volume, nullptr) >= 0;
}

void disconnectPlayback(pa_stream *&stream)
{
    if (!stream)
        return;
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

} // namespace audio
