#pragma once

#include "audio/FrameConvert.h"
#include "audio/LoopCost.h"
#include "audio/MediaFile.h"
#include "audio/PassBounds.h"
#include "audio/StreamCodec.h"
#include "audio/VoiceStatus.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace audio {

// Reads one file with FFmpeg and hands out its audio as interleaved stereo
// float frames at the output rate. Encoder delay and padding that the
// container or codec declares (LAME/Xing for MP3, edit lists for MP4, Opus
// pre-skip and end trimming, AAC priming) are trimmed on every pass, so the
// frames are exactly the file's own samples (see PassBounds). Never throws: a file that
// cannot be read just ends, and failure() says why.
class Decoder {
public:
    // io must outlive the decoder; by default the engine's usual limits.
    explicit Decoder(int outputRate, const IoPolicy &io = IoPolicy::standard());
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // False when the file is missing, unreadable or has no audio stream.
    bool open(const std::string &path, const IoWatch &watch = {});
    // Writes up to maxFrames frames; returns how many. 0 means the end.
    int read(float *out, int maxFrames);
    // Goes back to the first sample; false when that is impossible.
    bool rewind();
    // Whether read() writes past the caches (see frameConverter), from the
    // next decoded frame on.
    void setStreamingStores(bool on) { streaming_ = on; }
    void close();

    bool isOpen() const { return format_ != nullptr; }
    // Frames at the output rate that the container says the file holds; 0
    // when it does not say. Only an estimate: the decoded count is the truth.
    int64_t expectedFrames() const;
    // Set once the file cannot go on (for good: a rewind does not clear it).
    SilentReason failure() const { return failure_; }

private:
    bool decodeMore();
    bool codecFitsStream();
    bool inputChanged(const AVFrame *frame) const;
    bool setUpResampler();
    void fail(SilentReason reason);
    void convert(const AVFrame *frame);
    void flushResampler();
    size_t stagedFrames() const { return staged_.size() / 2; }

    int outputRate_;
    // Ends a loop whose passes cost more time than they play.
    LoopCost cost_;
    std::string path_;
    IoWatch watch_;
    MediaFile file_;
    SilentReason failure_ = SilentReason::None;
    AVFormatContext *format_ = nullptr; // owned by file_
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    SwrContext *swr_ = nullptr;
    int streamIndex_ = -1;
    PassBounds bounds_;
    CodecParams codecParams_; // what codec_ was made for
    int64_t skipLeft_ = 0;        // of bounds_.skipAtStart, on this pass
    int64_t firstPacketPts_ = 0;  // where a seek goes back to
    bool firstPacketSeen_ = false;
    // What the resampler was set up for.
    int inputRate_ = 0;
    int inputFormat_ = -1;
    int inputOrder_ = -1;
    uint64_t inputMask_ = 0;
    int inputChannels_ = 0;
    bool mono_ = false;
    bool demuxEnded_ = false;
    bool decoderDrained_ = false;
    bool resamplerFlushed_ = false;
    // A decoded frame that needs no resampler is converted straight into
    // the caller's buffer (the voice's ring), a piece at a time: frame_ holds
    // it until it is all handed out.
    FrameConverter converter_ = nullptr;
    bool streaming_ = false;
    int framePos_ = 0;
    int frameFrames_ = 0;
    // What the resampler made, stereo, not yet handed out. Its room is kept
    // from frame to frame, so decoding allocates nothing once under way.
    std::vector<float> staged_;
    size_t stagedPos_ = 0; // frames
};

} // namespace audio
