// The real program as the desktop meets it, in the X server, session bus and
// sound server that scripts/test starts: files and folders on the command
// line, a second launch handing over more, the media-player service starting
// and stopping them (heard in a recording of the sink), a program killed
// outright leaving nothing in the way of the next, --help and --version
// without a display.

#include "Recording.h"

#include "platform/Clock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace e2e;

namespace {

// The session-bus name whose presence serviceUp() checks and to which every D-Bus call here goes.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.chorusdeck");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// Length of each generated tone, and also the stretch before Stop over which the tones must be
// heard.
constexpr double kToneSeconds = 1.5;

// Example: frames(1.5) is 66150.
size_t frames(double seconds) { return size_t(seconds * kRate); }

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpAndVersionAnswerWithoutADisplay();
    void commandLineSecondLaunchMediaKeysHeardInTheRecordingThenQuit();
    void killedProgramLeavesNothingInTheWayOfTheNext();

public slots:
    // Appends each PlaybackStatus change in arrival order, so the test can compare the exact
    // sequence. Other interfaces and properties are ignored.
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == kPlayer && changed.contains(QStringLiteral("PlaybackStatus")))
            statuses_ << changed.value(QStringLiteral("PlaybackStatus")).toString();
    }

private:
    QProcessEnvironment environment() const;
    std::unique_ptr<QProcess> launch(const QStringList &arguments, const QString &folder = QString());
    bool serviceUp() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService); }
    QString status();
    void call(const QString &method);

    // Holds the media tree and the program's config, home and runtime folders for the whole test
    // case.
    QTemporaryDir work_;
    QString media_;
    std::string source_;
    QStringList statuses_;
};

void DesktopTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY") ||
        !QDBusConnection::sessionBus().isConnected())
        QSKIP("no X server, session bus or sound server (scripts/test starts them)");
    source_ = testenv::monitorSource();
    media_ = work_.filePath(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(media_ + QStringLiteral("/Set/Deep")));
    for (const char *d : {"config", "home", "runtime"})
        QVERIFY(QDir().mkpath(work_.filePath(QLatin1String(d))));
    // The runtime folder is made owner-only before any launch uses it.
    QFile::setPermissions(work_.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Given as a file; inside a given folder, one level down; skipped there
    // for its "~"; handed over by a second launch.
    QVERIFY(makeTone(media_ + QStringLiteral("/tone300.mp3"), 300, kToneSeconds));
    QVERIFY(makeTone(media_ + QStringLiteral("/Set/Deep/tone500.mp3"), 500, kToneSeconds));
    QVERIFY(makeTone(media_ + QStringLiteral("/Set/~tone900.mp3"), 900, kToneSeconds));
    QVERIFY(makeTone(media_ + QStringLiteral("/tone700.mp3"), 700, kToneSeconds));

    // No start screen; every file loops, so each one sounds while playing.
    QFile settings(work_.filePath(QStringLiteral("config/Tavenrook.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Chorusdeck]\nShowAgain=1\nCheck1=1\n");
    settings.close();

    // An empty service name accepts PropertiesChanged on kPath from any sender, so signals from
    // each launched instance arrive here.
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("PropertiesChanged"), this,
                                                  SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
}

QProcessEnvironment DesktopTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), work_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work_.filePath(QStringLiteral("runtime")));
    // Removing QT_QPA_PLATFORM makes the program use the real X display even when the test itself
    // runs offscreen.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

std::unique_ptr<QProcess> DesktopTest::launch(const QStringList &arguments, const QString &folder)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    // The program's stderr shows in the test log, while stdout stays readable.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!folder.isEmpty())
        p->setWorkingDirectory(folder);
    p->start(QStringLiteral(CHORUS_PROGRAM), arguments);
    return p;
}

QString DesktopTest::status()
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << kPlayer << QStringLiteral("PlaybackStatus");
    // Waits up to 5 s. An error reply has no arguments, so the result is an empty string and
    // comparisons fail instead of crashing.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::BlockWithGui, 5000);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

void DesktopTest::call(const QString &method)
{
    // Quit belongs to the root media-player interface, and every other method here to the Player
    // interface.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kPath,
                                       method == QLatin1String("Quit") ? QStringLiteral("org.mpris.MediaPlayer2")
                                                                       : kPlayer,
                                       method),
        QDBus::BlockWithGui, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(method + ": " + reply.errorMessage()));
}

