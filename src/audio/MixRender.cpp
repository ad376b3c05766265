/*
 * Renders a job offline through an Engine, block by block, into a temporary file beside the
 * target, as float WAV or 24-bit FLAC through a Sink. It then finishes the file, syncs it to disk
 * and renames it over the target. Any failure or cancellation removes the temporary and leaves the
 * target alone. The small per-system wrappers cover the few file calls this needs. mediaSeconds()
 * opens a file through MediaFile and reports its duration, or -1.
 */
#include "audio/MixRender.h"

#include "audio/Engine.h"
#include "audio/MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace audio {

namespace {

// The few file calls the render makes, on each system.
#ifdef _WIN32
using Written = int;
// Appends the six-X template and creates a new file under the chosen name, failing if one exists;
// name is left holding that path.
int makeTemporary(std::string &name)
{
    name += "XXXXXX";
    if (_mktemp_s(name.data(), name.size() + 1) != 0)
        return -1;
    return _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
// Capped at 1 GiB per call because _write takes an unsigned count; WavSink loops over partial
// writes.
Written writeSome(int fd, const char *data, size_t size) { return _write(fd, data, unsigned(std::min<size_t>(size, 1u << 30))); }
int syncFile(int fd) { return _commit(fd); }
int closeFile(int fd) { return _close(fd); }
int openToSync(const std::string &path) { return _open(path.c_str(), _O_WRONLY | _O_BINARY); }
bool replaceFile(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
using Written = ssize_t;
// mkstemp creates the file readable by its owner only; here it is widened to 0644 and kept from
// child processes.
int makeTemporary(std::string &name)
{
    name += "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fchmod(fd, 0644);
    }
    return fd;
}
Written writeSome(int fd, const char *data, size_t size) { return ::write(fd, data, size); }
int syncFile(int fd) { return ::fsync(fd); }
int closeFile(int fd) { return ::close(fd); }
int openToSync(const std::string &path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
// Replaces any file already at to in one step.
bool replaceFile(const std::string &from, const std::string &to) { return ::rename(from.c_str(), to.c_str()) == 0; }
#endif

// The real-time output's block: the file holds what it would have played.
constexpr int kRenderBlock = 1024;
constexpr int kChannels = 2;

// Where the rendered frames go; each sink writes a temporary file.
class Sink {
public:
    virtual ~Sink() = default;
    // False on a write error; errno says which where the system gave one.
    virtual bool write(const float *frames, int count) = 0;
    virtual bool finish() = 0;
};

// Appends the low bytes of value, least significant first, as RIFF needs: 18 with bytes 4 gives 12
// 00 00 00 in hex.
void putLe(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

class WavSink : public Sink {
public:
    // The frame count is known in advance, so the whole header is written first. A failed header
    // write leaves ok_ false, and every later write then fails.
    WavSink(int fd, int rate, int64_t frames) : fd_(fd)
    {
        // renderToFile keeps frames within maxRenderFrames, so this fits in 32 bits.
        const uint32_t dataBytes = uint32_t(frames * kChannels * 4);
        std::string header = "RIFF";
        // The RIFF size counts everything after it: 4 for WAVE, 26 for the fmt chunk with its
        // header, 12 for fact, 8 for the data header, then the samples.
        putLe(header, 4 + 26 + 12 + 8 + dataBytes, 4);
        header += "WAVEfmt ";
        putLe(header, 18, 4);
        putLe(header, 3, 2); // IEEE float
        putLe(header, kChannels, 2);
        putLe(header, uint32_t(rate), 4);
        // Bytes per second, then bytes per frame (8), bits per sample, and an empty extension.
        putLe(header, uint32_t(rate * kChannels * 4), 4);
        putLe(header, kChannels * 4, 2);
        putLe(header, 32, 2);
        putLe(header, 0, 2);
        header += "fact";
        putLe(header, 4, 4);
        putLe(header, uint32_t(frames), 4);
        header += "data";
        putLe(header, dataBytes, 4);
        ok_ = writeAll(header.data(), header.size());
    }
    bool write(const float *frames, int count) override
    {
        static_assert(sizeof(float) == 4);
        return ok_ && writeAll(reinterpret_cast<const char *>(frames), size_t(count) * kChannels * 4);
    }
    bool finish() override { return ok_ && syncFile(fd_) == 0; }

private:
    // Retries after EINTR and goes on until every byte is out; a zero or failed write clears ok_
    // for good.
    bool writeAll(const char *data, size_t size)
    {
        while (size > 0) {
            const Written n = writeSome(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return ok_ = false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    int fd_;
    bool ok_ = true;
};

// FFmpeg's FLAC encoder and muxer, writing to the temporary file's path.
class FlacSink : public Sink {
public:
    // Each failed step returns with ok_ still false, so write() and finish() then fail at once;
    // the destructor frees whatever was made.
    FlacSink(const std::string &path, int rate)
    {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FLAC);
        if (!codec || avformat_alloc_output_context2(&format_, nullptr, "flac", nullptr) < 0)
            return;
        codec_ = avcodec_alloc_context3(codec);
        AVStream *stream = avformat_new_stream(format_, nullptr);
        if (!codec_ || !stream)
            return;
        codec_->sample_fmt = AV_SAMPLE_FMT_S32;
        codec_->bits_per_raw_sample = 24;
        codec_->sample_rate = rate;
        codec_->time_base = AVRational{1, rate};
        av_channel_layout_default(&codec_->ch_layout, kChannels);
        if (avcodec_open2(codec_, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, codec_) < 0)
            return;
        stream->time_base = codec_->time_base;
        // "file:" so that a name with a colon is not taken for a protocol.
        if (avio_open(&format_->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE) < 0 ||
            avformat_write_header(format_, nullptr) < 0)
            return;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_)
            return;
        frame_->format = AV_SAMPLE_FMT_S32;
        frame_->sample_rate = rate;
        // Audio goes to the encoder in its own frame size, or in render blocks when it reports
        // none.
        frame_->nb_samples = codec_->frame_size > 0 ? codec_->frame_size : kRenderBlock;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        ok_ = av_frame_get_buffer(frame_, 0) >= 0;
    }
    ~FlacSink() override
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_) {
            avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
    }
    bool write(const float *frames, int count) override
    {
        while (ok_ && count > 0) {
            // Fills the staged frame from where it stands and encodes it once full; with a frame
            // size of 4096, for instance, four render blocks make one frame.
            const int take = std::min(count, frame_->nb_samples - staged_);
            // The encoder may still hold the last frame's buffer, so a fresh fill first makes it
            // writable.
            if (staged_ == 0 && av_frame_make_writable(frame_) < 0)
                return ok_ = false;
            auto *into = reinterpret_cast<int32_t *>(frame_->data[0]) + staged_ * kChannels;
            for (int i = 0; i < take * kChannels; ++i)
                into[i] = toSample(frames[i]);
            frames += take * kChannels;
            count -= take;
            staged_ += take;
            if (staged_ == frame_->nb_samples)
                ok_ = send(frame_);
        }
        return ok_;
    }
    // Sends the partial last frame, then a null frame to drain the encoder, writes the trailer and
    // closes the file, checking FFmpeg's I/O error as well.
    bool finish() override
    {
        if (ok_ && staged_ > 0) {
            frame_->nb_samples = staged_;
            ok_ = send(frame_);
        }
        ok_ = ok_ && send(nullptr) && av_write_trailer(format_) >= 0;
        ok_ = ok_ && format_->pb->error == 0 && avio_closep(&format_->pb) >= 0;
        return ok_;
    }

    // 24 bits, as the encoder wants them: at the top of the 32.
    static int32_t toSample(float x)
    {
        const float clamped = std::clamp(x, -1.0f, 1.0f);
        // 1.0 gives 8388607 × 256 = 2147483392; 0.5 rounds to 4194304 before the shift.
        return int32_t(std::lrint(clamped * 8388607.0f)) * 256;
    }

private:
    bool send(AVFrame *frame)
    {
        // pts counts frames from the start, in the 1/rate time base.
        if (frame)
            frame->pts = written_, written_ += frame->nb_samples;
        if (avcodec_send_frame(codec_, frame) < 0)
            return false;
        staged_ = 0;
        for (;;) {
            // Drains every ready packet; EAGAIN means the encoder needs more input, and EOF
            // follows the null frame.
            const int got = avcodec_receive_packet(codec_, packet_);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            packet_->stream_index = 0;
            av_packet_rescale_ts(packet_, codec_->time_base, format_->streams[0]->time_base);
            if (av_interleaved_write_frame(format_, packet_) < 0)
                return false;
        }
    }

    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    int staged_ = 0;
    int64_t written_ = 0;
    bool ok_ = false;
};

// Reopens the file by name and fsyncs it, which also reaches data written through FFmpeg's own
// handle.
bool flushToDisk(const std::string &path)
{
    const int fd = openToSync(path);
    if (fd < 0)
        return false;
    const bool ok = syncFile(fd) == 0;
    closeFile(fd);
    return ok;
}

} // namespace

int64_t maxRenderFrames(RenderFormat format)
{
    // A WAV file's sizes are 32-bit; FLAC's sample count is 36-bit.
    return format == RenderFormat::Wav ? (int64_t(UINT32_MAX) - 64) / (kChannels * 4) : (int64_t(1) << 36) - 1;
}

RenderOutcome renderToFile(const RenderJob &job, RenderProgress &progress)
{
    if (job.frames > maxRenderFrames(job.format))
        return {RenderResult::TooLong, 0};
    // The temporary is named after the target plus a dot and six random characters, so the final
    // rename stays within one directory.
    std::string temporary = job.path + ".";
    const int fd = makeTemporary(temporary);
    if (fd < 0)
        return {RenderResult::CannotWrite, errno};
    // Every failure from here removes the temporary; the file at job.path is touched only by the
    // final rename.
    const auto failed = [&](RenderResult result, int error) {
        std::remove(temporary.c_str());
        return RenderOutcome{result, error};
    };
    // The WAV sink writes through fd; the FLAC sink opens the temporary again by path, and fd is
    // only held so that it can be closed.
    std::unique_ptr<Sink> sink;
    if (job.format == RenderFormat::Wav)
        sink = std::make_unique<WavSink>(fd, job.sampleRate, job.frames);
    else
        sink = std::make_unique<FlacSink>(temporary, job.sampleRate);

    {
        EngineOptions options;
        options.sampleRate = job.sampleRate;
        // The engine lives only inside this block, so it is gone before the sink is finished.
        Engine engine(options);
        engine.setFades(job.fadeInSeconds, job.fadeOutSeconds);
        std::map<int64_t, std::vector<VoiceId>> groups;
        std::vector<VoiceId> ids;
        for (const RenderVoice &voice : job.voices) {
            const VoiceId id = engine.createVoice();
            ids.push_back(id);
            engine.open(id, voice.path);
            engine.setLoop(id, voice.loop);
            engine.setGain(id, voice.gain);
            // Voices that start on the same frame go to one startAtFrame call; a negative start
            // counts as frame 0.
            groups[std::max<int64_t>(0, voice.startFrame)].push_back(id);
        }
        for (const auto &[frame, voices] : groups)
            engine.startAtFrame(voices, frame);

        std::vector<float> buffer(size_t(kRenderBlock) * kChannels);
        const int64_t fadeOut = std::llround(job.fadeOutSeconds * job.sampleRate);
        // A stop takes effect at the start of the next block: the one that
        // holds the fade's first frame, so that the fade is over by the end.
        const int64_t stopAt = fadeOut > 0 && fadeOut < job.frames ? job.frames - fadeOut : -1;
        int64_t done = 0;
        while (done < job.frames) {
            // Only the block that contains stopAt issues the stops.
            if (done <= stopAt && stopAt < done + kRenderBlock) {
                for (const VoiceId id : ids)
                    engine.stop(id);
            }
            // Checked once per block; on cancel, the temporary is closed and removed.
            if (progress.cancel.load(std::memory_order_relaxed)) {
                closeFile(fd);
                return failed(RenderResult::Cancelled, 0);
            }
            // The last block may be short: 48000 frames end with a block of 896.
            const int n = int(std::min<int64_t>(kRenderBlock, job.frames - done));
            engine.renderOffline(buffer.data(), n);
            if (!sink->write(buffer.data(), n)) {
                const int error = errno;
                closeFile(fd);
                return failed(RenderResult::CannotWrite, error);
            }
            done += n;
            progress.framesDone.store(done, std::memory_order_relaxed);
        }
    }
    const bool finished = sink->finish();
    // errno is taken before the sink is destroyed, since its cleanup may change it.
    const int error = errno;
    sink.reset();
    // finish() already syncs a WAV through fd; the reopen and fsync after closing cover both
    // formats before the rename.
    if (!finished || closeFile(fd) != 0 || !flushToDisk(temporary))
        return failed(RenderResult::CannotWrite, finished ? errno : error);
    if (!replaceFile(temporary, job.path))
        return failed(RenderResult::CannotWrite, errno);
    return {RenderResult::Done, 0};
}

double mediaSeconds(const std::string &path)
{
    // Uses the standard policy and an empty watch, so only the policy's deadlines and stop flag
    // can cut the open short.
    MediaFile file(IoPolicy::standard());
    if (file.open(path, {}) != SilentReason::None)
        return -1;
    AVFormatContext *format = file.format();
    // Limits stream analysis to the smallest nonzero duration. The container's duration is used
    // first, then the best audio stream's, and -1 means unknown.
    format->max_analyze_duration = 1;
    if (avformat_find_stream_info(format, nullptr) < 0)
        return -1;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (best < 0 || format->streams[best]->duration == AV_NOPTS_VALUE)
        return -1;
    const AVStream *stream = format->streams[best];
    // A stream's duration is in its time base: 441000 at 1/44100 is 10 seconds.
    return double(stream->duration) * av_q2d(stream->time_base);
}

} // namespace audio
