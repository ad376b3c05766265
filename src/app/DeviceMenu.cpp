/*
 * Builds the list menu's "Output Device" submenu and keeps it in step with the saved output-device
 * preference. The submenu is rebuilt each time it is about to show, so its entries follow what the
 * OutputDevices object lists at that moment. Choosing an entry moves the sound and stores both id
 * and description; the description is what names a device once it is no longer listed. Whenever
 * the device list changes, check tells the user once that the saved device is missing, and
 * toldGone_ holds back repeats until the device returns or a new choice is made.
 */
#include "app/DeviceMenu.h"

#include "app/MainWindow.h"
#include "platform/Dialogs.h"
#include "players/OutputDevices.h"
#include "players/PlayerArray.h"
#include "settings/Preferences.h"
#include "ui/Product.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <algorithm>

namespace app {

namespace {

// True only if a listed device has exactly this id; an empty list gives false.
bool present(const QList<players::OutputDevice> &devices, const QString &id)
{
    return std::any_of(devices.begin(), devices.end(), [&](const players::OutputDevice &d) { return d.id == id; });
}

// A device's name as a menu shows it, an ampersand being no mnemonic.
QString shown(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

DeviceMenu::DeviceMenu(MainWindow &form, QMenu &menu)
    : QObject(&form), form_(form), devices_(form.services().players.outputDevices())
{
    // With no OutputDevices object no submenu is made and menu_ stays null, so fill and check are
    // never connected.
    if (!devices_)
        return;
    menu.addSeparator();
    menu_ = menu.addMenu(tr("Output Device"));
    menu_->setObjectName(QStringLiteral("ListMenu.OutputDevice"));
    menu_->setAccessibleName(tr("Output Device"));
    connect(menu_, &QMenu::aboutToShow, this, &DeviceMenu::fill);
    connect(devices_, &players::OutputDevices::changed, this, &DeviceMenu::check);
    // An empty saved id means the system default and needs no call; a saved device that choose
    // cannot take at start is reported through check.
    const settings::prefs::OutputChoice chosen = settings::prefs::outputDevice().value();
    if (!chosen.id.isEmpty() && !devices_->choose(chosen.id))
        check();
}

void DeviceMenu::choose(const QString &id, const QString &description)
{
    // A fresh choice re-arms the warning, so a later loss of this device is told again.
    toldGone_ = false;
    devices_->choose(id);
    settings::prefs::outputDevice().setValue({id, description});
}

void DeviceMenu::fill()
{
    menu_->clear();
    // The group makes the entries exclusive, so only one shows as checked.
    auto *group = new QActionGroup(menu_);
    const QString chosen = settings::prefs::outputDevice().value().id;
    const QList<players::OutputDevice> devices = devices_->devices();
    QAction *system = menu_->addAction(tr("System default"));
    system->setObjectName(QStringLiteral("ListMenu.SystemDefault"));
    system->setCheckable(true);
    // The default is the checked entry exactly when the saved id is empty, which choose({}, {})
    // stores.
    system->setChecked(chosen.isEmpty());
    group->addAction(system);
    connect(system, &QAction::triggered, this, [this] { choose({}, {}); });
    for (const players::OutputDevice &device : devices) {
        QAction *item = menu_->addAction(shown(device.description));
        item->setCheckable(true);
        item->setChecked(device.id == chosen);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, device] { choose(device.id, device.description); });
    }
    // The choice stays while its device is away: it plays there again once back.
    if (!chosen.isEmpty() && !present(devices, chosen)) {
        // The missing device is named by its stored description, since it has no entry in the
        // list; it is disabled so it cannot be picked, but it stays checked.
        QAction *away = menu_->addAction(
            tr("%1 (not connected)").arg(shown(settings::prefs::outputDevice().value().description)));
        away->setCheckable(true);
        away->setChecked(true);
        away->setEnabled(false);
        group->addAction(away);
    }
}

void DeviceMenu::check()
{
    const settings::prefs::OutputChoice chosen = settings::prefs::outputDevice().value();
    if (chosen.id.isEmpty() || present(devices_->devices(), chosen.id)) {
        toldGone_ = false;
        return;
    }
    // std::exchange returns the old flag, so only the first check that finds the device missing
    // shows the note.
    if (std::exchange(toldGone_, true))
        return;
    form_.services().dialogs.note(
        tr("The sound device \"%1\" is not connected. The sound plays on the system default until it is back.")
            .arg(chosen.description),
        ui::kProductName);
}

} // namespace app
