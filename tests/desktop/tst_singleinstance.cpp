// One program per session: a later launch hands its paths to the running
// program over the local socket, also when the first program left a dead
// socket behind, and whatever arrives on the socket is read as untrusted.

#include "desktop/SingleInstance.h"
#include "platform/FileNames.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <future>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using desktop::SingleInstance;

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void messagesRoundTripAnyPath();
    void messagesMalformedOrOversizedOnesAreRefused();
    void secondLaunchHandsItsPathsToTheFirst();
    void secondLaunchWithoutPathsStillReachesTheFirst();
    void deadSocketIsReplaced();
    void garbageOnTheSocketIsDroppedAndTheProgramStillListens();
    void nameIsEmptyWhereNoDesktopIsShared();
    void aProgramThatDoesNotAnswerIsLeftAlone();
    void socketOnlyInAFolderNoOneElseCanWrite();

private:
    QString name(const char *n) const { return dir_.filePath(QLatin1String(n)); }
    // A launch runs its blocking hand-over while this thread answers it.
    SingleInstance::Role launch(const QString &name, const QStringList &paths,
                                const std::function<bool()> &abandon = {});

    QTemporaryDir dir_;
};

SingleInstance::Role SingleInstanceTest::launch(const QString &name, const QStringList &paths,
                                               const std::function<bool()> &abandon)
{
    auto result = std::async(std::launch::async, [&] {
        SingleInstance later(name);
        return later.claim(paths, abandon);
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

void SingleInstanceTest::messagesRoundTripAnyPath()
{
    const QStringList paths = {QStringLiteral("/music/a b.mp3"), QStringLiteral("/music/new\nline.mp3"),
                               QStringLiteral("/músíc/曲.flac"), QStringLiteral("/"),
                               platform::decodeFileName("/music/latin1-\xe9t\xe9.mp3")};
    desktop::Launch back;
    bool bad = true;
    QVERIFY(desktop::decodeLaunch(desktop::encodeLaunch({paths, QStringLiteral("token-1")}), &back, &bad));
    QVERIFY(!bad);
    QCOMPARE(back.paths, paths);
    QCOMPARE(back.activationToken, QStringLiteral("token-1"));
    QVERIFY(desktop::decodeLaunch(desktop::encodeLaunch({}), &back, &bad));
    QVERIFY(back.paths.isEmpty() && back.activationToken.isEmpty());
#ifdef Q_OS_WIN
    // A Windows name may hold a lone surrogate, which UTF-8 cannot carry;
    // U+0100 has a zero byte that ends nothing.
    const QStringList odd = {QStringLiteral("C:\\a") + QChar(0xD800) + QStringLiteral(".mp3"),
                             QStringLiteral("D:\\\u0100.mp3")};
    QVERIFY(desktop::decodeLaunch(desktop::encodeLaunch({odd, {}}), &back, &bad));
    QCOMPARE(back.paths, odd);
#endif

    // A message read in pieces is incomplete until its last byte is there.
    const QByteArray whole = desktop::encodeLaunch({paths, {}});
    for (int n : {0, 3, 8, int(whole.size()) - 1}) {
        QVERIFY(!desktop::decodeLaunch(whole.left(n), &back, &bad));
        QVERIFY(!bad);
    }
}

void SingleInstanceTest::messagesMalformedOrOversizedOnesAreRefused()
{
    desktop::Launch back;
    bool bad = false;
    QVERIFY(!desktop::decodeLaunch(QByteArray("GET / HTTP/1.1\r\n"), &back, &bad));
    QVERIFY(bad);

    QByteArray huge("CDK1\xff\xff\xff\xff", 8);
    QVERIFY(!desktop::decodeLaunch(huge, &back, &bad));
    QVERIFY(bad);

    QByteArray unterminated("CDK1", 4);
    char length[4];
    qToBigEndian<quint32>(3, length);
    unterminated.append(length, 4).append("abc");
    QVERIFY(!desktop::decodeLaunch(unterminated, &back, &bad));
    QVERIFY(bad);

    // Relative paths mean nothing to another program's folder: left out.
    QVERIFY(desktop::decodeLaunch(
        desktop::encodeLaunch({{QStringLiteral("rel.mp3"), QStringLiteral("/abs.mp3")}, {}}), &back, &bad));
    QCOMPARE(back.paths, QStringList{QStringLiteral("/abs.mp3")});
}

void SingleInstanceTest::secondLaunchHandsItsPathsToTheFirst()
{
    const QString n = name("first");
    SingleInstance first(n);
    QCOMPARE(first.claim({}), SingleInstance::Role::Primary);
    QVERIFY(first.listening());
    QSignalSpy received(&first, &SingleInstance::pathsReceived);

    const QStringList paths = {QStringLiteral("/music/one.mp3"), QStringLiteral("/music/Live")};
    // The desktop's leave to raise a window goes with the paths.
    qputenv("XDG_ACTIVATION_TOKEN", "compositor-token");
    QCOMPARE(launch(n, paths), SingleInstance::Role::HandedOver);
    qunsetenv("XDG_ACTIVATION_TOKEN");
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(), paths);
    QCOMPARE(received.at(0).at(1).toString(), QStringLiteral("compositor-token"));

    QCOMPARE(launch(n, {QStringLiteral("/music/two.mp3")}), SingleInstance::Role::HandedOver);
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(1).at(0).toStringList(), QStringList{QStringLiteral("/music/two.mp3")});
}

void SingleInstanceTest::secondLaunchWithoutPathsStillReachesTheFirst()
{
    const QString n = name("bare");
    SingleInstance first(n);
    QCOMPARE(first.claim({}), SingleInstance::Role::Primary);
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    QCOMPARE(launch(n, {}), SingleInstance::Role::HandedOver);
    QTRY_COMPARE(received.size(), 1);
    QVERIFY(received.at(0).at(0).toStringList().isEmpty());
}

void SingleInstanceTest::deadSocketIsReplaced()
{
#ifdef Q_OS_WIN
    QSKIP("named pipes leave nothing behind");
#else
    // What a program killed outright leaves: a socket file nobody listens on.
    const QString n = name("dead");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(n);
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFile::exists(n));

    SingleInstance next(n);
    QCOMPARE(next.claim({QStringLiteral("/a.mp3")}), SingleInstance::Role::Primary);
    QVERIFY(next.listening());
    QSignalSpy received(&next, &SingleInstance::pathsReceived);
    QCOMPARE(launch(n, {QStringLiteral("/b.mp3")}), SingleInstance::Role::HandedOver);
    QTRY_COMPARE(received.size(), 1);
#endif
}

