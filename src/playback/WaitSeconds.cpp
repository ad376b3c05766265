#include "playback/WaitSeconds.h"

#include "platform/EventLoop.h"

namespace playback {

void WaitSeconds(platform::EventLoop &loop, int seconds)
{
    if (seconds <= 0)
        return;
    const double t0 = loop.now();
    loop.sleepUntil(t0 + seconds);
}

} // namespace playback
