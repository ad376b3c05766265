#include "platform/Clock.h"

#include <chrono>

namespace platform {

namespace {
double g_lastDeadline = -1.0;
}

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void noteWaitDeadline(double monotonicDeadline) { g_lastDeadline = monotonicDeadline; }

double lastWaitDeadline() { return g_lastDeadline; }

double followOnTime(double now)
{
    constexpr double kFollowsOn = 0.050;
    const double deadline = g_lastDeadline;
    return (deadline >= 0 && deadline <= now && now - deadline < kFollowsOn) ? deadline : now;
}

} // namespace platform
