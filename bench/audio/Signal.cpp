/*
 * Finds clicks and digital silence in interleaved stereo recordings, and watches an engine's
 * output pace from a background thread. clickPeaks takes the loudest frame near each sample whose
 * louder channel reaches a threshold, then skips past it. startsFromClicks uses the first such
 * peak to place voice 0, then searches half a spacing around each voice's expected click to derive
 * its start. OutputWatch starts its thread in the constructor; stop, also run by the destructor,
 * joins it, and the counters it writes are atomics read from other threads.
 */
#include "Signal.h"

#include "audio/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace bench {

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// Frame n's samples sit at 2n (left) and 2n+1 (right); the louder one's absolute value counts.
float magnitude(const std::vector<float> &x, size_t frame)
{
    return std::max(std::fabs(x[2 * frame]), std::fabs(x[2 * frame + 1]));
}
} // namespace

std::vector<long> clickPeaks(const std::vector<float> &interleaved, float threshold, long deadZone, size_t from)
{
    std::vector<long> peaks;
    const size_t frames = interleaved.size() / 2;
    for (size_t n = from; n < frames; ++n) {
        if (magnitude(interleaved, n) < threshold)
            continue;
        size_t best = n;
        // The click spans deadZone frames from its first loud sample, clipped at the end: a
        // crossing at 100 with deadZone 32 searches 100 to 131.
        const size_t end = std::min(frames, n + size_t(deadZone));
        for (size_t k = n; k < end; ++k) {
            if (magnitude(interleaved, k) > magnitude(interleaved, best))
                best = k;
        }
        peaks.push_back(long(best));
        // The next click is sought only past this one's dead zone, so one click yields one peak.
        n = end;
    }
    return peaks;
}

StartsFound startsFromClicks(const std::vector<float> &interleaved, const std::vector<ClickFile> &files, long spacing,
                             float gain, size_t from)
{
    StartsFound found;
    found.start.assign(files.size(), -1);
    if (files.empty())
        return found;
    float weakest = files[0].peak;
    for (const auto &f : files)
        weakest = std::min(weakest, f.peak);
    // Half the weakest file's peak, scaled by the mix gain, so every voice's click should clear
    // it.
    const float threshold = 0.5f * gain * weakest;
    // At least 1, so the window stays non-empty when spacing is below 2.
    const long half = std::max<long>(1, spacing / 2);
    const std::vector<long> first = clickPeaks(interleaved, threshold, half, from);
    if (first.empty()) {
        found.missing = int(files.size());
        return found;
    }
    // The first click found is taken as voice 0's: a peak at 10000 with clickFrame 4410 puts the
    // mix's origin at 5590.
    const long origin = first.front() - files[0].clickFrame;
    const long frames = long(interleaved.size() / 2);
    long lo = 0, hi = 0;
    bool any = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const long expected = origin + files[i].clickFrame;
        long best = -1;
        float bestLevel = threshold;
        // The window is [expected - half, expected + half); with >= ties go to the later frame.
        for (long n = std::max(0L, expected - half); n < std::min(frames, expected + half); ++n) {
            if (magnitude(interleaved, size_t(n)) >= bestLevel) {
                bestLevel = magnitude(interleaved, size_t(n));
                best = n;
            }
        }
        if (best < 0) {
            ++found.missing;
            continue;
        }
        const long start = best - files[i].clickFrame;
        found.start[i] = start;
        lo = any ? std::min(lo, start) : start;
        hi = any ? std::max(hi, start) : start;
        any = true;
    }
    found.first = any ? lo : -1;
    // Skew is reported only when every voice was found.
    found.skew = found.missing ? -1 : hi - lo;
    return found;
}

std::vector<std::pair<size_t, size_t>> silentRuns(const std::vector<float> &interleaved, size_t from, size_t to,
                                                  size_t minimum)
{
    std::vector<std::pair<size_t, size_t>> found;
    to = std::min(to, interleaved.size() / 2);
    size_t run = 0;
    for (size_t n = from; n <= to; ++n) {
        // n == to counts as not silent, closing a run that reaches the end.
        const bool silent = n < to && interleaved[2 * n] == 0.0f && interleaved[2 * n + 1] == 0.0f;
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

// thread_ is the last member, so every other field is set before loop starts running.
OutputWatch::OutputWatch(const audio::Engine &engine, long lateFrames)
    : engine_(engine), lateFrames_(lateFrames), thread_([this] { loop(); })
{
}

OutputWatch::~OutputWatch() { stop(); }

void OutputWatch::stop()
{
    // A second call, such as the destructor's after an explicit stop, returns here.
    if (!thread_.joinable())
        return;
    stop_.store(true);
    thread_.join();
}

void OutputWatch::loop()
{
    // peak is the largest lead seen since the output last went idle.
    double peak = -1e300;
    bool behind = false;
    while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        // An output at rest is asked for nothing; it was not late.
        if (engine_.idle()) {
            peak = -1e300;
            behind = false;
            continue;
        }
        // Frames rendered less frames the wall clock has passed; steady rendering keeps it near
        // peak, a stall makes it fall: peak 2000 and lead 1200 give a lag of 800.
        const double lead = double(engine_.framesRendered()) - now() * kRate;
        peak = std::max(peak, lead);
        const long lag = long(peak - lead);
        if (lag > worst_.load())
            worst_.store(lag);
        if (lag > lateFrames_) {
            // A stall counts once; behind clears only when lag drops under a quarter of
            // lateFrames.
            if (!behind)
                late_.fetch_add(1);
            behind = true;
            // The device goes on from where it is now: measure the next
            // stall from here.
            peak = lead;
        } else if (lag < lateFrames_ / 4) {
            behind = false;
        }
    }
    timespec ts{};
    // Read on the watch thread after its loop, so it covers all the polling.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    cpu_.store(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9);
}

} // namespace bench
