/*
 * Sleeps in the event loop until a set number of seconds after a given moment and returns that
 * deadline.
 */
#include "playback/WaitSeconds.h"

#include "platform/EventLoop.h"

namespace playback {

double waitSeconds(platform::EventLoop &loop, double from, int seconds)
{
    if (seconds <= 0)
        return from;
    // The deadline is returned rather than the time of waking, so any lateness is dropped.
    const double deadline = from + seconds;
    loop.sleepUntil(deadline);
    return deadline;
}

} // namespace playback
