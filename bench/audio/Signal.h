#pragma once

// What came out, judged from the sound itself: recordings of the test sound
// server, clicks found in a mix, stretches of digital silence, and a watch on
// the output's pace.

#include "BenchSupport.h"

#include "support/Recorder.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace audio {
class Engine;
}

namespace bench {

constexpr int kRate = 44100;

// The test sound server's monitor and its recorder, shared with the tests.
using testenv::monitorSource;
using testenv::Recorder;

// Monotonic seconds, the clock the engine maps plays with.
double now();

// Clicks above `threshold` in magnitude: the frame of each one's peak, a
// click being everything within `deadZone` frames of its first sample.
std::vector<long> clickPeaks(const std::vector<float> &interleaved, float threshold, long deadZone, size_t from = 0);

// Where the voices of a mix of click files started together began, read
// from the clicks: voice i's click sits at files[i].clickFrame after its
// start, so the click found near there gives the start. Voice 0's click is
// the first one; a voice whose click is not within half a spacing of where
// it belongs is missing (it started that far off, or never).
struct StartsFound {
    std::vector<long> start; // per voice, -1 when missing
    long first = -1;         // the earliest start found
    int missing = 0;
    long skew = -1;          // latest start less earliest, frames; -1 when any is missing
};
StartsFound startsFromClicks(const std::vector<float> &interleaved, const std::vector<ClickFile> &files, long spacing,
                             float gain, size_t from = 0);

// Stretches of at least `minimum` frames of digital silence in [from, to).
std::vector<std::pair<size_t, size_t>> silentRuns(const std::vector<float> &interleaved, size_t from, size_t to,
                                                  size_t minimum = 32);

// Watches the output's pace from outside: polls the frames the engine has
// rendered. The device keeps at most a few blocks queued, so when the count
// falls more than `lateFrames` behind its usual lead over the wall clock,
// the device must have run dry: a late or missing callback.
class OutputWatch {
public:
    OutputWatch(const audio::Engine &engine, long lateFrames);
    ~OutputWatch();
    void stop();
    int lateCallbacks() const { return late_.load(); }
    // The furthest behind its usual lead the output got, in frames.
    long worstLag() const { return worst_.load(); }
    // CPU the watch itself used, to leave out of the engine's figure.
    double ownCpu() const { return cpu_.load(); }

private:
    void loop();
    const audio::Engine &engine_;
    long lateFrames_;
    std::atomic<bool> stop_{false};
    std::atomic<int> late_{0};
    std::atomic<long> worst_{0};
    std::atomic<double> cpu_{0};
    std::thread thread_;
};

} // namespace bench
