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
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (closing_)
        throw Abandoned();
}

void QtEventLoop::sleepUntil(double deadline)
{
    noteWaitDeadline(deadline);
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
