#include "desktop/SingleInstance.h"

#include "platform/FileNames.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace desktop {

namespace {

constexpr char kTag[4] = {'C', 'D', 'K', '1'};
constexpr int kHeaderBytes = 8;
constexpr char kAnswer = 'A';
// A launch that connects and never finishes its message is dropped.
constexpr int kReadMilliseconds = 10000;
// How long a launch waits for another launch's hand-over to end, and for
// the running program's socket to take the connection.
constexpr int kLockMilliseconds = 1000;
constexpr int kConnectMilliseconds = 1000;
// Waits are cut into slices this long to ask whether to give up.
constexpr int kSliceMilliseconds = 100;

#ifndef Q_OS_WIN
void say(const QString &text)
{
    std::fprintf(stderr, "chorusdeck: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
#endif

// Waits in slices until `done` holds, `total` ms have passed, or `abandon`
// says to stop. True when `done` held.
template <typename Step>
bool waitInSlices(int total, const std::function<bool()> &abandon, bool *abandoned, Step step)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (abandon && abandon()) {
            *abandoned = true;
            return false;
        }
        const qint64 left = total - clock.elapsed();
        if (left <= 0)
            return false;
        if (step(int(qMin<qint64>(left, kSliceMilliseconds))))
            return true;
    }
}

// The texts of a message in the system's own form of names: UTF-8 here, and
// on Windows UTF-16 (little-endian), which also carries what a Windows name
// may hold and UTF-8 cannot (a lone surrogate). A NUL unit ends each one.
#ifdef Q_OS_WIN
constexpr qsizetype kUnit = 2;
QByteArray bytesOf(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) + QByteArray(kUnit, '\0');
}
QString textOf(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}
QByteArray pathBytesOf(const QString &path) { return bytesOf(path); }
QString pathOf(const QByteArray &bytes) { return textOf(bytes); }
#else
constexpr qsizetype kUnit = 1;
QByteArray bytesOf(const QString &text) { return text.toUtf8() + '\0'; }
QString textOf(const QByteArray &bytes) { return QString::fromUtf8(bytes); }
// A name's own bytes, also where they are not UTF-8.
QByteArray pathBytesOf(const QString &path) { return platform::encodeFileName(path) + '\0'; }
QString pathOf(const QByteArray &bytes) { return platform::decodeFileName(bytes); }
#endif

// The texts of a message body that ends with a NUL unit.
QList<QByteArray> piecesOf(const QByteArray &body)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); i += kUnit) {
        bool nul = true;
        for (qsizetype k = 0; k < kUnit; ++k)
            nul = nul && body[i + k] == '\0';
        if (nul) {
            pieces << body.mid(start, i - start);
            start = i + kUnit;
        }
    }
    return pieces;
}

} // namespace

QByteArray encodeLaunch(const Launch &launch)
{
    QByteArray body = bytesOf(launch.activationToken);
    for (const QString &p : launch.paths)
        body += pathBytesOf(p);
    QByteArray message(kTag, sizeof kTag);
    char length[4];
    qToBigEndian<quint32>(quint32(body.size()), length);
    message.append(length, 4);
    message += body;
    return message;
}

bool decodeLaunch(const QByteArray &buffer, Launch *launch, bool *bad)
{
    *bad = false;
    if (buffer.size() < kHeaderBytes) {
        *bad = !QByteArray(kTag, sizeof kTag).startsWith(buffer.left(sizeof kTag));
        return false;
    }
    if (!buffer.startsWith(QByteArray(kTag, sizeof kTag))) {
        *bad = true;
        return false;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + 4);
    if (length > SingleInstance::kMaxMessageBytes) {
        *bad = true;
        return false;
    }
    if (quint64(buffer.size()) < kHeaderBytes + quint64(length))
        return false;
    const QByteArray body = buffer.mid(kHeaderBytes, length);
    if (body.isEmpty() || body.size() % kUnit != 0 || !body.endsWith(QByteArray(kUnit, '\0'))) {
        *bad = true;
        return false;
    }
    QList<QByteArray> pieces = piecesOf(body);
    launch->activationToken = textOf(pieces.takeFirst());
    launch->paths.clear();
    for (const QByteArray &piece : std::as_const(pieces)) {
        const QString path = pathOf(piece);
        // A relative path would be read against this program's folder, not
        // the launch's: only absolute ones mean what the user named.
        if (!path.isEmpty() && QDir::isAbsolutePath(path))
            launch->paths.append(path);
    }
    return true;
}

QString instanceName()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return QString();
    QByteArray scope = platform.toUtf8();
#ifdef Q_OS_WIN
    scope += '\n' + qgetenv("USERDOMAIN") + '\\' + qgetenv("USERNAME") + '\n' + qgetenv("SESSIONNAME");
#else
    scope += '\n' + qgetenv("DISPLAY") + '\n' + qgetenv("WAYLAND_DISPLAY") + '\n' +
             qgetenv("DBUS_SESSION_BUS_ADDRESS");
#endif
    const QString id =
        QString::fromLatin1(QCryptographicHash::hash(scope, QCryptographicHash::Sha256).toHex().left(16));
#ifdef Q_OS_WIN
    return QStringLiteral("chorusdeck-") + id;
#else
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/chorusdeck-") + id;
#endif
}

#ifdef Q_OS_WIN

QString socketFolder() { return QDir::tempPath(); }

#else

