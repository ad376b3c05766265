#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace desktop {

class Host;

// The program as a media player on the session bus (MPRIS 2), so that media
// keys, panels and phones can start and stop it: "Play" presses "Start
// Playing", "Stop" presses "Stop". The status says "Playing" only while
// something can still be heard; after every file of a start has ended, "Play"
// stops and starts afresh in one, as the panel's button promises. There is no
// pause, track, position or rate to control; "Volume" is the program's one
// volume; "OpenUri" adds a local file.
class MediaPlayerService : public QObject {
    Q_OBJECT
public:
    static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.chorusdeck");

    explicit MediaPlayerService(Host &host, QObject *parent = nullptr);
    ~MediaPlayerService() override;

    // Puts the service on the bus under kServiceName, or, when another
    // program holds that, under a name of its own as the protocol allows.
    // False when there is no bus or it refuses both.
    bool registerOn(QDBusConnection connection);
    QString serviceName() const { return serviceName_; }

    // The playback or the playlist may have changed: listeners are told of
    // the properties that did (status, whether Play can do anything, what
    // the panel shows).
    void playbackChanged();
    // The program's volume changed (by any way): listeners are told.
    void volumeChanged();
    // The playlist changed: told a moment later, once for a whole folder's
    // files.
    void listChanged();

    Host &host() { return host_; }
    QString playbackStatus() const;
    bool canPlay() const;
    QVariantMap metadata() const;
    // The desktop file the program is installed with, without ".desktop".
    static QString desktopEntry();

private:
    // Runs a command after the bus call has been answered: pressing the
    // button can run a start sequence that waits for minutes.
    void later(std::function<void()> command);
    // PropertiesChanged for the player's interface, once the name is ours.
    void tellChanged(const QVariantMap &changed);
    friend class PlayerAdaptor;
    friend class RootAdaptor;

    Host &host_;
    QDBusConnection connection_;
    QString serviceName_;
    QString lastStatus_;
    double lastVolume_ = -1;
    bool lastCanPlay_ = false;
    QVariantMap lastMetadata_;
    // While "Playing", the files' ends are looked for: nothing else tells
    // of them.
    QTimer poll_;
    QTimer listChanged_;
};

class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(bool Fullscreen READ fullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit RootAdaptor(MediaPlayerService *service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    bool fullscreen() const { return false; }
    bool canSetFullscreen() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    MediaPlayerService *service_;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ no)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit PlayerAdaptor(MediaPlayerService *service);

    QString playbackStatus() const;
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const;
    // The program's one volume over every file.
    double volume() const;
    void setVolume(double volume);
    bool canPlay() const { return service_->canPlay(); }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Play();
    void PlayPause();
    void Pause();
    void Stop();
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &uri);

signals:
    void Seeked(qlonglong position);

private:
    MediaPlayerService *service_;
};

} // namespace desktop
