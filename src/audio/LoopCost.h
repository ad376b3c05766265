#pragma once

#include <cstdint>

namespace audio {

// What the passes over a file have given since it was opened, and what they
// cost: a loop whose passes take more processor time than they play can
// never keep up. Every step counts, the way back to the start (a seek, or
// opening the file again) as well as decoding.
class LoopCost {
public:
    explicit LoopCost(int outputRate) : outputRate_(outputRate) {}

    struct Mark {
        int64_t wall;
        int64_t cpu;
    };
    // Before a step.
    Mark begin() const;
    // After it: the frames it gave (0 for a rewind).
    void charge(int frames, const Mark &since);
    bool tooHigh() const;
    void reset() { *this = LoopCost(outputRate_); }

private:
    int outputRate_;
    int64_t playedFrames_ = 0;
    int64_t costNs_ = 0;
    // Steps are timed on the processor clock (a system call each time) only
    // once one of them has been slow; see charge().
    bool cpuTimed_ = false;
};

} // namespace audio
