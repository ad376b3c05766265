#pragma once

// The tools to find tones in what the test sound server played, as recorded
// from its null sink's monitor (support/Recorder.h).

#include "support/Recorder.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace e2e {

constexpr int kRate = 44100;

using testenv::Recorder;

// The amplitude of one frequency over time: the signal (left and right
// averaged) shifted down by the frequency and averaged over `window` frames
// ending at each frame. A boxcar of 441 frames has its nulls at multiples of
// 100 Hz, so tones at multiples of 100 Hz do not leak into each other.
std::vector<float> toneEnvelope(const std::vector<float> &interleaved, double frequency, int window = 441);

// Stretches of digital silence, each as (first frame, length in frames),
// in order.
using Gaps = std::vector<std::pair<size_t, size_t>>;

// Stretches of at least `minimum` frames of digital silence in [from, to):
// where the sound path dropped out (an underrun somewhere between the
// program and the sink) while something should have played. The test sound
// server fills an underrun with silence and plays what comes late after it,
// so everything after a gap is heard that much later than the program
// rendered it.
Gaps dropouts(const std::vector<float> &interleaved, size_t from, size_t to, size_t minimum = 32);

// Frames of `gaps` inside [from, to).
double gapFrames(const Gaps &gaps, double from, double to);
// Whether any of `gaps` overlaps [from, to).
bool anyGapIn(const Gaps &gaps, double from, double to);
// The program's own timeline, which the gaps are no part of: a recording
// frame with the gap frames before it taken out, and back (to the first
// recording frame that holds the program's frame, past any gap).
double programFrame(const Gaps &gaps, double recordingFrame);
double recordingFrame(const Gaps &gaps, double programFrame);

// Where the envelope rises through half of `level` at or after `from` and
// stays there for `hold` frames, moved back by half the window to where the
// tone began; -1 when it never does. Frames whose window overlaps one of
// `gaps` count for nothing either way: an abrupt edge of another tone there
// leaks into this envelope for a moment.
double onsetFrame(const std::vector<float> &envelope, float level, const Gaps &gaps = {}, size_t from = 0,
                  int window = 441, int hold = 882);

// Where a tone that began at sine phase 0 began, to a fraction of a frame:
// read from its phase over up to 0.1 s of sound without a gap, at least 20 ms
// after `roughOnset`, and taken as the frame of that phase nearest
// `roughOnset` on the program's timeline (so the rough value must be right to
// within half a period). NaN when no 10 ms without a gap follow within half
// a second.
double phaseOnset(const std::vector<float> &interleaved, double frequency, double roughOnset, const Gaps &gaps = {});

// The first frame with a sample above `threshold` in magnitude at or after `from`, or -1.
long firstSoundFrame(const std::vector<float> &interleaved, float threshold, size_t from = 0);

// The share of frames in [from, to) where the envelope is at least `level`,
// leaving out the frames whose envelope window (`window` frames ending there)
// overlaps one of `gaps`.
double shareAtLeast(const std::vector<float> &envelope, size_t from, size_t to, float level, const Gaps &gaps = {},
                    int window = 441);

float minIn(const std::vector<float> &envelope, size_t from, size_t to);
float maxIn(const std::vector<float> &envelope, size_t from, size_t to);

// The last frame with a sample above `threshold` in magnitude, or -1.
long lastSoundFrame(const std::vector<float> &interleaved, float threshold);

// Writes an encoded tone file with the ffmpeg tool; false when it fails.
bool makeTone(const QString &path, int frequency, double seconds);

} // namespace e2e
