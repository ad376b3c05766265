#include "playback/WaitSeconds.h"

#include "platform/EventLoop.h"

namespace playback {

void waitSeconds(platform::EventLoop &loop, int seconds)
{
    if (seconds <= 0)
        return;
    // The start before this wait was placed at the previous wait's deadline;
    // counting from there keeps the event loop's lateness in waking up from
    // piling up from one start to the next.
    const double t0 = loop.followOnTime(loop.now());
    loop.sleepUntil(t0 + seconds);
}

} // namespace playback
