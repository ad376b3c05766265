#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace players {

struct OutputDevice {
    QString id;          // the sound server's or driver's name for it
    QString description; // what the desktop calls it
};

// The sound devices the player instances can play on, and the one they use.
// Lives on the GUI thread.
class OutputDevices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<OutputDevice> devices() const = 0;
    // Plays on the device from now on, moving what plays; "" follows the
    // system's default. False when there is no such device now: the sound
    // stays on the default, and goes over once it is plugged in.
    virtual bool choose(const QString &id) = 0;
    // The device the sound goes to now; "" when not known.
    virtual QString current() const = 0;

signals:
    // The devices or the one in use changed (a device plugged in or taken
    // away, the desktop's default moved). Outputs that cannot tell never
    // send it; their devices are current whenever asked.
    void changed();
};

} // namespace players
