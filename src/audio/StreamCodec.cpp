#include "audio/StreamCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace audio {

CodecParams CodecParams::of(const AVStream *stream)
{
    const AVCodecParameters *par = stream->codecpar;
    return {int(par->codec_id), par->ch_layout.nb_channels, par->sample_rate, par->extradata, par->extradata_size};
}

AVCodecContext *openStreamCodec(const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext *context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    // One core per voice would oversubscribe: the workers already run one per core.
    context->thread_count = 1;
    // Lets FFmpeg keep frame timestamps right where it trims (PassBounds).
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

} // namespace audio
