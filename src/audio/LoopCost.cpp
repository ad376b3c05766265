#include "audio/LoopCost.h"

#include <chrono>
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace audio {

namespace {
// Below this much processor time in all, a loop is never judged too slow: a
// short loop costs next to nothing, and the clock's grain is coarse on some
// systems.
constexpr int64_t kSlowPassFloorNs = 10'000'000;
// What a step that gives little or no audio (the last of a pass, a rewind)
// may take and still be timed on the wall clock.
constexpr int64_t kShortStepNs = 1'000'000;

int64_t wallNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Processor time of the calling thread: unlike the wall clock, it does not
// grow while other programs have the processor.
int64_t threadCpuNs()
{
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME &t) { return (int64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) * 100;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
#endif
}
} // namespace

LoopCost::Mark LoopCost::begin() const { return {wallNs(), cpuTimed_ ? threadCpuNs() : 0}; }

// A step's processor time is at most the time that went by while it ran.
// As long as every step takes at most half the time its audio plays (plus a
// little for the short steps at the end of a pass), the wall clock, which
// costs next to nothing to read, stands in for it: steps timed that way can
// never make a pass look slower than it plays. A slower step (held up by
// other programs, or costly) is not counted, and from then on this file's
// steps are timed on the processor clock, a system call each time.
void LoopCost::charge(int frames, const Mark &since)
{
    playedFrames_ += frames;
    if (cpuTimed_) {
        costNs_ += threadCpuNs() - since.cpu;
        return;
    }
    const int64_t wall = wallNs() - since.wall;
    if (wall <= int64_t(frames) * 500'000'000 / outputRate_ + kShortStepNs)
        costNs_ += wall;
    else
        cpuTimed_ = true;
}

bool LoopCost::tooHigh() const
{
    return costNs_ > kSlowPassFloorNs && double(costNs_) > double(playedFrames_) * 1e9 / outputRate_;
}

} // namespace audio
