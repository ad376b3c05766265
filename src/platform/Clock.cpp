/*
 * Reads std::chrono::steady_clock as a double count of seconds since its epoch.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
