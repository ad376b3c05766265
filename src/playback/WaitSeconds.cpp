#include "playback/WaitSeconds.h"

#include "platform/Clock.h"
#include "platform/EventLoop.h"

namespace playback {

namespace {
// A wait that begins this soon after the previous wait's deadline follows
// straight on from it: only the start it separates came in between.
constexpr double kFollowsOn = 0.050;
} // namespace

void WaitSeconds(platform::EventLoop &loop, int seconds)
{
    if (seconds <= 0)
        return;
    double t0 = loop.now();
    // The start before this wait was placed at the previous wait's deadline;
    // counting from there keeps the event loop's lateness in waking up from
    // piling up from one start to the next.
    const double previous = platform::lastWaitDeadline();
    if (previous >= 0 && previous <= t0 && t0 - previous < kFollowsOn)
        t0 = previous;
    loop.sleepUntil(t0 + seconds);
}

} // namespace playback
