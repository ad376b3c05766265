#pragma once

#include "audio/Limiter.h"
#include "audio/RingBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

struct Stream;
struct StartGroup;

struct EngineOptions {
    int sampleRate = 44100;
    // Decode-ahead per voice: 8192 frames are 0.19 s at 44.1 kHz and 64 KiB,
    // which keeps a voice with its decoder within 256 KiB.
    int ringFrames = 8192;
    // Decoder threads; 0 means one per core.
    int workers = 0;
    // Added to a play's time before it is mapped onto the output clock, so the
    // start still lies ahead of the output when the command reaches it.
    double schedulingLatency = 0.080;
    // How long a start group waits for a member that has no audio yet before
    // the others go ahead without it (real-time outputs only).
    double groupHoldSeconds = 2.0;
};

struct EngineStats {
    uint64_t underruns = 0;      // a playing voice had no audio when the output needed it
    uint64_t framesRendered = 0;
    uint64_t voicesStarted = 0;
};

using VoiceId = int;

// Mixes any number of voices into one stereo float stream at one rate.
//
// Threads: one control thread (the GUI thread) calls the control methods;
// decoder workers fill each voice's ring; exactly one output thread at a time
// calls render() or renderOffline(). render() never blocks, locks, allocates,
// frees or touches files: control reaches it through a lock-free command
// queue, and whatever it retires travels back the same way to be freed here.
class Engine {
public:
    explicit Engine(const EngineOptions &options = {});
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    int sampleRate() const { return options_.sampleRate; }
    const EngineOptions &options() const { return options_; }

    // --- control thread ---
    VoiceId createVoice();
    void destroyVoice(VoiceId voice);
    // Opens the file and decodes ahead; nothing is heard until a start. An
    // empty path leaves the voice without a file. A file that cannot be
    // played gives a silent voice.
    void open(VoiceId voice, const std::string &path);
    void setLoop(VoiceId voice, bool loop);
    void setGain(VoiceId voice, float gain);
    // Halts the voice; it keeps its file and the next start begins at the top.
    void stop(VoiceId voice);
    // Starts the voices together on one output frame: the frame that the
    // output clock maps issuedAt (monotonic seconds, steady_clock) plus the
    // scheduling latency onto, or later if some voice has no audio buffered
    // yet. Without a running real-time output they start as soon as they can.
    void start(const std::vector<VoiceId> &voices, double issuedAt);
    // The same with an explicit output frame (-1: as soon as ready).
    void startAtFrame(const std::vector<VoiceId> &voices, int64_t frame);
    // The output frame on which the voice's current play began, or -1.
    int64_t startedAt(VoiceId voice) const;
    // Started and not yet at the end of a play-once file.
    bool isPlaying(VoiceId voice) const;
    // Frees what the output thread has let go of. Control methods do this too.
    void collectGarbage();
    EngineStats stats() const;
    int64_t framesRendered() const { return rendered_.load(std::memory_order_acquire); }
    // Maps a monotonic time onto the output frame counter; -1 when no
    // real-time output has run yet.
    int64_t frameForTime(double monotonicSeconds) const;
    static double now();

    // --- output thread ---
    // Real time: a voice without audio contributes silence and counts an underrun.
    void render(float *out, int frames);
    // Offline: waits for the decoders, so the result is the same on every run.
    void renderOffline(float *out, int frames);

private:
    struct Command {
        enum Kind { Add, Remove, Start } kind;
        Stream *stream;
        StartGroup *group;
    };
    struct Retired {
        Stream *stream;
        StartGroup *group;
    };
    struct VoiceRecord {
        bool alive = false;
        bool loop = false;
        float gain = 0.5f;
        std::string path;
        std::shared_ptr<Stream> stream;
    };

    VoiceRecord &record(VoiceId voice);
    const VoiceRecord *findRecord(VoiceId voice) const;
    void send(const Command &command);
    void attachNewStream(VoiceRecord &rec);
    void retireStream(VoiceRecord &rec);
    void startGroup(const std::vector<VoiceId> &voices, int64_t frame);

    void renderChunk(float *out, int frames, bool offline);
    void processCommands();
    void startGroups(int64_t blockStart, int frames, bool offline);
    bool memberReady(const Stream *s) const;
    void waitForDecoders(Stream *s, size_t frames);
    void waitUntilReady(Stream *s);
    void beginPlay(Stream *s, int64_t frame);
    void noteClock(double time, int64_t frame);

    void workerLoop(int index);
    void fill(Stream &s);

    EngineOptions options_;
    size_t readyFrames_;

    // Control thread.
    std::vector<VoiceRecord> voices_;
    std::vector<VoiceId> freeVoices_;

    // Shared with the workers.
    std::mutex registryMutex_;
    std::vector<std::shared_ptr<Stream>> registry_;
    uint64_t registryVersion_ = 0;
    std::condition_variable workCv_;
    bool stopping_ = false;
    size_t workerCount_ = 1;
    std::vector<std::thread> workers_;
    std::mutex progressMutex_;
    std::condition_variable progressCv_;

    // Between control and output.
    SpscQueue<Command> commands_;
    SpscQueue<Retired> retired_;

    // Output thread only.
    Stream *active_ = nullptr;
    StartGroup *groups_ = nullptr;
    Limiter limiter_;
    std::atomic<int64_t> rendered_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> started_{0};

    // Output clock, published by the real-time output (seqlock).
    std::atomic<uint64_t> clockSeq_{0};
    std::atomic<double> clockFrame_{0};
    std::atomic<double> clockTime_{0};
    std::atomic<bool> clockValid_{false};
    double clockLead_ = 0; // output thread only
};

} // namespace audio
