// The real program while it starts, on a session bus of the test's own: a
// request to end it while the command line's folders are read ends it; a
// running program that is stuck does not hold up the next launch; names
// that are not UTF-8 reach the list, from the command line and from a
// second launch; hundreds of voices under a memory limit end the program
// with a message, never a crash.

#include "Recording.h"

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
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.chorusdeck");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

} // namespace

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void requestToEndWhileFoldersAreRead_data();
    void requestToEndWhileFoldersAreRead();
    void aStuckProgramDoesNotHoldUpTheNextLaunch();
    void namesThatAreNotUtf8ReachTheList_data();
    void namesThatAreNotUtf8ReachTheList();
    void outOfMemoryEndsWithAMessage();

private:
    QProcessEnvironment environment() const;
    std::unique_ptr<QProcess> launch(const QStringList &arguments, const QString &program = CHORUS_PROGRAM);
    bool serviceUp() { return bus_.interface()->isServiceRegistered(kService); }
    QDBusMessage call(const QString &interface, const QString &method);
    QString playbackStatus(const QString &property = QStringLiteral("PlaybackStatus"));
    void end(QProcess &program);

    QTemporaryDir work_;
    QProcess busDaemon_;
    QString busAddress_;
    QDBusConnection bus_{QString()};
};

void StartUpTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X server (scripts/test starts one)");
    busDaemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!busDaemon_.waitForStarted() || !busDaemon_.waitForReadyRead(10000))
        QSKIP("no dbus-daemon to run a session bus of the test's own");
    busAddress_ = QString::fromLocal8Bit(busDaemon_.readLine()).trimmed();
    bus_ = QDBusConnection::connectToBus(busAddress_, QStringLiteral("startup-test"));
    QVERIFY(bus_.isConnected());

    for (const char *d : {"config", "home", "runtime", "tree"})
        QVERIFY(QDir().mkpath(work_.filePath(QLatin1String(d))));
    QFile::setPermissions(work_.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile settings(work_.filePath(QStringLiteral("config/Tavenrook.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Chorusdeck]\nShowAgain=1\n");
    settings.close();
    // Enough files that reading them takes a while after the window shows.
    for (int d = 0; d < 150; ++d) {
        const QString folder = work_.filePath(QStringLiteral("tree/%1").arg(d));
        QVERIFY(QDir().mkpath(folder));
        for (int f = 0; f < 200; ++f)
            QFile(folder + QStringLiteral("/%1.mp3").arg(f)).open(QIODevice::WriteOnly);
    }
}

QProcessEnvironment StartUpTest::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), work_.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work_.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

std::unique_ptr<QProcess> StartUpTest::launch(const QStringList &arguments, const QString &program)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->start(program, arguments);
    return p;
}

QDBusMessage StartUpTest::call(const QString &interface, const QString &method)
{
    return bus_.call(QDBusMessage::createMethodCall(kService, kPath, interface, method), QDBus::Block, 5000);
}

QString StartUpTest::playbackStatus(const QString &property)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << QStringLiteral("org.mpris.MediaPlayer2.Player") << property;
    const QDBusMessage reply = bus_.call(m, QDBus::Block, 5000);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

void StartUpTest::end(QProcess &program)
{
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(10000), "the program went on");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void StartUpTest::requestToEndWhileFoldersAreRead_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
    QTest::newRow("media keys' Quit") << "Quit";
}

