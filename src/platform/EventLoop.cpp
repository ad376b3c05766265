/*
 * Returns the last wait's deadline if it passed within 50 ms or just ended; otherwise returns now.
 */
#include "platform/EventLoop.h"

namespace platform {

double EventLoop::followOnTime(double now) const
{
    constexpr double kFollowsOn = 0.050;
    const double deadline = lastWaitDeadline_;
    return (deadline >= 0 && deadline <= now && (waitJustEnded_ || now - deadline < kFollowsOn)) ? deadline : now;
}

} // namespace platform
