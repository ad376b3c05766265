#include "audio/Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace audio {

namespace {
// A file whose packets keep failing to decode is treated as ended rather than
// read to its last byte one error at a time.
constexpr int kMaxConsecutiveErrors = 200;
} // namespace

Decoder::Decoder(int outputRate) : outputRate_(outputRate) {}

Decoder::~Decoder() { close(); }

void Decoder::close()
{
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    streamIndex_ = -1;
    pending_.clear();
    pending_.shrink_to_fit();
    pendingPos_ = 0;
}

bool Decoder::open(const std::string &path)
{
    close();
    path_ = path;
    if (path.empty())
        return false;
    // Only plain files: a named pipe or a device would block or never end,
    // and a worker stuck in it would starve every other voice.
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), error))
        return false;
    if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) {
        format_ = nullptr;
        return false;
    }
    // Probing decodes only what it must: the whole file is decoded later anyway.
    format_->max_analyze_duration = 0;
    if (avformat_find_stream_info(format_, nullptr) < 0) {
        close();
        return false;
    }
    const AVCodec *codec = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex_ < 0 || !codec) {
        close();
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (int(i) != streamIndex_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    }
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, format_->streams[streamIndex_]->codecpar) < 0) {
        close();
        return false;
    }
    // One core per voice would oversubscribe: the workers already run one per core.
    codec_->thread_count = 1;
    if (avcodec_open2(codec_, codec, nullptr) < 0) {
        close();
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        close();
        return false;
    }
    demuxEnded_ = decoderDrained_ = resamplerFlushed_ = false;
    return true;
}

bool Decoder::setUpResampler()
{
    swr_free(&swr_);
    AVChannelLayout in{};
    if (frame_->ch_layout.nb_channels > 0 && frame_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&in, &frame_->ch_layout);
    else
        av_channel_layout_default(&in, std::max(1, frame_->ch_layout.nb_channels));
    inputChannels_ = in.nb_channels;
    // Mono goes to both sides at full level, as players do, instead of the
    // -3 dB that a centre-to-stereo downmix would give.
    mono_ = in.nb_channels == 1;
    AVChannelLayout out{};
    if (mono_)
        av_channel_layout_from_mask(&out, AV_CH_LAYOUT_MONO);
    else
        av_channel_layout_from_mask(&out, AV_CH_LAYOUT_STEREO);
    const int ret = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, outputRate_, &in,
                                        AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (ret < 0 || swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
    }
    return true;
}

void Decoder::convert(const AVFrame *frame)
{
    const int room = swr_get_out_samples(swr_, frame ? frame->nb_samples : 0);
    if (room <= 0)
        return;
    const size_t base = pending_.size();
    const int outChannels = mono_ ? 1 : 2;
    std::vector<float> &target = mono_ ? monoScratch_ : pending_;
    const size_t targetBase = mono_ ? 0 : base;
    target.resize(targetBase + size_t(room) * outChannels);
    uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(target.data() + targetBase)};
    const int got = swr_convert(swr_, outPlanes, room,
                                frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
    const int frames = std::max(got, 0);
    if (mono_) {
        pending_.resize(base + size_t(frames) * 2);
        for (int i = 0; i < frames; ++i)
            pending_[base + 2 * i] = pending_[base + 2 * i + 1] = monoScratch_[i];
    } else {
        pending_.resize(base + size_t(frames) * 2);
    }
}

