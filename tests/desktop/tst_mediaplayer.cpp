// The media-player service as a panel or a media key reaches it: over the
// session bus, from a connection of its own, so that every call and signal
// really crosses the bus.

#include "desktop/Host.h"
#include "desktop/MediaPlayerService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The program's side, recorded: a press starts or stops as the button does.
struct RecordingHost : desktop::Host {
    // Every override only records or returns a field, so each test can check what the service
    // asked of the program.
    void openPaths(const QStringList &paths) override { opened << paths; }
    void raiseWindow() override { ++raises; }
    void quit() override { ++quits; }
    Playback playback() const override { return state; }
    // Toggles the way the program's Start/Stop button does: Stopped goes to Playing, and both
    // Playing and Over go to Stopped; so from Over, starting takes two presses.
    void pressStartStop() override
    {
        ++presses;
        state = state == Playback::Stopped ? Playback::Playing : Playback::Stopped;
        // Tells the service as the program would, so that it can signal the change; it is null
        // until init() links the two.
        if (service)
            service->playbackChanged();
    }
    int entryCount() const override { return entries; }
    // The fixed name that the Metadata test expects as the artist.
    QString firstEntryName() const override { return QStringLiteral("kick.mp3"); }

    bool playing() const { return state == Playback::Playing; }

    double volume() const override { return level; }
    void setVolume(double v) override { level = v; }

    // Set after construction, since the service is built on the host.
    desktop::MediaPlayerService *service = nullptr;
    double level = 1.0;
    QStringList opened;
    // Three entries give the "3 files" title in metadataNamesTheList.
    int raises = 0, quits = 0, presses = 0, entries = 3;
    Playback state = Playback::Stopped;
};

// The root and player interface names used in every property read and call.
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

class MediaPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rootPropertiesDescribeTheProgram();
    void playerPropertiesOnlyPlayAndStopAreOffered();
    void playPressesStartOnlyWhenStoppedStopOnlyWhenStarted();
    void playPausePressesWhateverTheButtonShows();
    void emptyListNothingToPlay();
    void everyFileOverSaysStoppedAndPlayStartsAfresh();
    void metadataNamesTheList();
    void statusChangesAreSignalledOnce();
    void volumeIsReadWrittenAndSignalled();
    void raiseAndQuitReachTheProgramOtherCommandsDoNothing();
    void nameTakenAnotherNameOfItsOwn();

public:
    // Records only the player interface's PlaybackStatus, Volume and CanPlay changes, each in its
    // own list in arrival order, so a test can compare the exact sequence and count of signals.
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
    {
        if (interface == kPlayer && changed.contains(QStringLiteral("PlaybackStatus")))
            statuses << changed.value(QStringLiteral("PlaybackStatus")).toString();
        if (interface == kPlayer && changed.contains(QStringLiteral("Volume")))
            volumes << changed.value(QStringLiteral("Volume")).toDouble();
        if (interface == kPlayer && changed.contains(QStringLiteral("CanPlay")))
            canPlays << changed.value(QStringLiteral("CanPlay")).toBool();
        Q_UNUSED(invalidated);
    }

private:
    QVariant property(const QString &interface, const QString &name);
    void call(const QString &interface, const QString &method, const QVariantList &args = {});
    bool handledEverything();

    // Starts unconnected and is replaced in initTestCase by a separate connection, so that calls
    // and signals travel through the bus daemon rather than staying in-process.
    QDBusConnection client_{QString()};
    std::unique_ptr<RecordingHost> host_;
    std::unique_ptr<desktop::MediaPlayerService> service_;
    QStringList statuses;
    QList<double> volumes;
    QList<bool> canPlays;
};

