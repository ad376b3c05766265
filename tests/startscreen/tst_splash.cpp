/*
 * Tests the start screen. Splash takes the first ordinary file in the program folder's Splash
 * subfolder, ordered without regard to case and skipping hidden files and folders. It sizes its
 * window from that picture and shows it for four seconds of fake event-loop time. The hide box
 * writes ShowAgain on every click, and a stored number other than zero keeps the screen from
 * loading at all. SplashRig writes a PNG and builds the screen over fake services. Each test
 * starts with ShowAgain wiped.
 */
#include "settings/SettingsStore.h"
#include "startscreen/Splash.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using startscreen::Splash;

namespace {
// A start screen over fake services, its program folder holding one picture.
struct SplashRig {
    explicit SplashRig(QSize picture)
    {
        testenv::writeFile(folder.filePath("Splash/picture.png"), testenv::pngOfSize(picture.width(), picture.height()));
    }
    QTemporaryDir folder;
    fakes::Platform fake;
    // Members start in declaration order, so the folder and the fake exist before services uses
    // them, and services exists before splash takes it.
    ui::Services services = fake.services(folder.path());
    Splash splash{services};
};
} // namespace

class SplashTest : public QObject {
    Q_OBJECT
    testenv::IsolatedSettings settings_;

private slots:
    // Qt Test runs init before each test function, so no stored ShowAgain carries over from an
    // earlier test.
    void init() { settings_.wipe(); }

    void layoutFollowsThePictureSize()
    {
        SplashRig rig({300, 200});
        Splash &splash = rig.splash;
        QVERIFY(splash.prepare());
        QCOMPARE(splash.widthTwips(), 4500.0);
        QCOMPARE(splash.heightTwips(), 3300.0);
        QCOMPARE(splash.hideBoxTopTwips(), 2905.0);
        QCOMPARE(splash.line(1), QLineF(0, 0, 0, 10000));
        QCOMPARE(splash.line(2), QLineF(0, 0, 10000, 0));
        QCOMPARE(splash.line(3), QLineF(4490, 0, 4490, 10000));
        QCOMPARE(splash.line(4), QLineF(0, 3290, 10000, 3290));
        QCOMPARE(splash.size(), QSize(300, 220));
        QCOMPARE(splash.image1()->geometry(), QRect(0, 0, 300, 200));
        QCOMPARE(splash.hideBox()->geometry(), QRect(8, 194, 281, 25));
        QCOMPARE(splash.hideBox()->text(), QString("Hide this at next startup"));
        QCOMPARE(splash.windowTitle(), QString("Chorusdeck"));
    }

    void showsForFourSecondsThenHides()
    {
        SplashRig rig({30, 20});
        Splash &splash = rig.splash;
        fakes::Platform &fake = rig.fake;
        bool visibleDuringWait = false;
        // One second into the wait, the scheduled action checks that the screen is up and ticks
        // the box; the click saves ShowAgain as "1" at once.
        fake.loop.at(fake.loop.time + 1, [&] {
            visibleDuringWait = splash.isVisible();
            splash.hideBox()->click(); // the user ticks the box during the display
        });
        const double start = fake.loop.time;
        splash.showWhileStarting();
        QVERIFY(visibleDuringWait);
        QVERIFY(!splash.isVisible());
        // The display lasted exactly four seconds of fake time, and the screen was hidden when it
        // ended.
        QCOMPARE(fake.loop.time - start, 4.0);
        QCOMPARE(settings::read(settings::key::ShowAgain, "?"), QString("1"));
        splash.hideBox()->click();
        // Unticking after the screen has gone writes "0" again, because every click saves.
        QCOMPARE(settings::read(settings::key::ShowAgain, "?"), QString("0"));
    }

    void theHideBoxTakesTheKeyboardFocusAndSpaceTicksIt()
    {
        SplashRig rig({30, 20});
        Splash &splash = rig.splash;
        fakes::Platform &fake = rig.fake;
        QWidget *focused = nullptr;
        fake.loop.at(fake.loop.time + 1, [&] {
            // The focus is taken during the display, so the space key toggles the box while it is
            // visible.
            focused = splash.focusWidget();
            if (focused)
                QTest::keyClick(focused, Qt::Key_Space);
        });
        splash.showWhileStarting();
        QCOMPARE(focused, splash.hideBox());
        QVERIFY(splash.hideBox()->focusPolicy() & Qt::TabFocus);
        QCOMPARE(settings::read(settings::key::ShowAgain, "?"), QString("1"));
    }

    void storedWishSuppressesTheStartScreen()
    {
        QTemporaryDir folder;
        testenv::writeFile(folder.filePath("Splash/picture.png"), testenv::pngOfSize(30, 20));
        settings::write(settings::key::ShowAgain, "1");
        fakes::Platform fake;
        auto services = fake.services(folder.path());
        Splash splash(services);
        splash.showWhileStarting();
        // A null pixmap shows that the stored wish was checked before the picture was loaded, and
        // zero sleeps show there was no wait.
        QVERIFY(splash.image1()->pixmap().isNull()); // the picture was never loaded
        QCOMPARE(fake.loop.sleeps, 0);
        // A stored text that is not a number counts as never stored.
        settings::write(settings::key::ShowAgain, "maybe");
        // The screen stays suppressed only while ShowAgain holds a nonzero number.
        QVERIFY(splash.prepare());
    }

    void onlyTheFirstOrdinaryFileCounts()
    {
        QTemporaryDir folder;
        fakes::Platform fake;
        auto services = fake.services(folder.path());
        Splash splash(services);
        QVERIFY(!splash.prepare()); // no folder at all

        QDir(folder.path()).mkpath("Splash/a-folder");
        testenv::writeFile(folder.filePath("Splash/.hidden.png"), testenv::pngOfSize(10, 10));
        QVERIFY(!splash.prepare()); // only a hidden file and a folder

        testenv::writeFile(folder.filePath("Splash/b.png"), testenv::pngOfSize(40, 10));
        testenv::writeFile(folder.filePath("Splash/A.png"), testenv::pngOfSize(20, 10));
        QVERIFY(splash.prepare());
        // 300 is A.png's 20 pixels × 15; it sorts before b.png even though capitals would sort
        // first in a case-sensitive order.
        QCOMPARE(splash.widthTwips(), 300.0); // A.png comes first, whatever the case

        // A first file that is not a picture: no start screen, and no crash.
        testenv::writeFile(folder.filePath("Splash/0-notes.txt"), "not a picture");
        // "0-notes.txt" now sorts first, and because it is no picture, prepare gives false.
        QVERIFY(!splash.prepare());
    }
};

QTEST_MAIN(SplashTest)
#include "tst_splash.moc"
