#include "desktop/MediaPlayerService.h"

#include "desktop/Host.h"
#include "players/PlayableFormats.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPlaying = QStringLiteral("Playing");
const QString kStopped = QStringLiteral("Stopped");

} // namespace

MediaPlayerService::MediaPlayerService(Host &host, QObject *parent)
    : QObject(parent), host_(host), connection_(QString())
{
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    lastStatus_ = playbackStatus();
    lastVolume_ = host_.volume();
}

MediaPlayerService::~MediaPlayerService()
{
    if (!serviceName_.isEmpty()) {
        connection_.unregisterObject(kObjectPath);
        connection_.unregisterService(serviceName_);
    }
}

bool MediaPlayerService::registerOn(QDBusConnection connection)
{
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    QString name = kServiceName;
    if (!connection.registerService(name)) {
        // Another program (on another display) holds the plain name.
        name = kServiceName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!connection.registerService(name)) {
            connection.unregisterObject(kObjectPath);
            return false;
        }
    }
    connection_ = connection;
    serviceName_ = name;
    return true;
}

QString MediaPlayerService::playbackStatus() const { return host_.isPlaying() ? kPlaying : kStopped; }

QString MediaPlayerService::desktopEntry()
{
    QString entry = QGuiApplication::desktopFileName();
    if (entry.endsWith(QLatin1String(".desktop")))
        entry.chop(8);
    return entry.isEmpty() ? QStringLiteral("chorusdeck") : entry;
}

void MediaPlayerService::playbackChanged()
{
    const QString status = playbackStatus();
    if (status == lastStatus_)
        return;
    lastStatus_ = status;
    if (serviceName_.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList();
    connection_.send(signal);
}

void MediaPlayerService::volumeChanged()
{
    const double volume = host_.volume();
    if (volume == lastVolume_)
        return;
    lastVolume_ = volume;
    if (serviceName_.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << QVariantMap{{QStringLiteral("Volume"), volume}} << QStringList();
    connection_.send(signal);
}

void MediaPlayerService::later(std::function<void()> command)
{
    QTimer::singleShot(0, this, std::move(command));
}

RootAdaptor::RootAdaptor(MediaPlayerService *service) : QDBusAbstractAdaptor(service), service_(service) {}

QString RootAdaptor::identity() const { return QStringLiteral("Chorusdeck"); }

QString RootAdaptor::desktopEntry() const { return MediaPlayerService::desktopEntry(); }

QStringList RootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList RootAdaptor::supportedMimeTypes() const { return players::playableMediaTypes(); }

void RootAdaptor::Raise()
{
    service_->later([s = service_] { s->host().raiseWindow(); });
}

void RootAdaptor::Quit()
{
    service_->later([s = service_] { s->host().quit(); });
}

PlayerAdaptor::PlayerAdaptor(MediaPlayerService *service) : QDBusAbstractAdaptor(service), service_(service)
{
    setAutoRelaySignals(false);
}

QString PlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }

QVariantMap PlayerAdaptor::metadata() const
{
    // All files play at once: there is no current track to describe.
    return {{QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
}

double PlayerAdaptor::volume() const { return service_->host().volume(); }

void PlayerAdaptor::setVolume(double volume)
{
    // The protocol asks that a negative volume be taken as 0; above 1 the
    // program does not go (its mix would have to clip or be limited).
    if (!std::isfinite(volume))
        return;
    service_->host().setVolume(std::clamp(volume, 0.0, 1.0));
    service_->volumeChanged();
}

// What the button shows is read when the press happens, not when the call
// came: two quick "Play" calls start once.
void PlayerAdaptor::Play()
{
    service_->later([s = service_] {
        if (!s->host().isPlaying())
            s->host().pressStartStop();
    });
}

void PlayerAdaptor::PlayPause()
{
    service_->later([s = service_] { s->host().pressStartStop(); });
}

void PlayerAdaptor::Pause()
{
    Stop();
}

void PlayerAdaptor::Stop()
{
    service_->later([s = service_] {
        if (s->host().isPlaying())
            s->host().pressStartStop();
    });
}

} // namespace desktop
