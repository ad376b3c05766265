#pragma once

// The media engine: any number of voices, each decoding one file, mixed into
// one stereo float stream. Control (this class, Engine.cpp), output
// (Mixer.cpp) and decoder workers (DecoderPool.cpp) each have a file of their
// own; Stream.h holds what they share. ARCHITECTURE.md, "Audio", has the map.

#include "audio/Stream.h"
#include "audio/ThreadRole.h"
#include "audio/VoiceStatus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class DecoderPool;
class Mixer;

struct EngineOptions {
    int sampleRate = 44100;
    // Decode-ahead per voice: 8192 frames are 0.19 s at 44.1 kHz and 64 KiB,
    // which keeps a voice with its decoder within 256 KiB.
    int ringFrames = 8192;
    // Decoder threads; 0 means one per core.
    int workers = 0;
    // Extra decoder threads that stand in for workers stuck on slow storage.
    int spareWorkers = 16;
    // Added to a play's time before it is mapped onto the output clock, so
    // that the start still lies ahead of the output when the command reaches
    // it. None by default: a group whose frame has gone out by then begins on
    // the next block the output renders, every member on the same frame, and
    // a press is heard up to 80 ms sooner. Starts that follow a wait are
    // placed from the frame the group before began on, not through this.
    double schedulingLatency = 0.0;
    // How long a start group waits for a member that has no audio yet before
    // the others go ahead without it, counted from the last member that came
    // ready: a large start on a busy machine waits for as long as its members
    // keep coming ready. One that was not ready joins later at its place on
    // the group's clock (real-time outputs only).
    double groupHoldSeconds = 2.0;
    // Opening a file, and each decoding step's reads from it, may take this
    // long; a file that takes longer is given up on (SilentReason::TooSlow).
    double openTimeout = 10.0;
    double readTimeout = 10.0;
    // For tests and benchmarks: runs on the reading thread before every read
    // from a media file, to stand in for slow or stalled storage.
    std::function<void(const std::string &path)> beforeRead;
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
    // Heard within one output block, over a ramp of a few milliseconds.
    void setGain(VoiceId voice, float gain);
    // A gain on the whole mix, after the limiter; ramped the same way.
    void setMasterGain(float gain);
    float masterGain() const;
    // Plays that begin from now on ramp up from silence over fadeIn
    // seconds (0: full level on the first frame). A voice stopped,
    // destroyed or given another file while it plays ramps down over
    // fadeOut seconds, or over the short ramp that keeps it from clicking.
    void setFades(double fadeInSeconds, double fadeOutSeconds);
    // Halts the voice and lets go of its file; the next start opens it again
    // and begins at the top. A voice opened and never started keeps its
    // decoded top.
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
    // Decoding ahead has reached the end of the voice's file (or given up on
    // it): the decoder waits there until a play tells whether it loops.
    bool decodedToEnd(VoiceId voice) const;
    // What the voice is doing, and why it is silent if it cannot play. Reads
    // only what the other threads publish; never waits for them.
    VoiceStatus status(VoiceId voice) const;
    // Decoder threads alive now, spares included.
    int decoderThreads() const;
    // Frees what the output thread has let go of (the decoder workers then
    // close the files). Control methods do this too.
    void collectGarbage();
    // Streams stopped or destroyed that the output has not handed back yet:
    // their files stay open until collectGarbage() after the hand-back.
    size_t releasing() const;
    EngineStats stats() const;
    int64_t framesRendered() const;
    // Maps a monotonic time onto the output frame counter; -1 when no
    // real-time output has run yet.
    int64_t frameForTime(double monotonicSeconds) const;
    static double now();

    // Set by the output that drives the engine (null: none), on the control
    // thread: called there when a command is sent while the output is idle.
    void setWake(std::function<void()> wake);

    // --- output thread ---
    // Nothing has sounded for a quarter of a second and nothing waits to: the
    // output may stop asking for audio until its wake is called. The engine's
    // clock runs on meanwhile.
    bool idle() const;
    // Real time: a voice without audio contributes silence and counts an underrun.
    void render(float *out, int frames);
    // Offline: waits for the decoders, so the result is the same on every run.
    void renderOffline(float *out, int frames);

private:
    struct VoiceRecord {
        bool alive = false;
        bool loop = false;
        float gain = 0.5f;
        bool stopped = false;
        std::string path;
        std::shared_ptr<Stream> stream;
    };

    VoiceRecord &record(VoiceId voice);
    const VoiceRecord *findRecord(VoiceId voice) const;
    void send(const Command &command);
    void wakeOutput();
    void attachNewStream(VoiceRecord &rec);
    static bool failedForGood(const Stream &s);
    void retireStream(VoiceRecord &rec);
    int64_t framesOf(double seconds) const;
    void startGroup(const std::vector<VoiceId> &voices, int64_t frame);

    EngineOptions options_;

    // Control thread.
    std::vector<VoiceRecord> voices_;
    std::vector<VoiceId> freeVoices_;
    size_t releasing_ = 0;
    ControlThread control_;
    int fadeInFrames_ = 0;
    int64_t fadeOutFrames_ = 0;
    std::function<void()> wake_;

    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<DecoderPool> pool_;
    std::atomic<std::thread::id> renderer_{}; // debug builds: who renders now
};

} // namespace audio
