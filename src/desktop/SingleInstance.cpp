#include "desktop/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

namespace desktop {

namespace {

constexpr char kTag[4] = {'C', 'D', 'K', '1'};
constexpr int kHeaderBytes = 8;
constexpr char kAnswer = 'A';
// A launch that connects and never finishes its message is dropped.
constexpr int kReadMilliseconds = 10000;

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
#else
constexpr qsizetype kUnit = 1;
QByteArray bytesOf(const QString &text) { return text.toUtf8() + '\0'; }
QString textOf(const QByteArray &bytes) { return QString::fromUtf8(bytes); }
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
        body += bytesOf(p);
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
        const QString path = textOf(piece);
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
    // The runtime folder is the user's own (mode 0700), so nobody else can
    // reach the socket, and it goes away with the session.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/chorusdeck-") + id;
#endif
}

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), name_(name) {}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

SingleInstance::Role SingleInstance::claim(const QStringList &paths)
{
    if (name_.isEmpty())
        return Role::Primary;

    // Two launches at the same moment must not both find nobody and then
    // take the name from each other: the test and the listen go together.
#ifdef Q_OS_WIN
    QLockFile lock(QDir::tempPath() + QLatin1Char('/') + name_ + QStringLiteral(".lock"));
#else
    QLockFile lock(name_ + QStringLiteral(".lock"));
#endif
    const bool locked = lock.tryLock(5000);

    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(2000)) {
        if (locked)
            lock.unlock();
        // The desktop's leave to raise a window is this launch's; the running
        // program raises its own with it.
        const Launch launch{paths, qEnvironmentVariable("XDG_ACTIVATION_TOKEN")};
        return send(socket, launch) ? Role::HandedOver : Role::NoAnswer;
    }
    listen();
    return Role::Primary;
}

bool SingleInstance::send(QLocalSocket &socket, const Launch &launch)
{
    socket.write(encodeLaunch(launch));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kAnswerMilliseconds))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(kAnswerMilliseconds))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAnswer;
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
