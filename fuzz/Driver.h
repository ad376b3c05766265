#pragma once

#include "Inputs.h"
#include "Rng.h"

#include "audio/Engine.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class Corpus;
class Watchdog;

enum class LoopMode { Off, On, Both };

struct Options {
    std::string corpus;
    uint64_t seed = 1;
    uint64_t count = 1000;
    LoopMode loop = LoopMode::Both;
    int batch = 4;
    double seconds = 2.0;
    int timeoutMs = 20000;
    std::string keep;
    std::string known;
    std::vector<std::string> kinds; // only inputs of these kinds
    int64_t batchIndex = -1;
    uint64_t firstBatch = 0;
    std::string progress;
    std::vector<std::string> replay;
    std::string work;
    double fdLimitRate = 0.03;
    double ioTimeout = 2.0; // the engine's deadline for an open and for a step's reads
    bool verbose = false;
};

// Kinds of input the engine cannot take yet (known-faults.txt): fnmatch
// patterns against an input's kind, or against "trait:<t>" for what FFmpeg
// sees in a made file (see traitsOf).
struct KnownFaults {
    std::vector<std::string> patterns;
    bool probes = false; // some pattern asks for traits

    bool load(const std::string &path, std::string &error);
    bool matches(const std::string &kind) const;
};

bool anyMatch(const std::vector<std::string> &patterns, const std::string &text);

struct Planned {
    uint64_t seed;
    std::string forced;
    // A known fault or a kind left out is drawn again, so that a run skips
    // only those inputs and the rest stay the same. Replays are never redrawn.
    bool redraw = false;
};

struct Batch {
    std::string name;          // "batch 12" or "replay 3: kind@seed"
    std::string replayCommand; // how to run this batch alone
    std::vector<Planned> inputs;
    Rng rng;                   // engine options and the control script
    bool scripted = true;      // random stops, reopens and the like while playing
    bool fdLimit = false;      // almost no free file descriptors
    bool defaultEngine = false;
    // Voices per input and loop mode. A replay opens its file in several at
    // once, so that workers meet in the same demuxer as they do in a batch.
    int copies = 1;
};

// Runs batches: makes the inputs, opens them in voices of a fresh engine,
// starts them, renders offline while poking at the voices, and lets go.
class Driver {
public:
    Driver(const Options &options, const Workshop &workshop, const KnownFaults &known, Watchdog &watchdog,
           std::string program);

    // False when the batch gave bad output (crashes and hangs never return).
    bool run(Batch &batch);
    // The options a replay command needs to make the same inputs.
    std::string commonFlags() const;
    // The batch that took longest, with its inputs' recipes: slow is the
    // first sign of what would hang with a larger file.
    std::string slowest() const;

private:
    struct Voice {
        audio::VoiceId id;
        size_t input;
        bool loop;
    };
    bool wanted(const std::string &kind) const;
    bool makeInput(const Planned &plan, const std::string &dir, Holdings &holdings, Input &made);
    audio::EngineOptions engineOptions(Batch &batch, const std::vector<Input> &inputs) const;
    std::string describe(const Batch &batch, const std::vector<Input> &inputs, const audio::EngineOptions &eo,
                         int freeFds) const;
    void openVoices(audio::Engine &engine, Batch &batch, const std::vector<Input> &inputs,
                    std::vector<Voice> &voices);
    void startVoices(audio::Engine &engine, Batch &batch, const std::vector<Voice> &voices);
    bool play(audio::Engine &engine, Batch &batch, std::vector<Input> &inputs, std::vector<Voice> &voices);
    void poke(audio::Engine &engine, Rng &rng, const std::vector<Input> &inputs, std::vector<Voice> &voices,
              int64_t now);
    void lowerFdLimit(int spare);
    void restoreFdLimit();

    const Options &o_;
    const Workshop &workshop_;
    const KnownFaults &known_;
    Watchdog &watchdog_;
    const std::string program_;
    double slowestSeconds_ = 0;
    std::string slowest_;
    rlimit savedLimit_{};
    std::atomic<bool> limited_{false};
};

} // namespace fuzz