namespace {

// Why `folder` is no place for the socket, "" when it is one: it must be a
// folder (not a link to one when `noLink`), this user's, and closed to
// others' writes (`openBits`: the mode bits that must be clear).
QString untrusted(const QString &folder, bool noLink, mode_t openBits)
{
    struct stat st = {};
    const QByteArray path = QFile::encodeName(folder);
    if ((noLink ? ::lstat(path.constData(), &st) : ::stat(path.constData(), &st)) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return QCoreApplication::translate("desktop::SingleInstance", "not a folder");
    if (st.st_uid != ::getuid())
        return QCoreApplication::translate("desktop::SingleInstance", "owned by someone else");
    if ((st.st_mode & openBits) != 0)
        return QCoreApplication::translate("desktop::SingleInstance", "open to other users");
    return QString();
}

} // namespace

QString socketFolder()
{
    // The session's runtime folder goes away with the session; others must
    // not be able to write to it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && untrusted(runtime, false, S_IWGRP | S_IWOTH).isEmpty())
        return runtime;
    // Else one of our own where anyone may make folders: whoever made it
    // first owns it, so it is checked, never trusted for its name.
    const QString own = QDir::tempPath() + QStringLiteral("/chorusdeck-") + QString::number(::getuid());
    QString why;
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else
        why = untrusted(own, true, S_IRWXG | S_IRWXO);
    if (!why.isEmpty()) {
        say(QCoreApplication::translate("desktop::SingleInstance",
                                        "no private folder for the socket that later launches use (%1: %2); "
                                        "each launch runs on its own")
                .arg(own, why));
        return QString();
    }
    return own;
}

#endif

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), name_(name) {}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

SingleInstance::Role SingleInstance::claim(const QStringList &paths, const std::function<bool()> &abandon)
{
    if (name_.isEmpty())
        return Role::Primary;
    bool abandoned = false;

    // Two launches at the same moment must not both find nobody and then
    // take the name from each other: the test and the listen go together.
    // A launch that holds the lock for longer is stuck; it is gone past.
#ifdef Q_OS_WIN
    QLockFile lock(QDir::tempPath() + QLatin1Char('/') + name_ + QStringLiteral(".lock"));
#else
    QLockFile lock(name_ + QStringLiteral(".lock"));
#endif
    const bool locked =
        waitInSlices(kLockMilliseconds, abandon, &abandoned, [&](int ms) { return lock.tryLock(ms); });
    if (abandoned)
        return Role::Abandoned;

    QLocalSocket socket;
    socket.connectToServer(name_);
    const bool connected = waitInSlices(kConnectMilliseconds, abandon, &abandoned, [&](int ms) {
        return socket.waitForConnected(ms) || socket.state() == QLocalSocket::UnconnectedState;
    }) && socket.state() == QLocalSocket::ConnectedState;
    if (abandoned)
        return Role::Abandoned;
    if (connected) {
        if (locked)
            lock.unlock();
        // The desktop's leave to raise a window is this launch's; the running
        // program raises its own with it.
        const Launch launch{paths, qEnvironmentVariable("XDG_ACTIVATION_TOKEN")};
        return send(socket, launch, abandon);
    }
    listen();
    return Role::Primary;
}

SingleInstance::Role SingleInstance::send(QLocalSocket &socket, const Launch &launch,
                                          const std::function<bool()> &abandon)
{
    bool abandoned = false;
    socket.write(encodeLaunch(launch));
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(qMax<qint64>(0, kAnswerMilliseconds - clock.elapsed())); };
    const bool written = waitInSlices(left(), abandon, &abandoned, [&](int ms) {
        return socket.bytesToWrite() == 0 || (!socket.waitForBytesWritten(ms) && socket.state() != QLocalSocket::ConnectedState);
    }) && socket.bytesToWrite() == 0;
    const bool answered = written && waitInSlices(left(), abandon, &abandoned, [&](int ms) {
        return socket.bytesAvailable() > 0 || (!socket.waitForReadyRead(ms) && socket.state() != QLocalSocket::ConnectedState);
    }) && socket.bytesAvailable() > 0;
    if (abandoned)
        return Role::Abandoned;
    char answer = 0;
    return answered && socket.getChar(&answer) && answer == kAnswer ? Role::HandedOver : Role::NoAnswer;
}

void SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // Nobody answered on the name: what is left there is a dead
        // program's socket.
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) {
            std::fprintf(stderr, "chorusdeck: %s (%s)\n",
                         qPrintable(QCoreApplication::translate("desktop::SingleInstance",
                                                                "cannot listen for later launches")),
                         qPrintable(server_->errorString()));
            delete server_;
            server_ = nullptr;
            return;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(kReadMilliseconds, this, [guard] {
            if (guard)
                guard->abort();
        });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("chorusdeckBuffer").toByteArray();
    buffer += socket->readAll();
    Launch launch;
    bool bad = false;
    if (!decodeLaunch(buffer, &launch, &bad)) {
        if (bad)
            socket->abort();
        else
            socket->setProperty("chorusdeckBuffer", buffer);
        return;
    }
    socket->setProperty("chorusdeckBuffer", QVariant());
    socket->putChar(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    // Adding a folder yields to the event loop while it scans; that must not
    // happen inside the socket's signal.
    QMetaObject::invokeMethod(
        this, [this, launch] { emit pathsReceived(launch.paths, launch.activationToken); }, Qt::QueuedConnection);
}

} // namespace desktop
