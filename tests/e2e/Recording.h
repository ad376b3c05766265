#pragma once

// What the test sound server played, as recorded from its null sink's
// monitor, and the tools to find tones in it.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace e2e {

constexpr int kRate = 44100;

// Records the monitor of a sink with parec (float32, stereo, 44.1 kHz) and
// notes when each piece arrived, so that a moment on the monotonic clock can
// be placed on the recording's timeline.
class Recorder {
public:
    explicit Recorder(const QString &source);
    ~Recorder();
    bool started() const { return pid_ > 0; }
    // Ends the recording; the samples are then complete.
    void stop();

    // Interleaved stereo.
    const std::vector<float> &samples() const { return samples_; }
    size_t frames() const { return samples_.size() / 2; }
    // The monotonic time at which recorded frame 0 reached the sink. Pieces
    // arrive late by varying amounts, never early: the earliest-arriving one
    // gives the tightest bound.
    double timeOfFrameZero() const;
    double timeOfFrame(double frame) const { return timeOfFrameZero() + frame / kRate; }
    double frameAt(double monotonicSeconds) const { return (monotonicSeconds - timeOfFrameZero()) * kRate; }

private:
    void readLoop(int fd);

    int pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<char> bytes_;
    std::vector<std::pair<size_t, double>> arrivals_; // bytes so far, monotonic time
    std::vector<float> samples_;
};

// The amplitude of one frequency over time: the signal (left and right
// averaged) shifted down by the frequency and averaged over `window` frames
// ending at each frame. A boxcar of 441 frames has its nulls at multiples of
// 100 Hz, so tones at multiples of 100 Hz do not leak into each other.
std::vector<float> toneEnvelope(const std::vector<float> &interleaved, double frequency, int window = 441);

// Where the envelope first reaches half of `level` at or after `from`, moved
// back by half the window to where the tone began; -1 when it never does.
double onsetFrame(const std::vector<float> &envelope, float level, size_t from = 0, int window = 441);

// Where a tone that began at sine phase 0 began, to a fraction of a frame:
// read from its phase over 0.1 s of steady sound starting 20 ms after
// `roughOnset`, and taken as the frame of that phase nearest `roughOnset`
// (so the rough value must be right to within half a period).
double phaseOnset(const std::vector<float> &interleaved, double frequency, double roughOnset);

// The first frame with a sample above `threshold` in magnitude at or after `from`, or -1.
long firstSoundFrame(const std::vector<float> &interleaved, float threshold, size_t from = 0);

// Stretches of at least `minimum` frames of digital silence in [from, to):
// where the sound path dropped out (an underrun somewhere between the
// program and the sink) while something should have played.
std::vector<std::pair<size_t, size_t>> dropouts(const std::vector<float> &interleaved, size_t from, size_t to,
                                                size_t minimum = 32);

// The share of frames in [from, to) where the envelope is at least `level`.
double shareAtLeast(const std::vector<float> &envelope, size_t from, size_t to, float level);

float minIn(const std::vector<float> &envelope, size_t from, size_t to);
float maxIn(const std::vector<float> &envelope, size_t from, size_t to);

// The last frame with a sample above `threshold` in magnitude, or -1.
long lastSoundFrame(const std::vector<float> &interleaved, float threshold);

// Writes an encoded tone file with the ffmpeg tool; false when it fails.
bool makeTone(const QString &path, int frequency, double seconds);

} // namespace e2e
