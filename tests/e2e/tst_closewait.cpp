// Closing the main window while "Start Playing" waits between its starts,
// many times in a row and at random moments: each time the close request
// that a title bar's close button sends reaches the program, the wait
// unwinds at once and every player stops. The close comes from the X server
// (a connection of the test's own), as it does from a window manager.
#include "X11.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/QtEventLoop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class CloseDuringWaitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") == "offscreen")
            QSKIP("no X server (scripts/test starts one)");
        app::setUpApplication();
    }

    void closeDuringTheWaitsEndsTheStartEveryTime()
    {
        constexpr int kTries = 25;
        testenv::IsolatedSettings settings;
        settings::write(settings::key::Text1, QStringLiteral("1"));
        QTemporaryDir programFolder;
        x11::Connection x;
        QVERIFY(x.ok());
        QRandomGenerator random(20261207);

        for (int attempt = 1; attempt <= kTries; ++attempt) {
            fakes::Platform fake;
            platform::QtEventLoop loop; // what the real program waits with
            ui::Services services{fake.dialogs, fake.shell, loop, fake.players, programFolder.path(),
                                  [] { return 0.5; }};
            app::MainWindow form(services);
            form.playlist().appendMany({"/music/1.mp3", "/music/2.mp3", "/music/3.mp3"});
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));

            // Three starts a second apart: the close lands in one of the waits.
            const int closeAfter = 100 + int(random.bounded(2800));
            QElapsedTimer clock;
            qint64 closedAt = -1;
            QTimer::singleShot(closeAfter, &form, [&] {
                closedAt = clock.elapsed();
                x.requestClose(std::uint32_t(form.winId()));
            });
            clock.start();
            QTest::mouseClick(form.button(app::Command::StartOrStop), Qt::LeftButton); // returns when the start ends
            const qint64 returnedAt = clock.elapsed();

            const QString what = QStringLiteral("try %1, close after %2 ms, press returned after %3 ms")
                                     .arg(attempt).arg(closedAt).arg(returnedAt);
            QVERIFY2(closedAt >= 0, qPrintable(what));
            QVERIFY2(loop.closing(), qPrintable(what + QStringLiteral(": the close did not reach the program")));
            QVERIFY2(fake.players.log.contains(QStringLiteral("shutdown")), qPrintable(what));
            QVERIFY2(!fake.players.playing(0), qPrintable(what));
            QVERIFY2(form.isHidden(), qPrintable(what));
            // A start that the close cut short never reaches its last entry.
            QVERIFY2(!fake.players.log.contains(QStringLiteral("play 2")) || closedAt > 2000, qPrintable(what));
        }
    }
};

QTEST_MAIN(CloseDuringWaitTest)
#include "tst_closewait.moc"