// The slot QtDBus calls needs a QObject with a real slot; this forwards.
class SignalSink : public QObject {
    Q_OBJECT
public:
    // Holds a plain pointer to the test, which outlives the sink because the sink is the test's
    // child.
    explicit SignalSink(MediaPlayerTest *test) : test_(test) {}
public slots:
    void changed(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
    {
        test_->propertiesChanged(interface, changed, invalidated);
    }

private:
    MediaPlayerTest *test_;
};

void MediaPlayerTest::initTestCase()
{
    // Without a session bus no test can run, so the whole case is skipped instead of failing.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (scripts/test starts one)");
    client_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
    QVERIFY(client_.isConnected());
    auto *sink = new SignalSink(this);
    sink->setParent(this);
    // The empty service matches any sender at the object path, so the service's signals are caught
    // whatever bus name it ends up with.
    QVERIFY(client_.connect(QString(), desktop::MediaPlayerService::kObjectPath,
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                            sink, SLOT(changed(QString, QVariantMap, QStringList))));
}

// Each test gets a fresh host and service, so presses, volume and signals never carry over.
void MediaPlayerTest::init()
{
    host_ = std::make_unique<RecordingHost>();
    service_ = std::make_unique<desktop::MediaPlayerService>(*host_);
    host_->service = service_.get();
    // The service registers on the shared session connection, which is a different connection from
    // client_.
    QVERIFY(service_->registerOn(QDBusConnection::sessionBus()));
    QCOMPARE(service_->serviceName(), desktop::MediaPlayerService::kServiceName);
    // Signals of the test before may still be on their way: a call answered
    // over the same bus comes after them.
    property(kPlayer, QStringLiteral("PlaybackStatus"));
    QCoreApplication::processEvents();
    // Only after that round trip are the lists emptied, so leftovers from the previous test cannot
    // land in them.
    statuses.clear();
    volumes.clear();
    canPlays.clear();
}

// The service is destroyed first, while the host it was built on still exists.
void MediaPlayerTest::cleanup()
{
    service_.reset();
    host_.reset();
}

// Returns an invalid QVariant on any error reply, so a failed read makes the caller's comparison
// fail instead of crashing.
QVariant MediaPlayerTest::property(const QString &interface, const QString &name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service_->serviceName(), desktop::MediaPlayerService::kObjectPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << interface << name;
    // BlockWithGui keeps this thread's event loop running during the wait, which the service in
    // this same process needs in order to answer; the wait is capped at 5000 ms.
    const QDBusMessage reply = client_.call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << reply.errorMessage();
        return {};
    }
    // Get answers with one variant argument that wraps a QDBusVariant, which is unwrapped to the
    // plain value.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// A failed reply is recorded with its error text; QVERIFY2 only leaves this helper, so the calling
// test goes on to its next step.
void MediaPlayerTest::call(const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service_->serviceName(), desktop::MediaPlayerService::kObjectPath,
                                                    interface, method);
    m.setArguments(args);
    const QDBusMessage reply = client_.call(m, QDBus::BlockWithGui, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

void MediaPlayerTest::rootPropertiesDescribeTheProgram()
{
    QCOMPARE(property(kRoot, QStringLiteral("Identity")).toString(), QStringLiteral("Chorusdeck"));
    QCOMPARE(property(kRoot, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("chorusdeck"));
    QCOMPARE(property(kRoot, QStringLiteral("CanQuit")).toBool(), true);
    QCOMPARE(property(kRoot, QStringLiteral("CanRaise")).toBool(), true);
    QCOMPARE(property(kRoot, QStringLiteral("HasTrackList")), QVariant(false));
    QCOMPARE(property(kRoot, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{"file"});
    const QStringList types = property(kRoot, QStringLiteral("SupportedMimeTypes")).toStringList();
    QVERIFY(types.contains(QStringLiteral("audio/mpeg")));
    QVERIFY(types.contains(QStringLiteral("audio/flac")));
#ifdef CHORUS_DESKTOP_ENTRY
    // The menu entry offers the program for exactly what it says here.
    QFile entry(QStringLiteral(CHORUS_DESKTOP_ENTRY));
    // The desktop entry's MimeType list must match SupportedMimeTypes exactly, apart from order.
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList offered;
    for (const QString &line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("MimeType=")))
            offered = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList told = types;
    // Both lists are sorted so that only their contents are compared.
    offered.sort();
    told.sort();
    QCOMPARE(told, offered);
#endif
}

void MediaPlayerTest::playerPropertiesOnlyPlayAndStopAreOffered()
{
    QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    for (const char *yes : {"CanPlay", "CanControl"})
        QVERIFY2(property(kPlayer, QLatin1String(yes)) == QVariant(true), yes);
    for (const char *no : {"CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
        QVERIFY2(property(kPlayer, QLatin1String(no)) == QVariant(false), no);
    QCOMPARE(property(kPlayer, QStringLiteral("Rate")).toDouble(), 1.0);
    QCOMPARE(property(kPlayer, QStringLiteral("Position")).toLongLong(), 0);
    QVERIFY(property(kPlayer, QStringLiteral("Metadata")).isValid());

    // Everything at once, as a panel reads it.
    QDBusMessage m = QDBusMessage::createMethodCall(service_->serviceName(), desktop::MediaPlayerService::kObjectPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
    // GetAll answers with a single map of every property, which qdbus_cast unpacks.
    m << kPlayer;
    const QDBusMessage reply = client_.call(m, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    QVERIFY(all.contains(QStringLiteral("Volume")));
    QVERIFY(all.contains(QStringLiteral("MaximumRate")));
}

// The reply comes before the press, so each press count is waited for with QTRY_COMPARE.
void MediaPlayerTest::playPressesStartOnlyWhenStoppedStopOnlyWhenStarted()
{
    call(kPlayer, QStringLiteral("Play"));
    QTRY_COMPARE(host_->presses, 1);
    call(kPlayer, QStringLiteral("Play"));
    // Waits until the second Play has been handled, so a press count still at 1 shows that it did
    // nothing.
    QVERIFY(handledEverything());
    QCOMPARE(host_->presses, 1); // playing already
    QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    // No pause is offered: a call changes nothing.
    call(kPlayer, QStringLiteral("Pause"));
    // Two presses in total after Stop show that Pause pressed nothing.
    call(kPlayer, QStringLiteral("Stop"));
    QTRY_COMPARE(host_->presses, 2);
    QVERIFY(!host_->playing());
    call(kPlayer, QStringLiteral("Stop"));
    QVERIFY(handledEverything());
    QCOMPARE(host_->presses, 2); // stopped already

    call(kPlayer, QStringLiteral("Play"));
    QTRY_COMPARE(host_->presses, 3);
    call(kPlayer, QStringLiteral("Stop"));
    QTRY_COMPARE(host_->presses, 4);
    QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// Unlike Play and Stop, PlayPause presses in either state.
void MediaPlayerTest::playPausePressesWhateverTheButtonShows()
{
    call(kPlayer, QStringLiteral("PlayPause"));
    QTRY_COMPARE(host_->presses, 1);
    QVERIFY(host_->playing());
    call(kPlayer, QStringLiteral("PlayPause"));
    QTRY_COMPARE(host_->presses, 2);
    QVERIFY(!host_->playing());
}

// With no entries, playbackChanged() leads the service to re-read the count and signal CanPlay
// false.
void MediaPlayerTest::emptyListNothingToPlay()
{
    host_->entries = 0;
    service_->playbackChanged();
    QTRY_COMPARE(canPlays, QList<bool>{false});
    QCOMPARE(property(kPlayer, QStringLiteral("CanPlay")), QVariant(false));
    call(kPlayer, QStringLiteral("Play"));
    call(kPlayer, QStringLiteral("PlayPause"));
    QVERIFY(handledEverything());
    QCOMPARE(host_->presses, 0); // no "No files added." box for each press
    const QVariantMap data = qdbus_cast<QVariantMap>(property(kPlayer, QStringLiteral("Metadata")));
    // With nothing listed, the metadata has no title.
    QVERIFY(!data.contains(QStringLiteral("xesam:title")));

    host_->entries = 1;
    // listChanged() is the program's way of reporting a new entry count, and it brings the signal
    // for CanPlay true.
    service_->listChanged();
    QTRY_COMPARE(canPlays, QList<bool>({false, true}));
}

void MediaPlayerTest::everyFileOverSaysStoppedAndPlayStartsAfresh()
{
    call(kPlayer, QStringLiteral("Play"));
    QTRY_COMPARE(statuses, QStringList{QStringLiteral("Playing")});
    // The files end by themselves: nobody presses anything, the button still
    // says "Stop".
    host_->state = desktop::Host::Playback::Over;
    // No playbackChanged() is called after the state is set to Over, so this Stopped signal comes
    // from the service reading playback() by itself.
    QTRY_COMPARE(statuses, QStringList({QStringLiteral("Playing"), QStringLiteral("Stopped")}));
    QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    // Play: the stop and a new start.
    call(kPlayer, QStringLiteral("Play"));
    // From Over, Play presses twice: 1 (start) + Over→Stopped + Stopped→Playing gives 3.
    QTRY_COMPARE(host_->presses, 3);
    QVERIFY(host_->playing());
    host_->state = desktop::Host::Playback::Over;
    call(kPlayer, QStringLiteral("PlayPause"));
    // PlayPause from Over likewise presses twice, 3 to 5, and ends Playing.
    QTRY_COMPARE(host_->presses, 5);
    QVERIFY(host_->playing());
    // Stop from there only stops.
    host_->state = desktop::Host::Playback::Over;
    call(kPlayer, QStringLiteral("Stop"));
    // Stop from Over presses once, 5 to 6, ending Stopped.
    QTRY_COMPARE(host_->presses, 6);
    QCOMPARE(host_->state, desktop::Host::Playback::Stopped);
}

void MediaPlayerTest::metadataNamesTheList()
{
    const QVariantMap data = qdbus_cast<QVariantMap>(property(kPlayer, QStringLiteral("Metadata")));
    // The title carries the entry count, 3 here, and the artist list carries the first entry's
    // name.
    QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Chorusdeck — 3 files"));
    QCOMPARE(data.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{"kick.mp3"});
    QVERIFY(qdbus_cast<QDBusObjectPath>(data.value(QStringLiteral("mpris:trackid"))).path() !=
            QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

void MediaPlayerTest::statusChangesAreSignalledOnce()
{
    call(kPlayer, QStringLiteral("Play"));
    QTRY_COMPARE(statuses, QStringList{QStringLiteral("Playing")});
    // A change the program reports without a status change says nothing.
    service_->playbackChanged();
    call(kPlayer, QStringLiteral("Stop"));
    QTRY_COMPARE(statuses, QStringList({QStringLiteral("Playing"), QStringLiteral("Stopped")}));
    QVERIFY(handledEverything());
    // After handledEverything no late signal can still be on its way, so two entries means no
    // duplicate.
    QCOMPARE(statuses.size(), 2);
}

void MediaPlayerTest::volumeIsReadWrittenAndSignalled()
{
    QCOMPARE(property(kPlayer, QStringLiteral("Volume")).toDouble(), 1.0);
    const auto setVolume = [&](double v) {
        QDBusMessage m = QDBusMessage::createMethodCall(service_->serviceName(), desktop::MediaPlayerService::kObjectPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Set"));
        // Set takes the new value wrapped in a QDBusVariant, as the Properties interface requires.
        m << kPlayer << QStringLiteral("Volume") << QVariant::fromValue(QDBusVariant(v));
        QCOMPARE(client_.call(m, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
    };
    setVolume(0.5);
    // Read straight from the host with no waiting: the service applies the value before it answers
    // Set.
    QCOMPARE(host_->level, 0.5);
    QCOMPARE(property(kPlayer, QStringLiteral("Volume")).toDouble(), 0.5);
    QTRY_COMPARE(volumes, QList<double>{0.5});
    // Below 0 is 0, above 1 is 1.
    setVolume(-2);
    // Out-of-range values are clamped before they reach the host: -2 becomes 0.0 and 7 becomes
    // 1.0, and each clamped value is also signalled.
    QCOMPARE(host_->level, 0.0);
    setVolume(7);
    QCOMPARE(host_->level, 1.0);
    // A change made in the program is told as well, once.
    host_->level = 0.25;
    service_->volumeChanged();
    service_->volumeChanged();
    // Two volumeChanged() calls for one new level bring just one 0.25; the 50 ms wait gives any
    // second signal time to arrive before the count is checked.
    QTRY_COMPARE(volumes, QList<double>({0.5, 0.0, 1.0, 0.25}));
    QTest::qWait(50);
    QCOMPARE(volumes.size(), 4);
}

void MediaPlayerTest::raiseAndQuitReachTheProgramOtherCommandsDoNothing()
{
    call(kRoot, QStringLiteral("Raise"));
    QTRY_COMPARE(host_->raises, 1);
    // Each of these is answered successfully but has no effect, which the press count later
    // confirms.
    call(kPlayer, QStringLiteral("Next"));
    call(kPlayer, QStringLiteral("Previous"));
    call(kPlayer, QStringLiteral("Seek"), {qlonglong(5000000)});
    call(kPlayer, QStringLiteral("SetPosition"),
         {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))),
          qlonglong(0)});
    // Local files are added; other places are not this player's.
    call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("http://example.org/x.mp3")});
    call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("file://server/share/x.mp3")});
    call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("file:///tmp/a%20b.mp3")});
    call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("file://localhost/tmp/c.mp3")});
    QTRY_COMPARE(host_->opened, QStringList({"/tmp/a b.mp3", "/tmp/c.mp3"}));
    QCOMPARE(host_->presses, 0);
    call(kRoot, QStringLiteral("Quit"));
    QTRY_COMPARE(host_->quits, 1);
}

// A second service on a second connection of its own, while the first still holds the well-known
// name, registers under that name plus an ".instance" suffix.
void MediaPlayerTest::nameTakenAnotherNameOfItsOwn()
{
    RecordingHost otherHost;
    desktop::MediaPlayerService other(otherHost);
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    QVERIFY(other.registerOn(second));
    QVERIFY(other.serviceName().startsWith(desktop::MediaPlayerService::kServiceName + QStringLiteral(".instance")));
    // Checked from the client connection, so the suffixed name is shown to be visible on the bus
    // itself.
    QVERIFY(client_.interface()->isServiceRegistered(other.serviceName()));
}

// The service handles calls in the order they come, each command on its own
// turn of the event loop: once a Raise sent after them has reached the
// program, so has everything before it, and a signal it sent before that
// has come back over the bus ahead of the answer to a later call.
bool MediaPlayerTest::handledEverything()
{
    // The count is taken before the Raise so that any earlier raise is not mistaken for this one.
    const int raises = host_->raises;
    call(kRoot, QStringLiteral("Raise"));
    // Gives up after 5000 ms and returns false, which the caller's QVERIFY reports.
    if (!QTest::qWaitFor([&] { return host_->raises > raises; }, 5000))
        return false;
    // This round trip and the event processing that follows deliver any signal sent before the
    // Raise to the lists.
    property(kPlayer, QStringLiteral("PlaybackStatus"));
    QCoreApplication::processEvents();
    return true;
}

// A full application object is used here rather than the GUI-less one the command-line test uses.
QTEST_MAIN(MediaPlayerTest)
#include "tst_mediaplayer.moc"