namespace {
float sampleAt(const AVFrame *f, AVSampleFormat fmt, int channel, int index, int channels)
{
    const bool planar = av_sample_fmt_is_planar(fmt);
    const uint8_t *base = planar ? f->extended_data[channel] : f->extended_data[0];
    const int at = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
        return (float(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16:
        return float(reinterpret_cast<const int16_t *>(base)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return float(double(reinterpret_cast<const int32_t *>(base)[at]) / 2147483648.0);
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float *>(base)[at];
    case AV_SAMPLE_FMT_DBL:
        return float(reinterpret_cast<const double *>(base)[at]);
    default:
        return 0.0f;
    }
}

bool directlyConvertible(const AVFrame *f, int outputRate)
{
    const int channels = f->ch_layout.nb_channels;
    switch (av_get_packed_sample_fmt(AVSampleFormat(f->format))) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        break;
    default:
        return false;
    }
    return f->sample_rate == outputRate && (channels == 1 || channels == 2);
}
} // namespace

// Mono or stereo at the output rate needs no resampler; a resampler costs
// about 150 KiB per voice, more than the rest of the voice's decoder.
void Decoder::convertDirectly(const AVFrame *frame)
{
    const AVSampleFormat fmt = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const size_t base = pending_.size();
    pending_.resize(base + size_t(frame->nb_samples) * 2);
    float *out = pending_.data() + base;
    for (int i = 0; i < frame->nb_samples; ++i) {
        const float l = sampleAt(frame, fmt, 0, i, channels);
        out[2 * i] = l;
        out[2 * i + 1] = channels == 2 ? sampleAt(frame, fmt, 1, i, channels) : l;
    }
}

void Decoder::flushResampler()
{
    if (swr_ && !resamplerFlushed_)
        convert(nullptr);
    resamplerFlushed_ = true;
}

// Appends the next decoded frame's audio to pending_; false at the end.
bool Decoder::decodeMore()
{
    if (!codec_)
        return false;
    int errors = 0;
    while (!decoderDrained_) {
        int ret = avcodec_receive_frame(codec_, frame_);
        if (ret == 0) {
            if (directlyConvertible(frame_, outputRate_)) {
                flushResampler();
                swr_free(&swr_);
                inputChannels_ = 0;
                convertDirectly(frame_);
                av_frame_unref(frame_);
                return true;
            }
            const bool formatChanged = swr_ && (frame_->sample_rate <= 0 || frame_->ch_layout.nb_channels != inputChannels_);
            if (formatChanged)
                flushResampler();
            if ((!swr_ || formatChanged) && !setUpResampler()) {
                av_frame_unref(frame_);
                if (++errors > kMaxConsecutiveErrors)
                    break;
                continue;
            }
            resamplerFlushed_ = false;
            convert(frame_);
            av_frame_unref(frame_);
            return true;
        }
        if (ret == AVERROR_EOF) {
            decoderDrained_ = true;
            break;
        }
        if (ret != AVERROR(EAGAIN)) {
            // A broken stream state: treat like the end of the data.
            decoderDrained_ = true;
            break;
        }
        if (demuxEnded_) {
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        ret = av_read_frame(format_, packet_);
        if (ret < 0) {
            // End of file, or a read error (file truncated or gone): both end the audio.
            demuxEnded_ = true;
            continue;
        }
        if (packet_->stream_index == streamIndex_) {
            ret = avcodec_send_packet(codec_, packet_);
            if (ret < 0 && ret != AVERROR(EAGAIN)) {
                if (++errors > kMaxConsecutiveErrors) {
                    av_packet_unref(packet_);
                    demuxEnded_ = true;
                    continue;
                }
            } else {
                errors = 0;
            }
        }
        av_packet_unref(packet_);
    }
    if (!resamplerFlushed_) {
        const size_t before = pending_.size();
        flushResampler();
        return pending_.size() > before;
    }
    return false;
}

int Decoder::read(float *out, int maxFrames)
{
    int done = 0;
    while (done < maxFrames) {
        if (pendingPos_ * 1 >= pending_.size()) {
            pending_.clear();
            pendingPos_ = 0;
            if (!decodeMore())
                break;
            continue;
        }
        const size_t available = (pending_.size() - pendingPos_) / 2;
        const size_t n = std::min<size_t>(available, size_t(maxFrames - done));
        std::memcpy(out + size_t(done) * 2, pending_.data() + pendingPos_, n * 2 * sizeof(float));
        pendingPos_ += n * 2;
        done += int(n);
    }
    return done;
}

bool Decoder::rewind()
{
    if (!format_ || !codec_)
        return false;
    AVStream *stream = format_->streams[streamIndex_];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    bool ok = avformat_seek_file(format_, streamIndex_, INT64_MIN, start, start, 0) >= 0;
    if (!ok)
        ok = av_seek_frame(format_, streamIndex_, start, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!ok) {
        // Streams that cannot seek are read again from the start.
        const std::string path = path_;
        return open(path);
    }
    avcodec_flush_buffers(codec_);
    swr_free(&swr_);
    inputChannels_ = 0;
    pending_.clear();
    pendingPos_ = 0;
    demuxEnded_ = decoderDrained_ = resamplerFlushed_ = false;
    return true;
}

} // namespace audio
