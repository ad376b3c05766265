/*
 * Publishes the sleep timer's time left as a D-Bus property and, once a connection has been set,
 * sends PropertiesChanged each time the timer reports a change.
 */
#include "app/SleepTimerAdaptor.h"

#ifdef CHORUS_HAVE_MPRIS

#include "playback/SleepTimer.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <cmath>

namespace app {

SleepTimerAdaptor::SleepTimerAdaptor(QObject *service, const QString &path, playback::SleepTimer &timer)
    : QDBusAbstractAdaptor(service), timer_(&timer), path_(path), connection_(QString())
{
    connect(&timer, &playback::SleepTimer::remainingChanged, this, &SleepTimerAdaptor::changed);
}

double SleepTimerAdaptor::remaining() const
{
    // A timer that has been destroyed leaves the pointer null, and the property then reads -1.
    const double seconds = timer_ ? timer_->remainingSeconds() : -1.0;
    // Sent in whole seconds: 12.6 becomes 13, and any negative value becomes -1.
    return seconds < 0 ? -1.0 : std::round(seconds);
}

void SleepTimerAdaptor::changed(double)
{
    if (!told_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(path_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kInterface << QVariantMap{{QStringLiteral("SleepTimerRemaining"), remaining()}} << QStringList();
    connection_.send(signal);
}

} // namespace app

#endif // CHORUS_HAVE_MPRIS
