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

namespace audio {

namespace {
// A file whose packets keep failing to decode is treated as ended rather than
// read to its last byte one error at a time.
constexpr int kMaxConsecutiveErrors = 200;

// Rates beyond any real recording (DXD is 352.8 kHz; telephone audio goes
// down to 8 kHz) only come from damaged or forged headers: a resampler for a
// rate of megahertz takes seconds to set up, one from 1 Hz makes gigabytes.
constexpr int kMinInputRate = 1000;
constexpr int kMaxInputRate = 768000;
// More resampler output than this from one decoded frame means a forged frame size.
constexpr int kMaxStagedFrames = 1 << 22;
constexpr int kMaxInputChannels = 64;
} // namespace

Decoder::Decoder(int outputRate, const IoPolicy &io) : outputRate_(outputRate), cost_(outputRate), file_(io) {}

Decoder::~Decoder() { close(); }

void Decoder::close()
{
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    file_.close();
    format_ = nullptr;
    streamIndex_ = -1;
    inputRate_ = 0;
    inputFormat_ = inputOrder_ = -1;
    inputMask_ = 0;
    inputChannels_ = 0;
    converter_ = nullptr;
    framePos_ = frameFrames_ = 0;
    staged_.clear();
    staged_.shrink_to_fit();
    stagedPos_ = 0;
}

void Decoder::fail(SilentReason reason)
{
    if (failure_ == SilentReason::None)
        failure_ = reason;
    close();
}

bool Decoder::open(const std::string &path, const IoWatch &watch)
{
    close();
    path_ = path;
    watch_ = watch;
    failure_ = file_.open(path, watch);
    if (failure_ != SilentReason::None) {
        close();
        return false;
    }
    format_ = file_.format();
    // Probing reads only what it must: the whole file is decoded later anyway.
    // Zero would mean FFmpeg's default of five seconds, which for an MP3
    // holds some 20 KiB of packets a voice until they are played; one
    // microsecond stops it as soon as the stream's format is known.
    format_->max_analyze_duration = 1;
    if (avformat_find_stream_info(format_, nullptr) < 0) {
        fail(file_.ioFailure() != SilentReason::None ? file_.ioFailure() : SilentReason::NotAudio);
        return false;
    }
    const AVCodec *codec = nullptr;
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex_ < 0) {
        fail(SilentReason::NotAudio);
        return false;
    }
    const AVCodecParameters *par = format_->streams[streamIndex_]->codecpar;
    if (!codec || (par->sample_rate != 0 && (par->sample_rate < kMinInputRate || par->sample_rate > kMaxInputRate)) ||
        par->ch_layout.nb_channels > kMaxInputChannels) {
        fail(SilentReason::CannotDecode);
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (int(i) != streamIndex_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    }
    bounds_ = passBounds(format_, streamIndex_);
    skipLeft_ = bounds_.skipAtStart;
    firstPacketSeen_ = false;
    codecParams_ = CodecParams::of(format_->streams[streamIndex_]);
    codec_ = openStreamCodec(format_->streams[streamIndex_]);
    if (!codec_) {
        fail(SilentReason::CannotDecode);
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) {
        fail(SilentReason::CannotDecode);
        return false;
    }
    demuxEnded_ = decoderDrained_ = resamplerFlushed_ = false;
    cost_.reset();
    return true;
}

bool Decoder::inputChanged(const AVFrame *frame) const
{
    const AVChannelLayout &l = frame->ch_layout;
    const uint64_t mask = l.order == AV_CHANNEL_ORDER_CUSTOM ? 0 : l.u.mask;
    return frame->sample_rate != inputRate_ || frame->format != inputFormat_ || int(l.order) != inputOrder_ ||
           l.nb_channels != inputChannels_ || mask != inputMask_;
}

bool Decoder::setUpResampler()
{
    swr_free(&swr_);
    inputRate_ = frame_->sample_rate;
    inputFormat_ = frame_->format;
    inputOrder_ = int(frame_->ch_layout.order);
    inputMask_ = frame_->ch_layout.order == AV_CHANNEL_ORDER_CUSTOM ? 0 : frame_->ch_layout.u.mask;
    inputChannels_ = frame_->ch_layout.nb_channels;
    if (inputRate_ < kMinInputRate || inputRate_ > kMaxInputRate || inputChannels_ > kMaxInputChannels)
        return false;
    AVChannelLayout in{};
    if (frame_->ch_layout.nb_channels > 0 && frame_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&in, &frame_->ch_layout);
    else
        av_channel_layout_default(&in, std::max(1, frame_->ch_layout.nb_channels));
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

// Runs the resampler over the frame (null: flush it), adding its output to
// what is staged. Mono comes out of the resampler as one channel and is
// spread to both sides in place, from the end backwards.
void Decoder::convert(const AVFrame *frame)
{
    const int room = swr_get_out_samples(swr_, frame ? frame->nb_samples : 0);
    if (room <= 0)
        return;
    if (room > kMaxStagedFrames) {
        failure_ = SilentReason::CannotDecode;
        decoderDrained_ = true;
        return;
    }
    const size_t base = staged_.size();
    staged_.resize(base + size_t(room) * 2);
    uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(staged_.data() + base)};
    const int got = swr_convert(swr_, outPlanes, room,
                                frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
    const size_t frames = size_t(std::max(got, 0));
    if (mono_) {
        float *out = staged_.data() + base;
        for (size_t i = frames; i-- > 0;)
            out[2 * i] = out[2 * i + 1] = out[i];
    }
    staged_.resize(base + frames * 2);
}

void Decoder::flushResampler()
{
    if (swr_ && !resamplerFlushed_)
        convert(nullptr);
    resamplerFlushed_ = true;
}

// Makes the next decoded frame's audio ready to hand out: as the frame itself
// with its converter, or as resampler output in staged_. False at the end.
bool Decoder::decodeMore()
{
    if (!codec_)
        return false;
    int errors = 0;
    while (!decoderDrained_) {
        int ret = avcodec_receive_frame(codec_, frame_);
        if (ret == 0) {
            file_.gotAudio();
            if (!trimToPass(frame_, bounds_, skipLeft_, format_, streamIndex_)) {
                av_frame_unref(frame_);
                continue;
            }
            // Mono or stereo at the output rate needs no resampler (which
            // would cost about 150 KiB per voice): one conversion for the
            // whole frame, chosen here.
            const FrameConverter direct =
                frame_->sample_rate == outputRate_ ? frameConverter(frame_->format, frame_->ch_layout.nb_channels, streaming_)
                                                 : nullptr;
            if (direct) {
                flushResampler(); // what an earlier resampler still held comes first
                swr_free(&swr_);
                inputRate_ = 0;
                converter_ = direct;
                framePos_ = 0;
                frameFrames_ = frame_->nb_samples;
                return true;
            }
            // Any change of rate, layout or sample format mid-file (joined
            // files, broadcasts) needs a resampler made for the new input.
            if (swr_ && inputChanged(frame_))
                flushResampler();
            if (!swr_ || inputChanged(frame_)) {
                if (!setUpResampler()) {
                    // Retrying on every frame would cost as much each time
                    // and never work: the stream ends here.
                    av_frame_unref(frame_);
                    failure_ = SilentReason::CannotDecode;
                    decoderDrained_ = true;
                    resamplerFlushed_ = true;
                    return !staged_.empty(); // what the old resampler still held
                }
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
            // End of file, or a read error (file truncated or gone): both end
            // the audio; storage that failed or stalled also ends the stream.
            demuxEnded_ = true;
            if (file_.ioFailure() != SilentReason::None)
                failure_ = file_.ioFailure();
            continue;
        }
        if (packet_->stream_index == streamIndex_ && !codecFitsStream()) {
            av_packet_unref(packet_);
            failure_ = SilentReason::CannotDecode;
            demuxEnded_ = decoderDrained_ = true;
            break;
        }
        if (packet_->stream_index == streamIndex_) {
            if (!firstPacketSeen_ && packet_->pts != AV_NOPTS_VALUE) {
                firstPacketPts_ = packet_->pts;
                firstPacketSeen_ = true;
            }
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
        flushResampler();
        return !staged_.empty();
    }
    return false;
}

// A new link of a chained stream brings parameters of its own: its packets
// go to a decoder made for them. What the old decoder still holds is left
// behind (Opus and Vorbis hold nothing between packets). False when none
// can be made: the stream ends there rather than play the link as noise.
bool Decoder::codecFitsStream()
{
    const AVStream *stream = format_->streams[streamIndex_];
    if (CodecParams::of(stream) == codecParams_)
        return true;
    codecParams_ = CodecParams::of(stream);
    avcodec_free_context(&codec_);
    if (codecParams_.channels > kMaxInputChannels)
        return false;
    codec_ = openStreamCodec(stream);
    return codec_ != nullptr;
}

int Decoder::read(float *out, int maxFrames)
{
    file_.startStep(file_.readSeconds());
    struct Charge {
        LoopCost &cost;
        const int &done;
        LoopCost::Mark since;
        ~Charge() { cost.charge(done, since); }
    };
    int done = 0;
    const Charge charge{cost_, done, cost_.begin()};
    while (done < maxFrames) {
        float *to = out + size_t(done) * 2;
        const int room = maxFrames - done;
        if (stagedPos_ < stagedFrames()) {
            const int n = int(std::min<size_t>(stagedFrames() - stagedPos_, size_t(room)));
            std::memcpy(to, staged_.data() + stagedPos_ * 2, size_t(n) * 2 * sizeof(float));
            stagedPos_ += size_t(n);
            done += n;
            continue;
        }
        if (framePos_ < frameFrames_) {
            const int n = std::min(frameFrames_ - framePos_, room);
            converter_(frame_->extended_data, framePos_, n, to);
            framePos_ += n;
            done += n;
            continue;
        }
        staged_.clear();
        stagedPos_ = 0;
        framePos_ = frameFrames_ = 0;
        if (frame_)
            av_frame_unref(frame_);
        if (!decodeMore())
            break;
    }
    return done;
}

bool Decoder::rewind()
{
    if (!format_ || !codec_ || failure_ != SilentReason::None)
        return false;
    // Damaged files can give a few samples for every pass through megabytes
    // of junk: looping such a file keeps a decoder busy for ever, and its
    // voice would still have nothing ready in time.
    if (cost_.tooHigh()) {
        fail(SilentReason::CannotDecode);
        return false;
    }
    file_.startStep(file_.readSeconds());
    // A pass costs its seek (or its reopening) as well as its decoding: for
    // a short file that is most of it.
    const LoopCost::Mark since = cost_.begin();
    bool ok = false;
    if (bounds_.seekToFirstPacket) {
        const AVStream *stream = format_->streams[streamIndex_];
        const int64_t start = firstPacketSeen_ ? firstPacketPts_
                              : stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        ok = avformat_seek_file(format_, streamIndex_, INT64_MIN, start, start, 0) >= 0 ||
             av_seek_frame(format_, streamIndex_, start, AVSEEK_FLAG_BACKWARD) >= 0;
    }
    if (!ok) {
        // Read again from the start, as the first pass was; what the passes
        // cost so far still counts.
        const std::string path = path_;
        const LoopCost kept = cost_;
        const bool reopened = open(path, watch_);
        cost_ = kept;
        cost_.charge(0, since);
        return reopened;
    }
    avcodec_flush_buffers(codec_);
    skipLeft_ = bounds_.skipAtStart;
    swr_free(&swr_);
    inputRate_ = 0;
    staged_.clear();
    stagedPos_ = 0;
    framePos_ = frameFrames_ = 0;
    if (frame_)
        av_frame_unref(frame_);
    demuxEnded_ = decoderDrained_ = resamplerFlushed_ = false;
    cost_.charge(0, since);
    return true;
}

int64_t Decoder::expectedFrames() const
{
    if (!format_ || streamIndex_ < 0)
        return 0;
    const AVStream *stream = format_->streams[streamIndex_];
    if (stream->duration > 0 && stream->time_base.den > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, outputRate_});
    if (format_->duration > 0)
        return av_rescale(format_->duration, outputRate_, AV_TIME_BASE);
    return 0;
}

} // namespace audio
