#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace desktop {

// What a launch hands over.
struct Launch {
    QStringList paths;
    QString activationToken;
};

// One program per user and desktop session. The first launch listens on a
// local socket; a later launch hands its files and folders to it over that
// socket and ends, and the running program adds them and comes to the front.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name`: the socket's name; instanceName() gives the program's own.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        Primary,   // no program was running: this one is it, and listens now
        HandedOver, // a running program took the paths: this launch is done
        NoAnswer,   // a program is there but did not take the paths in time
        Abandoned,  // `abandon` said to give up while waiting
    };

    // Hands `paths` (absolute) to the running program if there is one; else
    // starts listening. A socket left behind by a program that ended without
    // removing it is replaced. A program that is there but stuck gets a few
    // seconds at most; `abandon`, asked every tenth of a second while this
    // waits, ends the wait at once (a request to end the launch).
    Role claim(const QStringList &paths, const std::function<bool()> &abandon = {});

    // True while this program listens for later launches.
    bool listening() const;

    // The largest message a launch may send (the paths).
    static constexpr quint32 kMaxMessageBytes = 64u << 20;
    // How long a launch waits for the running program's answer. A program
    // that answers at all does so from its event loop within moments; one
    // that does not is stuck, and the user should not wait on it.
    static constexpr int kAnswerMilliseconds = 2000;

signals:
    // A later launch sent these paths (possibly none: it asked only to be
    // brought to the front), with the token its desktop gave it for raising
    // a window (Wayland's XDG_ACTIVATION_TOKEN; often empty). Emitted from
    // the event loop, never nested in the socket's own handling.
    void pathsReceived(const QStringList &paths, const QString &activationToken);

private:
    static Role send(QLocalSocket &socket, const Launch &launch, const std::function<bool()> &abandon);
    void listen();
    void accept();
    void readFrom(QLocalSocket *socket);

    QString name_;
    QLocalServer *server_ = nullptr;
};

// The socket name of this user's program on this display and session bus.
// Programs on other displays or buses (a second desktop session, a private
// test environment) do not see each other. Empty where there is no desktop
// to share (the offscreen platform), or no folder that only this user can
// reach (socketFolder): every launch then runs on its own.
QString instanceName();

// Where the socket may lie: a folder that belongs to this user and that
// nobody else can write to, so no one else can listen on the name and read
// the paths of every launch. The runtime folder ($XDG_RUNTIME_DIR) when it
// is such a folder, else one of the program's own in the temporary folder,
// made with mode 0700 and checked (owner, mode, not a link) before each use.
// "" when there is none; the reason then goes to standard error.
QString socketFolder();

// The message a launch sends: a tag, the byte count, then the activation
// token and each path, each followed by a NUL (none contains one): the
// token in UTF-8 and each path as its file name's bytes (platform/FileNames),
// on Windows both in UTF-16.
QByteArray encodeLaunch(const Launch &launch);
// Reads one whole message from the front of `buffer`: true and the launch
// when it is complete and well formed; `bad` is set when it can never be.
bool decodeLaunch(const QByteArray &buffer, Launch *launch, bool *bad);

} // namespace desktop
