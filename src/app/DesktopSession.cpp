#include "app/DesktopSession.h"

#include "app/MainWindow.h"
#include "app/Translations.h"
#include "desktop/CommandLine.h"
#ifdef CHORUS_HAVE_MPRIS
#include "app/SleepTimerAdaptor.h"
#include "desktop/MediaPlayerService.h"
#endif
#include "platform/Log.h"
#include "playback/SleepTimer.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"

#include <QApplication>
#ifdef CHORUS_HAVE_MPRIS
#include <QDBusConnection>
#endif
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include <cstdio>

namespace app {

namespace {

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString programName(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("chorusdeck") : name;
}

} // namespace

std::optional<int> answerQuestions(int argc, char **argv)
{
    switch (desktop::requestOf(argc, argv)) {
    case desktop::Request::Help: {
        // No display needed: an application object without windows, for the
        // user's language.
        QCoreApplication core(argc, argv);
        loadTranslations(core);
        print(stdout, desktop::helpText(programName(QString::fromLocal8Bit(argv[0]))));
        return 0;
    }
    case desktop::Request::Version:
        print(stdout, desktop::versionText());
        return 0;
    case desktop::Request::Run:
        break;
    }
    return std::nullopt;
}

DesktopSession::DesktopSession() : instance_(desktop::instanceName()) {}

DesktopSession::~DesktopSession() = default;

std::optional<int> DesktopSession::claim(const QStringList &arguments, const std::function<bool()> &abandon)
{
    const QString name = programName(arguments.value(0));
    const desktop::Arguments parsed = desktop::parseArguments(arguments, QDir::currentPath());
    if (parsed.verbose)
        platform::logVerbosely();
    for (const QString &error : parsed.errors)
        print(stderr, name + QStringLiteral(": ") + error + QLatin1Char('\n'));
    if (parsed.unknownOption) {
        print(stderr, QApplication::translate("app::DesktopSession", "Try '%1 --help' for more information.\n")
                          .arg(name));
        return 2;
    }
    switch (instance_.claim(parsed.paths, abandon)) {
    case desktop::SingleInstance::Role::HandedOver:
    case desktop::SingleInstance::Role::Abandoned:
        return 0;
    case desktop::SingleInstance::Role::NoAnswer:
        // A program that is stuck must not cost the user this launch too.
        print(stderr, name + QStringLiteral(": ") +
                          QApplication::translate("app::DesktopSession",
                                                  "the Chorusdeck that is running did not answer; "
                                                  "this one starts on its own\n"));
        break;
    case desktop::SingleInstance::Role::Primary:
        break;
    }
    if (!parsed.paths.isEmpty())
        waiting_ << parsed.paths;
    return std::nullopt;
}

void DesktopSession::attach(MainWindow &form)
{
    form_ = &form;
    connect(&instance_, &desktop::SingleInstance::pathsReceived, this,
            [this](const QStringList &paths, const QString &activationToken) {
        // On Wayland a window comes to the front only with the token the
        // compositor gave the launch; Qt takes it from the environment.
        if (!activationToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
        raiseWindow();
        if (!paths.isEmpty())
            openPaths(paths);
    });
}

void DesktopSession::started()
{
    started_ = true;
#ifdef CHORUS_HAVE_MPRIS
    if (form_) {
        service_ = std::make_unique<desktop::MediaPlayerService>(*this);
        desktop::MediaPlayerService *service = service_.get();
        connect(&form_->startStop(), &playback::StartStop::startedChanged, service,
                &desktop::MediaPlayerService::playbackChanged);
        connect(&form_->startStop(), &playback::StartStop::playbackChanged, service,
                &desktop::MediaPlayerService::playbackChanged);
        // What Play can do and what the panel shows follow the list.
        QAbstractItemModel &list = form_->playlist();
        const auto listChanged = [service] { service->listChanged(); };
        connect(&list, &QAbstractItemModel::rowsInserted, service, listChanged);
        connect(&list, &QAbstractItemModel::rowsRemoved, service, listChanged);
        connect(&list, &QAbstractItemModel::rowsMoved, service, listChanged);
        connect(&list, &QAbstractItemModel::modelReset, service, listChanged);
        connect(form_.data(), &MainWindow::volumeChanged, service, &desktop::MediaPlayerService::volumeChanged);
        auto *timer = new SleepTimerAdaptor(service, desktop::MediaPlayerService::kObjectPath,
                                            form_->sleepTimer());
        // Without a session bus the program simply has no media keys. Offered
        // before the folders of the command line are read, so that its Quit
        // works while they are.
        if (service_->registerOn(QDBusConnection::sessionBus()))
            timer->setConnection(QDBusConnection::sessionBus());
    }
#endif
    const QList<QStringList> waiting = std::exchange(waiting_, {});
    for (const QStringList &paths : waiting)
        openPaths(paths);
}

void DesktopSession::openPaths(const QStringList &paths)
{
    if (!started_ || !form_) {
        waiting_ << paths;
        return;
    }
    form_->openPaths(paths);
}

void DesktopSession::raiseWindow()
{
    // The window the user would work in now: an open message box or file
    // dialog, else the main window, else what shows instead of it (the delay
    // dialog, or the start screen during start-up).
    QWidget *front = QApplication::activeModalWidget();
    if (!front && form_ && form_->isVisible())
        front = form_;
    if (!front) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isWindow() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup) {
                front = w;
                break;
            }
        }
    }
    if (!front)
        return;
    if (front->isMinimized())
        front->setWindowState((front->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    front->raise();
    front->activateWindow();
}

void DesktopSession::quit()
{
    // Also while the window is not shown yet, or hidden behind the delay dialog.
    if (form_)
        form_->endProgram();
}

desktop::Host::Playback DesktopSession::playback() const
{
    if (!form_ || !form_->startStop().isStarted())
        return Playback::Stopped;
    return form_->startStop().sounding() ? Playback::Playing : Playback::Over;
}

int DesktopSession::entryCount() const { return form_ ? form_->playlistCount() : 0; }

QString DesktopSession::firstEntryName() const
{
    return form_ && form_->playlistCount() > 0 ? QFileInfo(form_->playlistItem(1)).fileName() : QString();
}

void DesktopSession::pressStartStop()
{
    if (form_)
        form_->button(Command::StartOrStop)->click();
}

double DesktopSession::volume() const { return form_ ? form_->volume() : 1.0; }

void DesktopSession::setVolume(double volume)
{
    if (form_)
        form_->setVolume(volume);
}

} // namespace app
