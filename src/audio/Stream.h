#pragma once

// The state one voice's play shares between the engine's threads. Every field
// says which thread writes it; the others only read it, through the atomics.
//
//   control  the thread that calls Engine's control methods (the GUI thread)
//   worker   a decoder worker, only while the stream is in its care (inCare)
//   output   the thread inside Engine::render() or renderOffline()
//
// The workers never look at every stream: a stream reaches them only when
// someone asks for it, by setting inCare and handing it over. Control does
// so at an open and at a play; the output when a playing ring runs low
// (RefillQueue); a worker when a new ring, filled to what a start needs,
// still wants topping up. inCare stays set while a worker fills the ring, so
// one stream has one worker at most and is queued at most once.

#include "audio/Decoder.h"
#include "audio/FrameRing.h"
#include "audio/LoopCache.h"
#include "audio/SpscQueue.h"
#include "audio/VoiceStatus.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

struct StartGroup;

// Mixing and decoding work in chunks this size, so a render of any length
// needs only fixed scratch space and a ring never has to hold more than one chunk.
constexpr int kChunkFrames = 1024;

// With a long line of rings waiting, the workers top one up only once it would
// run dry within this many frames (DecoderPool.cpp): each fill then pays once
// for bringing its decoder back into the caches, for twice the frames. Half
// is also the floor: what is left at a refill is the time to ride out a stall
// of the machine, and due points lower in the ring gave underruns where half
// gave none.
inline size_t dueWithin(const FrameRing &ring) { return ring.capacity() / 2; }

// How far decoding got. Parked: the file's end was reached while decoding
// ahead, before any play. Whether it loops is only known at the play (the loop
// mode is set right before it), so the decoder waits there with the file open.
enum StreamStatus : int { Opening = 0, Decoding = 1, Parked = 2, Ended = 3, Failed = 4 };

// One play of one file: created by control at an open (or at a replay, which
// reads the file afresh), decoded by the workers, mixed by the output.
// Control, the workers' registry (and a worker while it fills the ring) and
// the output's list each hold it. Once the output has handed it back,
// control lets go and a worker frees it (and closes its file), as soon as no
// worker's queue still names it. Its ring's storage is made by the worker
// that first fills it, never by control.
struct Stream : std::enable_shared_from_this<Stream> {
    Stream(std::string p, size_t ringFrames, bool loopFlag, float gainValue)
        : path(std::move(p)), ring(ringFrames), loop(loopFlag), gain(gainValue)
    {
    }

    const std::string path;
    FrameRing ring;                      // worker writes, output reads
    std::atomic<bool> loop;              // control
    std::atomic<float> gain;             // control: where the output ramps to
    // Control, at a fading removal left to the output: no more decoding.
    std::atomic<bool> retired{false};
    // Control, before its play is sent: ramp up from silence over this many
    // frames instead of starting at full gain.
    std::atomic<int> fadeInFrames{0};
    std::atomic<bool> playIssued{false}; // control: a play has been sent
    std::atomic<int> status{Opening};    // worker: how far decoding got
    std::atomic<SilentReason> silent{SilentReason::None}; // worker, before status
    std::atomic<int64_t> startedAt{-1};  // output: the frame its play began
    std::atomic<bool> finished{false};   // output: played to its end
    std::atomic<uint32_t> underruns{0};  // output
    std::atomic<int64_t> playedFrames{0}; // output: frames mixed since its play began
    // Worker: frames in one pass over the file; an estimate from the
    // container until the first pass ends, then exact. 0: not known.
    std::atomic<int64_t> lengthFrames{0};
    // Output: the last frame on which it ran dry while a read of its file was
    // under way, or -1.
    std::atomic<int64_t> starvedByReadAt{-1};
    // Worker: while a read of the file is under way, when it is due (steady
    // clock nanoseconds), else 0. A read past its deadline may never come
    // back; the others treat the stream as ended from then on.
    std::atomic<int64_t> readDue{0};

    // Set by whoever hands the stream to the workers, cleared by the worker
    // done with it.
    std::atomic<bool> inCare{false};

    // Worker only, while inCare.
    std::unique_ptr<Decoder> decoder;
    uint64_t framesThisPass = 0;
    uint64_t decodedFrames = 0; // on every pass
    LoopCache loopCache; // a short loop's pass, once it is held in memory
    bool primed = false; // the ring reached the start threshold once

    // Output only.
    Stream *prev = nullptr;
    Stream *next = nullptr;
    bool linked = false;
    bool playing = false;
    int64_t startFrame = 0;
    // Frames it owes the clock: it ran dry, or joined its group late, and
    // drops this many before it sounds again, so that it stays on the frame
    // its group began on.
    int64_t behind = 0;
    StartGroup *group = nullptr;
    size_t groupIndex = 0;
    // Below this many frames the output asks for a refill; raised once the
    // ring ran dry, so a starved voice is kept further ahead, until the
    // output frame keptAheadUntil has gone by without another underrun.
    size_t refillBelow = 0;
    int64_t keptAheadUntil = 0;
    // The gain the last frame went out at, and the ramp under way towards
    // rampTo: rampLeft frames more, rampStep a frame. leaving: removed by
    // control while it played; it ramps down to silence, then is handed back.
    float applied = 0.0f;
    float rampTo = 0.0f;
    float rampStep = 0.0f;
    int64_t rampLeft = 0;
    bool leaving = false;

    // The decoder pool's, under its lock: where its registry holds the stream.
    size_t registryIndex = 0;

    // Control only.
    bool committed = false; // a play was issued for this stream

    // Any thread: the stream will give nothing more.
    bool over(int64_t nowNs) const
    {
        if (status.load(std::memory_order_acquire) >= Ended)
            return true;
        const int64_t due = readDue.load(std::memory_order_acquire);
        return due != 0 && nowNs > due;
    }
};

// Voices started together. Control builds it and hands it over through the
// command queue; from then on it belongs to the output until the output
// hands it back to be freed.
struct StartGroup {
    int64_t target = -1;           // output frame; -1 as soon as every member is ready
    std::vector<Stream *> members; // sized by control; the output clears entries as they begin
    bool arrived = false;
    int64_t holdUntil = 0;
    size_t readyCount = 0; // members ready when last counted, while it holds
    bool released = false; // the hold ran out: ready members go without the rest
    int64_t began = -1;    // once released: the frame its first members began on
    StartGroup *next = nullptr;
};

// Control to output. A Remove of a stream that plays ramps it down over
// fadeFrames first (0: at once).
struct Command {
    enum Kind { Add, Remove, Start } kind;
    Stream *stream;
    StartGroup *group;
    int64_t fadeFrames = 0;
};

// Output back to control, to be freed off the output thread.
struct Retired {
    Stream *stream;
    StartGroup *group;
};

} // namespace audio
