/*
 * Measures test tones in a recorded stereo float stream: it builds per-frequency amplitude
 * envelopes, finds stretches of digital silence where playback dropped out, and times tone onsets,
 * first roughly from an envelope and then to a fraction of a frame from the sine's phase. The gap
 * list is what the steps share. dropouts builds it in ascending order. gapFrames, programFrame and
 * recordingFrame use it to convert between recording frames and the program's gap-free timeline.
 * onsetFrame and shareAtLeast use it to ignore envelope frames whose window touches a gap.
 * makeTone writes the test tones through the ffmpeg tool.
 */
#include "Recording.h"

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace e2e {

// Demodulates the channel average by e^(-iwn) and keeps running prefix sums, so each window's sum
// is the difference of two prefix entries and the cost does not depend on the window length. Any
// trailing odd sample is ignored.
std::vector<float> toneEnvelope(const std::vector<float> &interleaved, double frequency, int window)
{
    const size_t frames = interleaved.size() / 2;
    // prefix[0] is zero, so the sum for frames [begin, n) is prefix[n] - prefix[begin].
    std::vector<std::complex<double>> prefix(frames + 1);
    const double w = 2.0 * M_PI * frequency / kRate;
    for (size_t n = 0; n < frames; ++n) {
        const double x = 0.5 * (double(interleaved[2 * n]) + double(interleaved[2 * n + 1]));
        prefix[n + 1] = prefix[n] + x * std::polar(1.0, -w * double(n));
    }
    std::vector<float> envelope(frames, 0.0f);
    for (size_t n = 1; n <= frames; ++n) {
        // Before a full window exists, the sum covers only n frames but is still divided by
        // window, so the envelope ramps up over the first window frames.
        const size_t begin = n > size_t(window) ? n - size_t(window) : 0;
        // A sin(wn) demodulates to a mean of magnitude A/2, so doubling it gives back A: a
        // full-scale tone reads about 1.0 once the window is full.
        envelope[n - 1] = float(2.0 * std::abs(prefix[n] - prefix[begin]) / window);
    }
    return envelope;
}

// Scans forward, so the gaps come out in ascending order. A run that started before `from` counts
// only from `from`, and from >= to gives no gaps.
Gaps dropouts(const std::vector<float> &interleaved, size_t from, size_t to, size_t minimum)
{
    Gaps found;
    to = std::min(to, interleaved.size() / 2);
    size_t run = 0;
    // The loop reaches n == to and treats that frame as not silent, so a run still open at the end
    // is flushed. Example: frames 100..149 silent, minimum 32 gives (100, 50) when n reaches 150.
    for (size_t n = from; n <= to; ++n) {
        const bool silent = n < to && std::fabs(interleaved[2 * n]) < 1e-4f && std::fabs(interleaved[2 * n + 1]) < 1e-4f;
        if (silent) {
            ++run;
        } else {
            if (run >= minimum)
                found.emplace_back(n - run, run);
            run = 0;
        }
    }
    return found;
}

// Sums each gap's overlap with [from, to), clipped at zero. Example: gap (100, 50) and range [120,
// 200) give min(200, 150) - max(120, 100) = 30.
double gapFrames(const Gaps &gaps, double from, double to)
{
    double sum = 0;
    for (const auto &[begin, length] : gaps)
        sum += std::max(0.0, std::min(to, double(begin + length)) - std::max(from, double(begin)));
    return sum;
}

bool anyGapIn(const Gaps &gaps, double from, double to) { return gapFrames(gaps, from, to) > 0; }

// Example: with gap (100, 50), recording frame 200 maps to 150, and frame 120, inside the gap,
// maps to 100.
double programFrame(const Gaps &gaps, double recordingFrame)
{
    return recordingFrame - gapFrames(gaps, -std::numeric_limits<double>::infinity(), recordingFrame);
}

// Walks the sorted gaps, and each gap starting at or before the running position pushes it past
// the gap. Example: gap (100, 50) maps program frame 100 to 150 and 120 to 170.
double recordingFrame(const Gaps &gaps, double programFrame)
{
    double at = programFrame;
    for (const auto &[begin, length] : gaps) {
        if (double(begin) > at)
            break;
        at += double(length);
    }
    return at;
}

double onsetFrame(const std::vector<float> &envelope, float level, const Gaps &gaps, size_t from, int window, int hold)
{
    const float half = 0.5f * level;
    // The envelope at n averages frames n - window + 1 through n.
    const auto nearGap = [&](size_t n) { return anyGapIn(gaps, double(n) - window + 1, double(n) + 1); };
    // Starts at 1 at least because each step reads the previous frame.
    for (size_t n = std::max<size_t>(from, 1); n < envelope.size(); ++n) {
        if (envelope[n] < half || envelope[n - 1] >= half || nearGap(n))
            continue;
        bool holds = true;
        // Near the end of the envelope the hold is cut short, so a late crossing needs fewer
        // frames to pass.
        for (size_t m = n; holds && m < std::min(envelope.size(), n + size_t(hold)); ++m)
            holds = envelope[m] >= half || nearGap(m);
        if (!holds)
            continue;
        // The denominator is positive because envelope[n] >= half > envelope[n - 1], so fraction
        // lies in (0, 1]. Example: with window 441, a crossing at 1220.5 returns 1220.5 - 220.5 +
        // 1 = 1001.
        const double fraction = (half - envelope[n - 1]) / double(envelope[n] - envelope[n - 1]);
        // The frame whose window ends here holds the tone's first frame in
        // the middle of its ramp.
        return double(n - 1) + fraction - window / 2.0 + 1.0;
    }
    return -1;
}

// Looks for a gap-free stretch starting 20 ms after the rough onset and ending before half a
// second after it. It demodulates that stretch to get the phase, turns the phase into a start
// frame on the program's timeline, picks the candidate one whole period away nearest the rough
// onset, and maps it back to the recording.
double phaseOnset(const std::vector<float> &interleaved, double frequency, double roughOnset, const Gaps &gaps)
{
    const size_t frames = interleaved.size() / 2;
    // Whole multiples of 10 ms keep the other test tones (multiples of 100
    // Hz) out of the sum.
    constexpr size_t kUnit = kRate / 100;
    size_t from = size_t(std::max(0.0, roughOnset)) + kRate / 50;
    size_t span = 0;
    while (from < size_t(std::max(0.0, roughOnset)) + kRate / 2) {
        // Each try covers at most 0.1 s (4410 frames), cut short at the end of the recording.
        size_t to = std::min(frames, from + kRate / 10);
        for (const auto &[begin, length] : gaps) {
            // A gap that overlaps the stretch cuts it at the gap's start, or to nothing when the
            // gap covers `from`.
            if (begin + length > from && begin < to)
                to = std::max(from, begin);
        }
        // The span is rounded down to whole 441-frame units: 1000 frames become 882.
        span = (to - from) / kUnit * kUnit;
        if (span > 0)
            break;
        // A gap right here: look past it.
        size_t next = frames;
        // Jumps to the earliest gap end after `from`. When none lies inside the recording, the
        // search stops with span 0.
        for (const auto &[begin, length] : gaps) {
            if (begin + length > from)
                next = std::min(next, begin + length);
        }
        if (next >= frames)
            break;
        from = next;
    }
    if (span == 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double w = 2.0 * M_PI * frequency / kRate;
    std::complex<double> z;
    for (size_t n = from; n < from + span; ++n)
        z += 0.5 * (double(interleaved[2 * n]) + double(interleaved[2 * n + 1])) * std::polar(1.0, -w * double(n));
    // A sin(w (n - s)) shifted down by w averages to A/2 e^(-i (w s + pi/2)).
    // On the program's timeline the window starts the gaps before it earlier.
    const double s = -(std::arg(z) + M_PI / 2) / w - gapFrames(gaps, 0, double(from));
    // Example: 300 Hz gives 147 frames. With s = 10 and rough = 1000, round(990 / 147) = 7, so the
    // program frame is 10 + 1029 = 1039.
    const double period = kRate / frequency;
    const double rough = programFrame(gaps, roughOnset);
    return recordingFrame(gaps, s + std::round((rough - s) / period) * period);
}

long firstSoundFrame(const std::vector<float> &interleaved, float threshold, size_t from)
{
    // Starts at the left sample of frame `from` and returns the frame of the first sample in
    // either channel over the threshold.
    for (size_t i = 2 * from; i < interleaved.size(); ++i) {
        if (std::fabs(interleaved[i]) > threshold)
            return long(i / 2);
    }
    return -1;
}

// Returns 0 both for an empty range and when every frame in it is left out.
double shareAtLeast(const std::vector<float> &envelope, size_t from, size_t to, float level, const Gaps &gaps,
                    int window)
{
    to = std::min(to, envelope.size());
    size_t count = 0, counted = 0;
    for (size_t n = from; n < to; ++n) {
        if (anyGapIn(gaps, double(n) - window + 1, double(n) + 1))
            continue;
        ++counted;
        count += envelope[n] >= level ? 1 : 0;
    }
    return counted ? double(count) / double(counted) : 0;
}

// Returns infinity for an empty range.
float minIn(const std::vector<float> &envelope, size_t from, size_t to)
{
    to = std::min(to, envelope.size());
    float m = std::numeric_limits<float>::infinity();
    for (size_t n = from; n < to; ++n)
        m = std::min(m, envelope[n]);
    return m;
}

// Returns 0 for an empty range. Envelope values are magnitudes, so 0 is a valid floor.
float maxIn(const std::vector<float> &envelope, size_t from, size_t to)
{
    to = std::min(to, envelope.size());
    float m = 0;
    for (size_t n = from; n < to; ++n)
        m = std::max(m, envelope[n]);
    return m;
}

long lastSoundFrame(const std::vector<float> &interleaved, float threshold)
{
    // Counts down from size, so an empty vector skips the loop and returns -1.
    for (size_t i = interleaved.size(); i-- > 0;) {
        if (std::fabs(interleaved[i]) > threshold)
            return long(i / 2);
    }
    return -1;
}

// Uses the lavfi sine source at 44100 Hz, matching kRate, in two channels, encoded to MP3 and
// overwriting any existing file (-y).
bool makeTone(const QString &path, int frequency, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100").arg(frequency).arg(seconds), "-ac",
                  "2", "-c:a", "libmp3lame", "-b:a", "192k", path});
    // False when ffmpeg does not finish within 60 s (including when it cannot start), crashes, or
    // exits nonzero.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

} // namespace e2e
