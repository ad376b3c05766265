// The list menu's items for whole sets, as the user reaches them: each
// names its key, the keys work from the window, the lists used last come
// back in the menu, and the sleep timer's time left shows on the start
// button for eyes and screen readers.
#include "app/ListMenu.h"
#include "app/MainWindow.h"
#include "app/SetMenu.h"
#ifdef CHORUS_HAVE_MPRIS
#include "app/SleepTimerAdaptor.h"
#endif
#include "playback/SleepTimer.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/MainWindowRig.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#ifdef CHORUS_HAVE_MPRIS
#include <QDBusInterface>
#include <QDBusVariant>
#endif

using Item = app::SetMenu::Item;

// Each test gets a fresh window rig from init, and cleanup destroys it, so no list, timer or menu
// state carries into the next test. dir_ stays for the whole test object instead.
class SetMenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindowRig> rig_;
    // One temporary folder shared by every test here; QTemporaryDir deletes it when the test
    // object is destroyed.
    QTemporaryDir dir_;

    // Dereferences the rig, so it is valid only between init and cleanup.
    app::MainWindow &form() const { return *rig_->form; }

private slots:
    void init()
    {
        rig_ = std::make_unique<MainWindowRig>();
        // If the rig reports that it could not start, the test stops before any key or click is
        // sent.
        QVERIFY(rig_->startActive());
    }
    void cleanup() { rig_.reset(); }

    void ctrlSSavesFromTheWindowAndTheListComesBackFromTheMenu()
    {
        const QString file = dir_.path() + QStringLiteral("/keys.m3u8");
        form().playlist().append(dir_.path() + QStringLiteral("/a.mp3"));
        // The rig's fake dialogs answer the next file request with this path, so saving needs no
        // one to pick a file.
        rig_->dialogs().fileAnswers.push_back(file);
        // Focus sits on a button rather than the list view, so the save can only happen if the
        // window as a whole handles Ctrl+S.
        form().button(app::Command::AddFiles)->setFocus();
        QTest::keyClick(&form(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFile::exists(file));

        // The list is emptied first, so a count of 1 afterwards can only come from reloading the
        // recent entry.
        form().playlist().clear();
        // Emitting aboutToShow by hand lets the menu fill its recent lists without being opened on
        // screen.
        emit form().listMenu().menu()->aboutToShow();
        const QList<QAction *> recent = form().setMenu().recentMenu()->actions();
        QCOMPARE(recent.size(), 1);
        QVERIFY(recent.first()->text().endsWith(file));
        recent.first()->trigger();
        QCOMPARE(form().playlist().count(), 1);
    }

    void theTimeLeftShowsOnTheStartButton()
    {
        auto *start = form().button(app::Command::StartOrStop);
        const QString tip = start->toolTip();
        // The first item of the timer menu must be the 15-minute one, as the "15:00" below checks.
        QAction *fifteen = form().setMenu().timerMenu()->actions().first();
        fifteen->trigger();
        QVERIFY(form().sleepTimer().active());
        // The time left is added to the existing tooltip on a line of its own, while the
        // accessible description holds it alone.
        QCOMPARE(start->toolTip(), tip + QStringLiteral("\nStops in 15:00"));
        QCOMPARE(start->accessibleDescription(), QStringLiteral("Stops in 15:00"));
        QCOMPARE(start->text(), tr("Start Playing")); // the caption stays as it was

        form().setMenu().action(Item::CancelTimer)->trigger();
        QVERIFY(!form().sleepTimer().active());
        // Cancelling restores the tooltip exactly and empties the description.
        QCOMPARE(start->toolTip(), tip);
        QVERIFY(start->accessibleDescription().isEmpty());
    }

#ifdef CHORUS_HAVE_MPRIS
    // Reads the property through org.freedesktop.DBus.Properties.Get on the session bus, as an
    // outside client would.
    void theTimeLeftIsOfferedOnTheBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        QObject service;
        const QString path = QStringLiteral("/test/SleepTimer");
        auto *adaptor = new app::SleepTimerAdaptor(&service, path, form().sleepTimer());
        // ExportAdaptors publishes the interfaces of the adaptor built on service at this path.
        QVERIFY(bus.registerObject(path, &service, QDBusConnection::ExportAdaptors));
        adaptor->setConnection(bus);
        const auto remaining = [&] {
            QDBusInterface properties(bus.baseService(), path, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
            const QDBusMessage reply = properties.call(QStringLiteral("Get"), app::SleepTimerAdaptor::kInterface,
                                                       QStringLiteral("SleepTimerRemaining"));
            // Get wraps the value in a QDBusVariant, which is unwrapped twice. -1 stands for no
            // timer running; after start(90) the value is 90 seconds.
            return reply.arguments().value(0).value<QDBusVariant>().variant().toDouble();
        };
        QCOMPARE(remaining(), -1.0);
        form().sleepTimer().start(90);
        QCOMPARE(remaining(), 90.0);
        form().sleepTimer().cancel();
        QCOMPARE(remaining(), -1.0);
        // Unregistering frees the path again before service goes out of scope.
        bus.unregisterObject(path);
    }
#endif
};

QTEST_MAIN(SetMenuTest)
#include "tst_setmenu.moc"
