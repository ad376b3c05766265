#pragma once

#include "ui/MainWindow.h"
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
class StartStop;
}
namespace startscreen {
class Splash;
}

namespace app {

inline const QString kHomePage = QStringLiteral("https://www.tavenrook.example/");
inline const QString kContactPage = QStringLiteral("https://www.tavenrook.example/contact/");

// The main window: the playlist, seven command buttons and the loop option.
class Form1 : public ui::Window, public ui::MainWindow {
    Q_OBJECT
public:
    explicit Form1(ui::Services &services, QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up sequence; the window is shown after it returns.
    void Form_Load();

    ui::Services &services() override { return services_; }
    ui::Window &window() override { return *this; }
    playlist::Playlist &playlist() { return *playlist_; }
    playlist::PlaylistCommands &playlistCommands() { return *playlistCommands_; }
    playback::StartStop &startStop() { return *startStop_; }
    startscreen::Splash &splash() { return *splash_; }
    ui::SkinFramework &skinFramework1() { return skin_; }

    QTreeView *listView1() const { return listView1_; }
    // Buttons 1, 2, 3, 4, 5, 8 and 9.
    QPushButton *pushButton(int number) const;
    QGroupBox *frame1() const { return frame1_; }
    QCheckBox *check1() const { return check1_; }

    // The loop option as the check box's value: 0 unchecked, 1 checked, 2 grayed.
    int check1Value() const override;
    void setCheck1Value(int value);

    int playlistCount() const override;
    QString playlistItem(int position) const override;
    QItemSelectionModel *listSelection() const override;
    QString startButtonCaption() const override;
    void setStartButtonCaption(const QString &caption) override;

    void PushButton5_Click(); // "Help"

    // Adds files and folders as dropping them on the list does (the command
    // line and later launches use this).
    void openPaths(const QStringList &paths);

    // The one-in-a-hundred draw that opens the maker's home page.
    void OpenHomePageByChance();

    // Ends the program as closing this window does (also when it is hidden
    // or not yet shown): waits and scans unwind, boxes close, players stop.
    void endProgram();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    // Runs a handler; a program that is closing abandons it silently.
    template <typename F> void handle(F &&handler);

    ui::Services &services_;
    ui::SkinFramework skin_;
    std::unique_ptr<playlist::Playlist> playlist_;
    std::unique_ptr<playlist::PlaylistCommands> playlistCommands_;
    std::unique_ptr<playback::StartStop> startStop_;
    std::unique_ptr<startscreen::Splash> splash_;

    QTreeView *listView1_ = nullptr;
    ui::CommandButton *buttons_[10] = {};
    QGroupBox *frame1_ = nullptr;
    QCheckBox *check1_ = nullptr;
    bool closing_ = false;
};

// Qt key code to the key codes the list's key handler speaks (Delete is 46).
int windowsKeyCode(int qtKey);

} // namespace app
