#pragma once

#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"
#include "ui/SkinFramework.h"
#include "ui/Window.h"

#include <memory>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTreeView;
namespace ui {
class CommandButton;
}

namespace playlist {
class Playlist;
class PlaylistCommands;
} // namespace playlist
namespace playback {
class RenderCommand;
class SleepTimer;
class StartStop;
} // namespace playback
namespace startscreen {
class Splash;
}
class QContextMenuEvent;

namespace app {

class ListMenu;
class DeviceMenu;
class SetMenu;

// The main window's command buttons. The values are the numbers of their
// object names ("PushButton1" …), which tests and screen readers see.
enum class Command { AddFiles = 1, StartOrStop = 2, ImportFolder = 3, DelayDialog = 4, Help = 5, ClearList = 8, AddSamples = 9 };

inline const QString kHomePage = QStringLiteral("https://www.tavenrook.example/");
inline const QString kContactPage = QStringLiteral("https://www.tavenrook.example/contact/");

// The main window: the playlist, seven command buttons and the loop option.
class MainWindow : public ui::Window, public ui::CommandHost {
    Q_OBJECT
public:
    explicit MainWindow(ui::Services &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence; the window is shown after it returns.
    void startUp();

    ui::Services &services() override { return services_; }
    ui::Window &window() override { return *this; }
    playlist::Playlist &playlist() { return *playlist_; }
    playlist::PlaylistCommands &playlistCommands() { return *playlistCommands_; }
    playback::StartStop &startStop() { return *startStop_; }
    startscreen::Splash &splash() { return *splash_; }
    ui::SkinFramework &skin() { return skin_; }

    QTreeView *playlistView() const { return playlistView_; }
    QPushButton *button(Command command) const;
    QGroupBox *loopGroup() const { return loopGroup_; }
    QCheckBox *loopBox() const { return loopBox_; }

    // The loop option as the check box's value: 0 unchecked, 1 checked, 2 grayed.
    int loopOption() const override;
    void setLoopOption(int value) override;

    int playlistCount() const override;
    QString playlistItem(int position) const override;
    QItemSelectionModel *listSelection() const override;
    QString startButtonCaption() const override;
    void setStartButtonCaption(const QString &caption) override;

    void showHelp(); // "Help"

    // The program's one volume, 0 to 1 on the signal: stored, given to the
    // players, and told through volumeChanged.
    double volume() const;
    void setVolume(double volume);
    // Stores the fade lengths (seconds) and gives them to the players.
    void setFades(double fadeInSeconds, double fadeOutSeconds);
    ListMenu &listMenu() { return *listMenu_; }
    SetMenu &setMenu() { return *setMenu_; }
    // Null where the players offer no choice of device.
    DeviceMenu *deviceMenu() { return deviceMenu_; }
    playback::SleepTimer &sleepTimer() { return *sleepTimer_; }
    playback::RenderCommand &renderCommand() { return *render_; }

    // Adds files and folders as dropping them on the list does (the command
    // line and later launches use this).
    void openPaths(const QStringList &paths);

    // The one-in-a-hundred draw that opens the maker's home page.
    void maybeOpenHomePage();

    // Ends the program as closing this window does (also when it is hidden
    // or not yet shown): waits and scans unwind, boxes close, players stop.
    void endProgram();

signals:
    void volumeChanged(double volume);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    ui::CommandButton *commandButton(Command command) const { return buttons_[static_cast<int>(command)]; }
    // Runs a handler; a program that is closing abandons it silently.
    template <typename F> void handle(F &&handler);
    void openListMenu(QObject *watched, const QContextMenuEvent &event);

    ui::Services &services_;
    ui::SkinFramework skin_;
    std::unique_ptr<playlist::Playlist> playlist_;
    std::unique_ptr<playlist::PlaylistCommands> playlistCommands_;
    std::unique_ptr<playback::StartStop> startStop_;
    std::unique_ptr<startscreen::Splash> splash_;

    QTreeView *playlistView_ = nullptr;
    ListMenu *listMenu_ = nullptr;
    std::unique_ptr<playback::RenderCommand> render_;
    playback::SleepTimer *sleepTimer_ = nullptr;
    SetMenu *setMenu_ = nullptr;
    DeviceMenu *deviceMenu_ = nullptr;
    ui::CommandButton *buttons_[10] = {};
    QGroupBox *loopGroup_ = nullptr;
    QCheckBox *loopBox_ = nullptr;
    bool closing_ = false;
};


} // namespace app
