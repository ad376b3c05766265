#include "platform/QtEventLoop.h"

#include "platform/Clock.h"
#include "platform/Failure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

namespace platform {

double QtEventLoop::now() { return monotonicSeconds(); }

void QtEventLoop::yield()
{
    if (closing_)
        throw Abandoned();
    // A folder scan yields once per name, hundreds of thousands of times on a
    // big tree. Handling events every few milliseconds keeps the window just
    // as responsive and costs a fraction of the time.
    const double t = now();
    if (t - lastYield_ < kYieldInterval)
        return;
    lastYield_ = t;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastYield_ = now();
    if (closing_)
        throw Abandoned();
}

void QtEventLoop::sleepUntil(double deadline)
{
    // A timer for the deadline wakes the loop; until then it sleeps in the
    // event dispatcher and wakes for every event that arrives.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (closing_)
            throw Abandoned();
        const double remaining = deadline - now();
        if (remaining <= 0)
            break;
        wake.start(std::max(0, static_cast<int>(std::ceil(remaining * 1000.0))));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (closing_)
        throw Abandoned();
}

} // namespace platform
