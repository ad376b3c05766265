#pragma once

// The session bus is a freedesktop one: none on Windows.
#ifdef CHORUS_HAVE_MPRIS

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QPointer>
#include <QString>

namespace playback {
class SleepTimer;
}

namespace app {

// The program's own interface beside MPRIS on the media-player object: what
// the standard has no word for. The sleep timer's time left, in seconds
// (-1 when it is off), told through PropertiesChanged as it counts down.
class SleepTimerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.tavenrook.Chorusdeck")
    Q_PROPERTY(double SleepTimerRemaining READ remaining)
public:
    static inline const QString kInterface = QStringLiteral("example.tavenrook.Chorusdeck");

    // service: the object exported at path (before it is registered).
    SleepTimerAdaptor(QObject *service, const QString &path, playback::SleepTimer &timer);

    double remaining() const;
    // Where the changes are told; until then nothing is sent.
    void setConnection(const QDBusConnection &connection) { connection_ = connection; told_ = true; }

private:
    void changed(double seconds);

    QPointer<playback::SleepTimer> timer_; // the window may close first
    QString path_;
    QDBusConnection connection_;
    bool told_ = false;
};

} // namespace app

#endif // CHORUS_HAVE_MPRIS