void SingleInstanceTest::garbageOnTheSocketIsDroppedAndTheProgramStillListens()
{
    const QString n = name("garbage");
    SingleInstance first(n);
    QCOMPARE(first.claim({}), SingleInstance::Role::Primary);
    QSignalSpy received(&first, &SingleInstance::pathsReceived);

    QLocalSocket intruder;
    intruder.connectToServer(n);
    QVERIFY(intruder.waitForConnected(2000));
    intruder.write(QByteArray("CDK1\x7f\xff\xff\xff", 8)); // claims 2 GiB
    intruder.flush();
    QTRY_COMPARE(intruder.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.size(), 0);

    QCOMPARE(launch(n, {QStringLiteral("/ok.mp3")}), SingleInstance::Role::HandedOver);
    QTRY_COMPARE(received.size(), 1);
}

void SingleInstanceTest::nameIsEmptyWhereNoDesktopIsShared()
{
    // The tests run on the offscreen platform, where no desktop is shared.
    QCOMPARE(desktop::instanceName(), QString());
}

// A program that is stuck (its event loop held up) still has its socket
// take connections, but never answers: the launch gives up on it instead
// of failing, and a request to end the launch ends the wait at once.
void SingleInstanceTest::aProgramThatDoesNotAnswerIsLeftAlone()
{
    const QString n = name("stuck");
    QLocalServer stuck;
    QVERIFY(stuck.listen(n));
    QCOMPARE(launch(n, {QStringLiteral("/a.mp3")}), SingleInstance::Role::NoAnswer);
    QCOMPARE(launch(n, {QStringLiteral("/a.mp3")}, [] { return true; }), SingleInstance::Role::Abandoned);
}

void SingleInstanceTest::socketOnlyInAFolderNoOneElseCanWrite()
{
#ifdef Q_OS_WIN
    QSKIP("named pipes have no folder");
#else
    QTemporaryDir base;
    const QString runtime = base.filePath("runtime"), temp = base.filePath("tmp");
    QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(temp));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString own = temp + "/chorusdeck-" + QString::number(::getuid());
    const auto mode = [](const QString &path, mode_t m) { return ::chmod(QFile::encodeName(path).constData(), m) == 0; };

    QVERIFY(mode(runtime, 0700));
    QCOMPARE(desktop::socketFolder(), runtime);
    // A runtime folder others may write to is passed over for a folder of
    // the program's own, made for this user alone.
    QVERIFY(mode(runtime, 0777));
    QCOMPARE(desktop::socketFolder(), own);
    QCOMPARE(QFileInfo(own).permissions() & 0x0077, QFileDevice::Permissions());
    // Someone else's folder there, or a link in its place: no socket at all.
    QVERIFY(mode(own, 0777));
    QCOMPARE(desktop::socketFolder(), QString());
    QVERIFY(QDir(own).removeRecursively() && QFile::link(runtime, own));
    QCOMPARE(desktop::socketFolder(), QString());
    QVERIFY(QFile::remove(own) && QDir().mkdir(own) && mode(own, 0700));
    if (::getuid() == 0 && ::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0)
        QCOMPARE(desktop::socketFolder(), QString());
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
#endif
}

QTEST_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