// The media-player service is offered as the window shows, and the folders
// are read right after: the request comes while they are.
void StartUpTest::requestToEndWhileFoldersAreRead()
{
    QFETCH(QString, request);
    std::unique_ptr<QProcess> program = launch({work_.filePath(QStringLiteral("tree"))});
    QVERIFY(program->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    if (request == QLatin1String("Quit")) {
        call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
    } else {
        ::kill(pid_t(program->processId()), request == QLatin1String("SIGINT") ? SIGINT : SIGTERM);
    }
    QVERIFY2(program->waitForFinished(10000), "a program without a window went on");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

void StartUpTest::aStuckProgramDoesNotHoldUpTheNextLaunch()
{
    std::unique_ptr<QProcess> first = launch({});
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    ::kill(pid_t(first->processId()), SIGSTOP); // takes connections, answers none

    std::unique_ptr<QProcess> second = launch({work_.filePath(QStringLiteral("tree/0/0.mp3"))});
    second->setReadChannel(QProcess::StandardError);
    QByteArray said;
    while (!said.contains("did not answer") && second->waitForReadyRead(20000))
        said += second->readAllStandardError();
    QVERIFY2(said.contains("did not answer; this one starts on its own"), said.constData());
    QCOMPARE(second->state(), QProcess::Running);
    end(*second);

    ::kill(pid_t(first->processId()), SIGCONT);
    end(*first);
}

void StartUpTest::namesThatAreNotUtf8ReachTheList_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::addColumn<bool>("asAddress");
    QTest::newRow("command line") << false << false;
    QTest::newRow("file: address") << false << true;
    QTest::newRow("second launch") << true << false;
}

// A list with an entry starts playing on Play; an empty one does not.
void StartUpTest::namesThatAreNotUtf8ReachTheList()
{
    QFETCH(bool, handedOver);
    QFETCH(bool, asAddress);
    const QByteArray folder = QFile::encodeName(work_.path());
    QVERIFY(!folder.contains('%') && !folder.contains('\\') && !folder.contains('\''));
    const QByteArray name = folder + "/latin1-\xe9t\xe9.mp3";
    FILE *made = std::fopen(name.constData(), "w");
    QVERIFY(made);
    std::fclose(made);
    // Through a shell, so that the argument's bytes are the ones printf
    // makes of its octal escapes (QProcess would pass them as UTF-8).
    const QString argument = asAddress ? QStringLiteral("file://%1/latin1-%%E9t%%E9.mp3").arg(QString::fromLocal8Bit(folder))
                                       : QString::fromLocal8Bit(folder) + QStringLiteral("/latin1-\\351t\\351.mp3");
    const QString shell = QStringLiteral("exec \"$0\" \"$(printf '%1')\"").arg(argument);

    std::unique_ptr<QProcess> first = handedOver ? launch({}) : nullptr;
    if (first)
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    std::unique_ptr<QProcess> named = launch({QStringLiteral("-c"), shell, QStringLiteral(CHORUS_PROGRAM)},
                                             QStringLiteral("/bin/sh"));
    if (handedOver) {
        QVERIFY(named->waitForFinished(20000));
        QCOMPARE(named->exitCode(), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    }
    QVERIFY2(!named->readAllStandardError().contains("no such file"), "the name was not found");
    QProcess &program = first ? *first : *named;
    ::unlink(name.constData()); // the temporary folder's removal reads names as UTF-8
    // In the list: there is something to play (the empty file itself will
    // never sound, so the status stays "Stopped").
    QTRY_COMPARE_WITH_TIMEOUT(playbackStatus(QStringLiteral("CanPlay")), QStringLiteral("true"), 10000);
    end(program);
}

// 400 voices need more than 600 MB of address space: a voice ends, or the
// program says it ran out of memory and ends with 1.
void StartUpTest::outOfMemoryEndsWithAMessage()
{
    const QString folder = work_.filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(e2e::makeTone(folder + QStringLiteral("/0.mp3"), 440, 20));
    for (int i = 1; i < 400; ++i)
        QVERIFY(QFile::link(folder + QStringLiteral("/0.mp3"), folder + QStringLiteral("/%1.mp3").arg(i)));
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment());
    program->setProgram(QStringLiteral(CHORUS_PROGRAM));
    program->setArguments({folder});
    program->setChildProcessModifier([] {
        const rlimit limit{600000ul * 1024, 600000ul * 1024};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    program->start();
    QTRY_VERIFY_WITH_TIMEOUT(serviceUp(), 30000);
    call(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Play"));
    if (!program->waitForFinished(15000)) {
        end(*program); // it found room after all
        return;
    }
    const QByteArray said = program->readAllStandardError();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 1);
    QVERIFY2(said.contains("out of memory"), said.constData());
}

QTEST_MAIN(StartUpTest)
#include "tst_startup.moc"
