#pragma once

#include "desktop/Host.h"
#include "desktop/SingleInstance.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace desktop {
class MediaPlayerService;
}

namespace app {

class MainWindow;

// Answers --help and --version on standard output before any window or
// display is needed. Gives the exit code when that was the whole launch.
std::optional<int> answerQuestions(int argc, char **argv);

// The program on the desktop, joined to its main window: the files and
// folders of the command line and of later launches go to its list as a
// drop does, and the media-player service presses its start button.
class DesktopSession : public QObject, public desktop::Host {
    Q_OBJECT
public:
    DesktopSession();
    ~DesktopSession() override;

    // Reads the command line (its complaints go to standard error) and hands
    // it to the program already running if there is one; one that does not
    // answer in time is left alone, and this launch runs on its own. Gives
    // the exit code when this launch is done; `abandon` (asked while the
    // running program is waited for) ends it with 0.
    std::optional<int> claim(const QStringList &arguments, const std::function<bool()> &abandon = {});

    // The main window exists: later launches reach it from now on, though
    // what they send waits until start-up is over.
    void attach(MainWindow &form);
    // Start-up is over and the window shows: adds the command line's files
    // and anything sent meanwhile, and offers the media-player service.
    void started();

    void openPaths(const QStringList &paths) override;
    void raiseWindow() override;
    void quit() override;
    Playback playback() const override;
    void pressStartStop() override;
    double volume() const override;
    void setVolume(double volume) override;
    int entryCount() const override;
    QString firstEntryName() const override;

private:
    desktop::SingleInstance instance_;
    QPointer<MainWindow> form_;
    bool started_ = false;
    QList<QStringList> waiting_;
#ifdef CHORUS_HAVE_MPRIS
    std::unique_ptr<desktop::MediaPlayerService> service_;
#endif
};

} // namespace app
