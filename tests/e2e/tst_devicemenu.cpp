// The sound device chosen from the list menu, on the real engine and the
// test sound server with a second sink plugged in and out: what plays moves
// over, the choice is kept, and a device that is gone is said to be.
#include "app/DeviceMenu.h"
#include "app/MainWindow.h"
#include "players/OutputDevices.h"
#include "settings/Preferences.h"
#include "support/DeviceWindowRig.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>

namespace {

QString pactl(const QStringList &arguments)
{
    QProcess p;
    p.start("pactl", arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A second null sink, taken away again however the test ends.
struct SecondSink {
    QString module;
    void plugIn()
    {
        module = pactl({"load-module", "module-null-sink", "sink_name=second",
                        "sink_properties=device.description=Desk", "rate=44100", "channels=2"});
    }
    void unplug()
    {
        if (!module.isEmpty())
            pactl({"unload-module", std::exchange(module, {})});
    }
    ~SecondSink() { unplug(); }
};

// The submenu's items as the user sees them, after it was opened.
QList<QAction *> shownItems(app::DeviceMenu &menu)
{
    emit menu.menu()->aboutToShow();
    return menu.menu()->actions();
}

} // namespace

class DeviceMenuTest : public QObject {
    Q_OBJECT

private slots:
    void theChosenDeviceTakesTheSoundAndIsKeptWhileAway()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        SecondSink second;
        second.plugIn();
        QVERIFY(!second.module.isEmpty());
        testenv::DeviceWindowRig rig;
        app::DeviceMenu *menu = rig.form->deviceMenu();
        QVERIFY(menu);
        players::OutputDevices *devices = rig.players->outputDevices();

        QList<QAction *> items = shownItems(*menu);
        QVERIFY(items.size() >= 3);
        QCOMPARE(items[0]->text(), QStringLiteral("System default"));
        QVERIFY(items[0]->isChecked());
        QAction *desk = nullptr;
        for (QAction *item : items) {
            if (item->text() == QStringLiteral("Desk"))
                desk = item;
        }
        QVERIFY(desk);

        desk->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(devices->current(), QStringLiteral("second"), 20000);
        QCOMPARE(settings::prefs::outputDevice().value().id, QStringLiteral("second"));
        QVERIFY(shownItems(*menu)[0]->isChecked() == false);

        // Unplugged: the default plays and the user is told, once.
        second.unplug();
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogs.notes.size(), qsizetype(1), 20000);
        QVERIFY(rig.dialogs.notes[0].contains(QStringLiteral("Desk")));
        QTRY_COMPARE_WITH_TIMEOUT(devices->current(), QStringLiteral("nul"), 20000);
        items = shownItems(*menu);
        QCOMPARE(items.last()->text(), QStringLiteral("Desk (not connected)"));
        QVERIFY(items.last()->isChecked());

        // A later start without the device says so too, and keeps the choice.
        rig.form.reset();
        rig.dialogs.notes.clear();
        rig.form = std::make_unique<app::MainWindow>(*rig.services);
        QCOMPARE(rig.dialogs.notes.size(), qsizetype(1));
        QCOMPARE(settings::prefs::outputDevice().value().id, QStringLiteral("second"));

        // Plugged in again: the sound goes back there.
        second.plugIn();
        QTRY_COMPARE_WITH_TIMEOUT(devices->current(), QStringLiteral("second"), 20000);

        // Back to the default: the choice is forgotten.
        shownItems(*rig.form->deviceMenu())[0]->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(devices->current(), QStringLiteral("nul"), 20000);
        QVERIFY(settings::prefs::outputDevice().value().id.isEmpty());
    }
};

QTEST_MAIN(DeviceMenuTest)
#include "tst_devicemenu.moc"
