#include "audio/Mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

// The output clock: the frames rendered mapped onto the monotonic clock, and
// resting while nothing plays (the mapping runs on meanwhile).

namespace audio {

namespace {
// Nothing sounding for this long makes the output idle: longer than the
// audio a sound server holds of ours (three blocks, 70 ms with blocks of
// 1 024), so that all it holds is silence when its stream is stopped and
// its buffer dropped.
constexpr double kIdleAfterSeconds = 0.25;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

int64_t Mixer::frameForTime(double t) const
{
    for (;;) {
        const uint64_t seq = clockSeq_.load(std::memory_order_acquire);
        if (seq & 1)
            continue;
        const bool valid = clockValid_.load(std::memory_order_relaxed);
        const double f0 = clockFrame_.load(std::memory_order_relaxed);
        const double t0 = clockTime_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (clockSeq_.load(std::memory_order_relaxed) != seq)
            continue;
        if (!valid)
            return -1;
        return int64_t(std::llround(f0 + (t - t0) * rate_));
    }
}

void Mixer::noteClock(double time, int64_t frame)
{
    // Sound servers ask for audio in bursts: the callback's lead over the
    // wall clock swings by tens of milliseconds. Its peak, reached each time
    // the device buffer is full, is steady, so the mapping follows the peak:
    // up at once, down slowly enough to track a device clock that runs a
    // little slow. A much lower lead means the device stalled: start afresh.
    const double lead = double(frame) - time * rate_;
    constexpr double kDroopPerCallback = 0.2; // frames
    if (!clockValid_.load(std::memory_order_relaxed) || lead < clockLead_ - 0.25 * rate_ || lead > clockLead_)
        clockLead_ = lead;
    else
        clockLead_ -= kDroopPerCallback;
    const uint64_t seq = clockSeq_.load(std::memory_order_relaxed);
    clockSeq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    clockFrame_.store(clockLead_ + time * rate_, std::memory_order_relaxed);
    clockTime_.store(time, std::memory_order_relaxed);
    clockValid_.store(true, std::memory_order_relaxed);
    clockSeq_.store(seq + 2, std::memory_order_release);
}

int64_t Mixer::frameNow() const
{
    const int64_t rendered = rendered_.load(std::memory_order_acquire);
    if (!idle_.load(std::memory_order_acquire))
        return rendered;
    return std::max(rendered, frameForTime(steadySeconds()));
}

void Mixer::resumeAfterIdle(double now)
{
    // The clock went on while nothing was asked of us: so do the frames, or
    // a start placed some seconds after an earlier one would come that much
    // later.
    const int64_t at = frameForTime(now);
    if (at > rendered_.load(std::memory_order_relaxed))
        rendered_.store(at, std::memory_order_release);
    idle_.store(false, std::memory_order_seq_cst);
}

void Mixer::noteQuiet(int frames)
{
    if (playingVoices_ != 0 || groups_) {
        quietFrames_ = 0;
        // Idle since an earlier chunk of this render, and then a start came.
        if (idle_.load(std::memory_order_relaxed))
            idle_.store(false, std::memory_order_seq_cst);
        return;
    }
    quietFrames_ += frames;
    if (idle_.load(std::memory_order_relaxed) || quietFrames_ < int64_t(kIdleAfterSeconds * rate_))
        return;
    // Either a command posted from now on sees idle(), and its poster wakes
    // the output, or it is seen here (post() fences the same way).
    idle_.store(true, std::memory_order_seq_cst);
    if (!commands_.empty())
        idle_.store(false, std::memory_order_seq_cst);
}

} // namespace audio
