#include "players/EngineOutputDevices.h"

#include "audio/Output.h"

#include <QMetaObject>

namespace players {

EngineOutputDevices::EngineOutputDevices(audio::Output &output) : output_(output)
{
    // The output tells on a thread of its own; the news is sent on from the
    // GUI thread (and dropped with this object).
    output_.onDevicesChanged([this] { QMetaObject::invokeMethod(this, &OutputDevices::changed, Qt::QueuedConnection); });
}

// Once this returns the output calls no more: it tells under the lock that
// setting the call takes.
EngineOutputDevices::~EngineOutputDevices() { output_.onDevicesChanged({}); }

QList<OutputDevice> EngineOutputDevices::devices() const
{
    QList<OutputDevice> list;
    for (const audio::OutputDevice &device : output_.devices())
        list.push_back({QString::fromStdString(device.id), QString::fromStdString(device.description)});
    return list;
}

bool EngineOutputDevices::choose(const QString &id) { return output_.useDevice(id.toStdString()); }

QString EngineOutputDevices::current() const { return QString::fromStdString(output_.currentDevice()); }

} // namespace players
