/*
 * Decides once per stream how each loop pass is bounded and reopened (passBounds), then trims
 * every decoded frame to that pass (trimToPass). The caller holds skipLeft, which trimToPass
 * counts down across successive frames until the start's priming is gone; endPts cuts each frame
 * against the stream's time base. Trimming only moves the frame's data pointers and sample count.
 */
#include "audio/PassBounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace audio {

namespace {
// What AAC encoders put before the audio; an ADTS stream cannot say so.
constexpr int64_t kAacPriming = 1024;

bool demuxerIs(const AVFormatContext *format, const char *name)
{
    const char *names = format->iformat ? format->iformat->name : nullptr;
    if (!names)
        return false;
    const size_t n = std::strlen(name);
    // The demuxer's name can be a comma-separated list such as "mov,mp4,m4a": only a whole entry
    // counts, so a match inside a longer entry is stepped past and the search goes on.
    for (const char *p = names; (p = std::strstr(p, name)); p += n) {
        if ((p == names || p[-1] == ',') && (p[n] == '\0' || p[n] == ','))
            return true;
    }
    return false;
}
} // namespace

PassBounds passBounds(const AVFormatContext *format, int streamIndex)
{
    PassBounds b;
    const AVStream *st = format->streams[streamIndex];
    const AVCodecParameters *par = st->codecpar;
    const AVCodecDescriptor *codec = avcodec_descriptor_get(par->codec_id);
    b.seekToFirstPacket = demuxerIs(format, "mp3") ||
                          (codec && (codec->props & AV_CODEC_PROP_LOSSLESS) && par->initial_padding == 0);
    if (par->codec_id == AV_CODEC_ID_AAC && demuxerIs(format, "aac"))
        b.skipAtStart = kAacPriming;
    // An edit list gives the stream's duration from its first sample.
    if (demuxerIs(format, "mov") && st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        b.endPts = (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration;
    return b;
}

bool trimToPass(AVFrame *frame, const PassBounds &bounds, int64_t &skipLeft, const AVFormatContext *format,
                int streamIndex)
{
    int from = 0, to = frame->nb_samples;
    if (skipLeft > 0) {
        // E.g. skipLeft 1024 and a 512-sample frame: from 512, skipLeft 512, and the frame is
        // dropped below; the next 2048-sample frame then starts at 512.
        from = int(std::min<int64_t>(skipLeft, to));
        skipLeft -= from;
    }
    if (bounds.endPts != INT64_MAX && frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        const AVRational tb = format->streams[streamIndex]->time_base;
        // Samples left before the end, at the frame's rate; a frame wholly past the end clamps to
        // 0 and is dropped.
        const int64_t left = av_rescale_q(bounds.endPts - frame->pts, tb, AVRational{1, frame->sample_rate});
        to = int(std::clamp<int64_t>(left, 0, to));
    }
    if (to <= from)
        return false;
    if (from == 0 && to == frame->nb_samples)
        return true;
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    if (av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
        for (int c = 0; c < channels; ++c)
            frame->extended_data[c] += size_t(from) * size_t(bytes);
    } else {
        // Interleaved: one buffer holding all channels, so the skip is scaled by the channel
        // count.
        frame->extended_data[0] += size_t(from) * size_t(bytes) * size_t(channels);
    }
    frame->nb_samples = to - from;
    return true;
}

} // namespace audio
