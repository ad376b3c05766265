#pragma once

#include "audio/Limiter.h"
#include "audio/RefillQueue.h"
#include "audio/FrameRing.h"
#include "audio/SpscQueue.h"
#include "audio/Stream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace audio {

// What the offline renderer does where the real-time one would go on
// without audio: wait for the decoders. Called on the output thread, never
// from render().
class DecodeWait {
public:
    virtual ~DecodeWait() = default;
    // Until the stream's ring holds at least frames frames, its status has
    // reached atLeast, or it is over (Stream::over).
    virtual void waitFor(Stream &stream, size_t frames, StreamStatus atLeast) = 0;
};

// The output side of the engine: takes the control thread's commands, starts
// groups on their frame, mixes the playing streams, limits the master bus and
// keeps the output clock. Everything here runs on the output thread except
// the few methods marked for control; nothing here blocks, locks, allocates,
// frees or touches files.
class Mixer {
public:
    Mixer(int sampleRate, size_t readyFrames, double groupHoldSeconds);
    ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    // Before the first render: where a playing ring that runs low is reported.
    void setRefills(RefillQueue *refills) { refills_ = refills; }

    // --- control thread ---
    // False when the queue is full (the output has stalled for long).
    // After a post, an idle output must be woken to take it (idle()).
    bool post(const Command &command)
    {
        const bool posted = commands_.push(command);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return posted;
    }
    // Something the output let go of, to be freed by the caller.
    bool takeRetired(Retired &retired) { return retired_.pop(retired); }
    // Maps a monotonic time onto the output frame counter; -1 before any
    // real-time render.
    int64_t frameForTime(double monotonicSeconds) const;
    int64_t framesRendered() const { return rendered_.load(std::memory_order_acquire); }
    uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    uint64_t voicesStarted() const { return started_.load(std::memory_order_relaxed); }
    // Any thread: nothing has sounded for a while and nothing waits to: an
    // output may stop asking for audio (a sound server's stream corked, a
    // clock paused) until control posts a command. frameForTime() goes on
    // with the wall clock meanwhile, and the first render after it renders
    // on from there, so that starts placed in output frames keep their
    // distance across the pause.
    bool idle() const { return idle_.load(std::memory_order_seq_cst); }
    // The output frame now: the frames rendered, or while idle where the
    // output would be had it gone on.
    int64_t frameNow() const;
    // After the output has stopped for good: frees what is still in flight.
    void discardInFlight();
    // A gain on the whole mix after the limiter, ramped like a voice's.
    void setMasterGain(float gain) { master_.store(gain, std::memory_order_relaxed); }
    float masterGain() const { return master_.load(std::memory_order_relaxed); }
    // Frames over which a change of gain goes: short enough to be heard
    // within a block, long enough that no click is heard.
    int64_t rampFrames() const { return rampFrames_; }

    // --- output thread ---
    // Real time: a stream without audio contributes silence and counts an underrun.
    void render(float *out, int frames, double now);
    // Offline: the same mix, waiting for the decoders at the two places
    // where real time would go on without them.
    void renderOffline(float *out, int frames, DecodeWait &wait);

private:
    // Audio enough to begin a play, or nothing more will come.
    bool memberReady(const Stream &s, int64_t nowNs) const;
    void takeCommands();
    void startGroups(int64_t blockStart, int frames, int64_t nowNs);
    void beginPlay(Stream *s, int64_t frame);
    // Out of the list and handed back to control.
    void unlink(Stream *s);
    // Adds what the stream gives, at its gain or on its ramp.
    size_t mixVoice(Stream &s, float *out, size_t want);
    void applyMaster(float *out, int frames);
    // wakeWorkers: false offline, where the waits decode in line.
    void mix(float *out, int frames, int64_t nowNs, bool wakeWorkers);
    void askForRefill(Stream &s, int64_t blockEnd);
    void noteClock(double time, int64_t frame);
    // Output thread, after a block: idle once quiet for long enough and no
    // command slipped in meanwhile.
    void noteQuiet(int frames);
    void resumeAfterIdle(double now);

    const double rate_;
    const int64_t rampFrames_;
    const size_t readyFrames_;
    const int64_t holdFrames_;

    // Between control and output.
    SpscQueue<Command> commands_;
    SpscQueue<Retired> retired_;

    RefillQueue *refills_ = nullptr;

    // Output thread only.
    Stream *active_ = nullptr;
    StartGroup *groups_ = nullptr;
    Limiter limiter_;
    double clockLead_ = 0;
    // Counted over the last block: voices playing, and those kept further
    // ahead after running dry.
    size_t playingVoices_ = 0;
    size_t keptAheadVoices_ = 0;
    // The master gain the last frame went out at, and its ramp.
    float masterApplied_ = 1.0f;
    float masterTo_ = 1.0f;
    float masterStep_ = 0.0f;
    int64_t masterLeft_ = 0;

    // Frames rendered since something last played or waited to start.
    int64_t quietFrames_ = 0;

    std::atomic<float> master_{1.0f}; // control
    std::atomic<bool> idle_{false};   // output

    // Written by the output, read anywhere.
    std::atomic<int64_t> rendered_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> started_{0};

    // Output clock, published by the real-time render (seqlock).
    std::atomic<uint64_t> clockSeq_{0};
    std::atomic<double> clockFrame_{0};
    std::atomic<double> clockTime_{0};
    std::atomic<bool> clockValid_{false};
};

} // namespace audio
