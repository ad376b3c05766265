#pragma once

// What the test sound server played, recorded from a monitor source: for the
// end-to-end tests and the benchmarks that judge the program by its sound.
// POSIX only (it runs parec); no Qt, so engine benchmarks can use it.

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testenv {

constexpr int kRecordingRate = 44100;

// The monitor of the test sound server's null sink ("nul.monitor"; the
// variable CHORUS_TEST_SINK names another sink). Empty when no server is set.
std::string monitorSource();

// Records a source with parec (float32, stereo, 44.1 kHz) and notes when
// each piece arrived, so that a moment on the monotonic clock (the engine's
// and the event loop's) can be placed on the recording's timeline. With
// CHORUS_BENCH_KEEP set to a folder, every recording is also kept there
// (raw float32 stereo) to listen to or look at.
class Recorder {
public:
    explicit Recorder(const std::string &source);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    bool started() const { return pid_ > 0; }
    // Ends the recording; the samples are then complete.
    void stop();

    // Interleaved stereo; complete once stopped.
    const std::vector<float> &samples() const { return samples_; }
    size_t frames() const { return samples_.size() / 2; }
    size_t framesSoFar();
    // CPU the reader thread has used so far: the recording is the measuring
    // instrument, to be left out of the figures of what it measures.
    double ownCpu();
    // The monotonic time at which recorded frame 0 reached the sink. Pieces
    // arrive late by varying amounts, never early: the earliest-arriving one
    // bounds it tightest.
    double timeOfFrameZero() const;
    double timeOfFrame(double frame) const { return timeOfFrameZero() + frame / kRecordingRate; }
    double frameAt(double monotonicSeconds) const { return (monotonicSeconds - timeOfFrameZero()) * kRecordingRate; }

private:
    void readLoop(int fd);

    int pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<char> bytes_;
    double best_ = 1e300;
    double finalCpu_ = -1; // once the reader has ended
    std::vector<float> samples_;
};

} // namespace testenv