void DesktopTest::helpAndVersionAnswerWithoutADisplay()
{
    QProcessEnvironment bare = environment();
    // Without a display or session bus, a clean exit shows that these options are answered before
    // either is needed.
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        bare.remove(QLatin1String(v));
    for (const char *option : {"--help", "--version"}) {
        QProcess p;
        p.setProcessEnvironment(bare);
        // A media file is also given, so the option has to win over opening it.
        p.start(QStringLiteral(CHORUS_PROGRAM), {QLatin1String(option), media_ + QStringLiteral("/tone300.mp3")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        QVERIFY2(out.startsWith(QLatin1String(option) == QLatin1String("--help") ? "Usage: chorusdeck "
                                                                                 : "Chorusdeck "),
                 qPrintable(out));
    }
}

void DesktopTest::commandLineSecondLaunchMediaKeysHeardInTheRecordingThenQuit()
{
    std::unique_ptr<QProcess> first =
        launch({media_ + QStringLiteral("/tone300.mp3"), media_ + QStringLiteral("/Set")});
    QVERIFY(first->waitForStarted());
    // The service comes up when start-up is over and the list is filled.
    QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    QCOMPARE(status(), QStringLiteral("Stopped"));

    // A relative path, read against the second launch's own folder.
    std::unique_ptr<QProcess> second = launch({QStringLiteral("tone700.mp3")}, media_);
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames();
    QCOMPARE(names.filter(QStringLiteral("org.mpris.MediaPlayer2.")).size(), 1);

    Recorder recording(source_);
    QVERIFY(recording.started());
    // Half a second of recording before Play gives the analysis a silent lead-in.
    QTest::qWait(500);
    statuses_.clear();
    // Monotonic timestamps, which recording.frameAt turns into recording frames.
    const double playCalled = platform::monotonicSeconds();
    call(QStringLiteral("Play"));
    // An exact list means Play caused exactly one status change.
    QTRY_COMPARE_WITH_TIMEOUT(statuses_, QStringList{QStringLiteral("Playing")}, 5000);
    QCOMPARE(status(), QStringLiteral("Playing"));
    // Plays for twice the tone length, so the last kToneSeconds before Stop lie well after
    // playback began.
    QTest::qWait(int(kToneSeconds * 2 * 1000));
    const double stopCalled = platform::monotonicSeconds();
    call(QStringLiteral("Stop"));
    QTRY_COMPARE_WITH_TIMEOUT(statuses_, QStringList({QStringLiteral("Playing"), QStringLiteral("Stopped")}), 5000);
    // Keeps recording for a second after Stop so the check for silence after Stop has frames to
    // examine.
    QTest::qWait(1000);
    recording.stop();
    // Setting CHORUS_E2E_KEEP saves the raw interleaved float samples to that folder for
    // inspection.
    if (const QString keep = qEnvironmentVariable("CHORUS_E2E_KEEP"); !keep.isEmpty()) {
        QFile f(keep + QStringLiteral("/desktop.f32"));
        if (f.open(QIODevice::WriteOnly))
            f.write(reinterpret_cast<const char *>(recording.samples().data()),
                    qint64(recording.samples().size() * sizeof(float)));
    }

    // Every file given or handed over sounds between Play and Stop; the
    // skipped one never does; nothing does a moment after Stop.
    const size_t from = size_t(std::max(0.0, recording.frameAt(playCalled)));
    const size_t to = size_t(std::max(0.0, recording.frameAt(stopCalled)));
    QVERIFY2(to > from + frames(kToneSeconds), "the recording missed the playing stretch");
    float loudest = 0;
    std::map<int, std::vector<float>> envelopes;
    for (int f : {300, 500, 700, 900}) {
        envelopes[f] = toneEnvelope(recording.samples(), f);
        // The loudest level of any tone while playing is the reference for every threshold below.
        loudest = std::max(loudest, maxIn(envelopes[f], from, to));
    }
    QVERIFY2(loudest > 0.01f, "nothing was heard");
    for (int f : {300, 500, 700}) {
        // Over the last 66150 frames before Stop, each played tone must be at or above half the
        // loudest level more than 90% of the time.
        const double share = shareAtLeast(envelopes[f], to - frames(kToneSeconds), to, 0.5f * loudest);
        qInfo("%d Hz: at least half the loudest level for %.0f%% of the last %.1f s before Stop", f, share * 100,
              kToneSeconds);
        QVERIFY2(share > 0.9, qPrintable(QStringLiteral("%1 Hz did not sound throughout").arg(f)));
    }
    // Where the others begin, their onsets leak into every envelope for a
    // moment; a file that played would be there all the time.
    const double skipped = shareAtLeast(envelopes[900], to - frames(kToneSeconds), to, 0.25f * loudest);
    qInfo("900 Hz (the skipped file): at least a quarter of the loudest level for %.1f%% of that time",
          skipped * 100);
    QVERIFY2(skipped < 0.02, "the file skipped for its \"~\" sounded");
    // Skips 0.5 s (22050 frames) after Stop for output latency, then requires near silence to the
    // end of the recording.
    const size_t quietFrom = to + frames(0.5);
    for (int f : {300, 500, 700})
        QVERIFY2(maxIn(envelopes[f], quietFrom, recording.frames()) < 0.05f * loudest, "sound after Stop");

    call(QStringLiteral("Quit"));
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);
    // The name disappears only after the process has released it or exited.
    QTRY_VERIFY(!serviceUp());
}

void DesktopTest::killedProgramLeavesNothingInTheWayOfTheNext()
{
    // Launched with no files, only to be killed.
    std::unique_ptr<QProcess> killed = launch({});
    QVERIFY(killed->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    ::kill(pid_t(killed->processId()), SIGKILL);
    QVERIFY(killed->waitForFinished(5000));
    // The bus drops a dead process's names, so only the leftover socket remains.
    QTRY_VERIFY(!serviceUp());

    // Its socket is still there; the next launch must not hand over to it.
    QVERIFY(!QDir(work_.filePath(QStringLiteral("runtime")))
                 .entryList({QStringLiteral("chorusdeck-*")}, QDir::System | QDir::Files)
                 .isEmpty());
    // Must start a full instance whose service comes up, not hand over to the dead one's socket
    // and exit.
    std::unique_ptr<QProcess> next = launch({media_ + QStringLiteral("/tone300.mp3")});
    QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    QCOMPARE(next->state(), QProcess::Running);
    call(QStringLiteral("Quit"));
    QVERIFY(next->waitForFinished(10000));
    QCOMPARE(next->exitCode(), 0);
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
