#pragma once

#include <QObject>

class QMenu;

namespace players {
class OutputDevices;
}

namespace app {

class MainWindow;

// The list menu's choice of sound device: "System default" first, then the
// devices the sound server offers, by the names the desktop gives them. The
// choice moves what plays at once and is kept for the next start. A chosen
// device that is gone (unplugged, or not there at start) leaves the sound on
// the default, which the user is told of; back, it plays there again.
class DeviceMenu : public QObject {
    Q_OBJECT
public:
    // Adds nothing where the players offer no choice of device.
    DeviceMenu(MainWindow &form, QMenu &menu);

    QMenu *menu() const { return menu_; }
    // Plays on the device and keeps it as the user's choice; "" for the default.
    void choose(const QString &id, const QString &description);

private:
    void fill();
    void check();

    MainWindow &form_;
    players::OutputDevices *devices_;
    QMenu *menu_ = nullptr;
    // The user was told that the chosen device is gone, and not since told otherwise.
    bool toldGone_ = false;
};

} // namespace app
