#include "desktop/MediaPlayerService.h"

#include "desktop/Host.h"
#include "players/PlayableFormats.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace desktop {

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPlaying = QStringLiteral("Playing");
const QString kStopped = QStringLiteral("Stopped");
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// The whole list is one "track": every file plays at once.
const QString kListTrack = QStringLiteral("/example/tavenrook/Chorusdeck/Playlist");

} // namespace

MediaPlayerService::MediaPlayerService(Host &host, QObject *parent)
    : QObject(parent), host_(host), connection_(QString())
{
    new RootAdaptor(this);
    new PlayerAdaptor(this);
    lastStatus_ = playbackStatus();
    lastVolume_ = host_.volume();
    lastCanPlay_ = canPlay();
    lastMetadata_ = metadata();
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &MediaPlayerService::playbackChanged);
    if (lastStatus_ == kPlaying)
        poll_.start();
    listChanged_.setSingleShot(true);
    listChanged_.setInterval(100);
    connect(&listChanged_, &QTimer::timeout, this, &MediaPlayerService::playbackChanged);
}

void MediaPlayerService::listChanged()
{
    if (!listChanged_.isActive())
        listChanged_.start();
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

QString MediaPlayerService::playbackStatus() const
{
    return host_.playback() == Host::Playback::Playing ? kPlaying : kStopped;
}

bool MediaPlayerService::canPlay() const { return host_.entryCount() > 0; }

QVariantMap MediaPlayerService::metadata() const
{
    const int count = host_.entryCount();
    if (count == 0)
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    // Panels show the title and, under it, the artist: the list as a whole,
    // and the first file by name.
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kListTrack))},
            {QStringLiteral("xesam:title"),
             count == 1 ? QCoreApplication::translate("desktop::MediaPlayerService", "Chorusdeck — one file")
                        : QCoreApplication::translate("desktop::MediaPlayerService", "Chorusdeck — %n files", nullptr,
                                                      count)},
            {QStringLiteral("xesam:artist"), QStringList{host_.firstEntryName()}}};
}

QString MediaPlayerService::desktopEntry()
{
    QString entry = QGuiApplication::desktopFileName();
    if (entry.endsWith(QLatin1String(".desktop")))
        entry.chop(8);
    return entry.isEmpty() ? QStringLiteral("chorusdeck") : entry;
}

void MediaPlayerService::playbackChanged()
{
    QVariantMap changed;
    const QString status = playbackStatus();
    if (status != lastStatus_) {
        lastStatus_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (status == kPlaying)
        poll_.start();
    else
        poll_.stop();
    const bool play = canPlay();
    if (play != lastCanPlay_) {
        lastCanPlay_ = play;
        changed.insert(QStringLiteral("CanPlay"), play);
    }
    const QVariantMap data = metadata();
    if (data != lastMetadata_) {
        lastMetadata_ = data;
        changed.insert(QStringLiteral("Metadata"), data);
    }
    if (!changed.isEmpty())
        tellChanged(changed);
}

void MediaPlayerService::tellChanged(const QVariantMap &changed)
{
    if (serviceName_.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    connection_.send(signal);
}

void MediaPlayerService::volumeChanged()
{
    const double volume = host_.volume();
    if (volume == lastVolume_)
        return;
    lastVolume_ = volume;
    tellChanged({{QStringLiteral("Volume"), volume}});
}

void MediaPlayerService::later(std::function<void()> command)
{
    QTimer::singleShot(0, this, std::move(command));
}

RootAdaptor::RootAdaptor(MediaPlayerService *service) : QDBusAbstractAdaptor(service), service_(service) {}

QString RootAdaptor::identity() const { return QStringLiteral("Chorusdeck"); }

QString RootAdaptor::desktopEntry() const { return MediaPlayerService::desktopEntry(); }

QStringList RootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList RootAdaptor::supportedMimeTypes() const
{
    // Saved lists too: a list file opens as the list, as the menu entry says.
    return players::playableMediaTypes() << QStringLiteral("audio/x-mpegurl");
}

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

QVariantMap PlayerAdaptor::metadata() const { return service_->metadata(); }

namespace {

// A start from a panel: nothing on an empty list (the button would put up a
// message box the panel's user may not even see), a stop and a start in one
// after every file has ended.
void play(Host &host)
{
    if (host.entryCount() == 0)
        return;
    switch (host.playback()) {
    case Host::Playback::Playing:
        return;
    case Host::Playback::Over:
        host.pressStartStop();
        if (host.playback() != Host::Playback::Stopped)
            return; // the stop did not go through: no second start on top
        [[fallthrough]];
    case Host::Playback::Stopped:
        host.pressStartStop();
        return;
    }
}

} // namespace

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

// The state is read when the press happens, not when the call came: two
// quick "Play" calls start once.
void PlayerAdaptor::Play()
{
    service_->later([s = service_] { play(s->host()); });
}

void PlayerAdaptor::PlayPause()
{
    service_->later([s = service_] {
        if (s->host().playback() == Host::Playback::Playing)
            s->host().pressStartStop();
        else
            play(s->host());
    });
}

// There is no pause (CanPause is false): every file would have to go on
// from where it was, on one frame again.
void PlayerAdaptor::Pause() {}

void PlayerAdaptor::Stop()
{
    service_->later([s = service_] {
        if (s->host().playback() != Host::Playback::Stopped)
            s->host().pressStartStop();
    });
}

void PlayerAdaptor::OpenUri(const QString &uri)
{
    const QUrl url(uri);
    // Files of this machine only: a host name would make it a network path.
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return;
    QUrl local = url;
    local.setHost(QString());
    const QString path = local.toLocalFile();
    service_->later([s = service_, path] { s->host().openPaths({path}); });
}

} // namespace desktop
