/*
 * Checks the main window against a fake platform: where each control sits and what it says, the
 * tab order, how the loop option is read and written in the settings store across two starts, the
 * one-in-a-hundred draw that opens the home page, the help message, the mouse pointer rules and
 * what closing does. Each test builds its own fake platform and window from services made for a
 * temporary program folder. The settings store is wiped before every test, so no result depends on
 * the test before.
 */
#include "app/MainWindow.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using app::MainWindow;

class MainWindowTest : public QObject {
    Q_OBJECT

    testenv::IsolatedSettings settings_;
    // Given to the services as the program's folder; nothing is written into it, so files the
    // window looks for there are absent.
    QTemporaryDir programFolder_;

private slots:
    // Wiping before each test lets checks that expect a fresh account, such as a loop option of 0,
    // pass in any order.
    void init() { settings_.wipe(); }

    void windowAndControlsSitWhereDesigned()
    {
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        // At 15 twips a pixel, 8040 × 5385 twips gives 536 × 359.
        QCOMPARE(form.size(), QSize(536, 359)); // 8040 x 5385 twips
        // A minimum equal to the maximum keeps the window from being resized, and it has no
        // maximize button either.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));

        struct Expect {
            QWidget *widget;
            QRect rect;
            QString caption;
        };
        // Rects are in the parent's coordinates, which is why the check box, placed inside the
        // loop group, has such small offsets.
        const QList<Expect> expected = {
            {form.playlistView(), QRect(8, 8, 520, 153), {}},
            {form.button(app::Command::AddFiles), QRect(8, 167, 256, 27), "Add MP3 File(s)"},
            {form.button(app::Command::ImportFolder), QRect(272, 167, 256, 27), "Add All MP3 Files(s) In Folder"},
            {form.button(app::Command::StartOrStop), QRect(8, 325, 520, 27), "Start Playing"},
            {form.button(app::Command::ClearList), QRect(8, 201, 256, 27), "Clear List"},
            {form.button(app::Command::AddSamples), QRect(272, 201, 256, 27), "Load Sample/Example Files"},
            {form.button(app::Command::DelayDialog), QRect(8, 235, 256, 27), "Add Delay Between Each Play"},
            {form.button(app::Command::Help), QRect(272, 235, 256, 27), "Help"},
            {form.loopGroup(), QRect(8, 268, 521, 49), "Loop Option"},
            {form.loopBox(), QRect(16, 20, 489, 19), "Loop (Play files continuously)"},
        };
        for (const Expect &e : expected) {
            QCOMPARE(e.widget->geometry(), e.rect);
            // Only buttons have their caption checked here. The list view has no caption, and the
            // group box is not a QAbstractButton, so its title is checked just after the loop.
            if (auto *b = qobject_cast<QAbstractButton *>(e.widget))
                QCOMPARE(b->text(), e.caption);
        }
        QCOMPARE(form.loopGroup()->title(), QString("Loop Option"));
        QCOMPARE(form.loopBox()->parentWidget(), form.loopGroup());
        QCOMPARE(form.playlistView()->toolTip(),
                 QString("Drag and drop files here. Double-click item to remove it. Move bar to right and out of "
                         "window to reveal full names."));

        // Fonts: Arial 9 pt bold for the window and list, 11.25 pt bold for buttons.
        QCOMPARE(form.playlistView()->font().family(), QString("Arial"));
        QCOMPARE(form.playlistView()->font().pointSizeF(), 9.0);
        QVERIFY(form.loopBox()->font().bold());
        QCOMPARE(form.button(app::Command::Help)->font().pointSizeF(), 11.25);
        QVERIFY(form.button(app::Command::Help)->font().bold());
        // Arial resolves to a metric-compatible face on machines without it.
        const QString face = QFontInfo(form.button(app::Command::Help)->font()).family();
        // QFontInfo reports the face actually used, which may be the metric-compatible substitute.
        QVERIFY2(face == "Arial" || face == "Liberation Sans", qPrintable(face));
    }

    void tabOrderFollowsTheDesign()
    {
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        QStringList order;
        QWidget *w = form.playlistView();
        // The do-while walks the focus chain once around, from the list back to the list, keeping
        // only widgets that take focus by Tab.
        do {
            if (w->focusPolicy() & Qt::TabFocus)
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != form.playlistView());
        // Object names, in the order Tab visits them.
        QCOMPARE(order, QStringList({"ListView1", "PushButton1", "PushButton3", "PushButton2", "PushButton8",
                                     "PushButton9", "PushButton4", "PushButton5", "Check1"}));
    }

    void startUpRestoresTheLoopOptionAndSetsUpTheList()
    {
        fakes::Platform fake;
        // Both windows below share these services and so the same settings store, as two runs of
        // the program would.
        auto services = fake.services(programFolder_.path());
        {
            MainWindow form(services);
            form.startUp();
            QCOMPARE(form.windowTitle(), QString("Chorusdeck"));
            QCOMPARE(form.loopOption(), 0); // fresh account
            QCOMPARE(form.playlist().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("MP3 File(s)"));
            QCOMPARE(form.playlistView()->header()->sectionSize(0), ui::twipsToPixels(7000));
            form.loopBox()->click();
            // The click writes the new value at once. Using "?" as the default tells a missing key
            // apart from a stored value.
            QCOMPARE(settings::read(settings::key::Check1, "?"), QString("1"));
        }
        {
            MainWindow form(services); // the next start
            form.startUp();
            QCOMPARE(form.loopOption(), 1);
            QCOMPARE(settings::read(settings::key::Check1, "?"), QString("1"));
            form.loopBox()->click();
            QCOMPARE(settings::read(settings::key::Check1, "?"), QString("0"));
        }
    }

    // Stored values the loop option must treat as unset: letters, an empty string, a number out of
    // range and one far out of range.
    void unusableStoredLoopOptionCountsAsUnset_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("letters") << "yes";
        QTest::newRow("empty") << "";
        QTest::newRow("out of range") << "5";
        QTest::newRow("too big") << "99999";
    }
    void unusableStoredLoopOptionCountsAsUnset()
    {
        QFETCH(QString, stored);
        settings::write(settings::key::Check1, stored);
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        form.startUp(); // must not throw
        QCOMPARE(form.loopOption(), 0);
    }

    void homePageOpensOnADrawOfSevenOnly()
    {
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        // n = int(r * 100) + 1
        for (double r : {0.0, 0.05, 0.0599, 0.07, 0.99}) {
            fake.randomValue = r;
            form.maybeOpenHomePage();
        }
        QVERIFY(fake.shell.openedAddresses.isEmpty());
        // 0.06 gives 7, and 0.0699 gives int(6.99) + 1 = 7, so both open it.
        fake.randomValue = 0.06;
        form.maybeOpenHomePage();
        fake.randomValue = 0.0699;
        form.maybeOpenHomePage();
        QCOMPARE(fake.shell.openedAddresses, QStringList({app::kHomePage, app::kHomePage}));
        // No browser at all: nothing happens and the program goes on.
        fake.shell.succeed = false;
        // There is nothing to compare: the check is that the call returns.
        form.maybeOpenHomePage();
    }

    void helpShowsTheContactPage()
    {
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        form.button(app::Command::Help)->click();
        // Exactly one message, with the default style and the program's name as its title.
        QCOMPARE(fake.dialogs.messages.size(), size_t(1));
        QCOMPARE(fake.dialogs.messages[0].text,
                 QString("Questions? Please contact Team Tavenrook at https://www.tavenrook.example/contact/"));
        QVERIFY(fake.dialogs.messages[0].style == platform::MessageStyle{});
        QCOMPARE(fake.dialogs.messages[0].title, QString("Chorusdeck"));
    }

    void pointerRulesKeepTheHourglassExceptOverStartPlaying()
    {
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        using enum ui::Pointer;

        // With no hourglass set, buttons show the custom pointer and the list shows the default
        // one.
        form.pointerMovedOver(form.button(app::Command::AddFiles));
        QCOMPARE(form.mousePointer(), Custom);
        form.pointerMovedOver(form.playlistView());
        QCOMPARE(form.mousePointer(), Default);

        form.setMousePointer(Hourglass);
        // While the hourglass is set, moving over these buttons leaves it in place.
        for (int n : {1, 3, 4, 5, 8, 9}) {
            form.pointerMovedOver(form.button(app::Command(n)));
            QCOMPARE(form.mousePointer(), Hourglass);
        }
        form.pointerMovedOver(form.playlistView());
        form.pointerMovedOver(form.loopGroup());
        form.pointerMovedOver(&form);
        form.pointerMovedOver(form.loopBox()); // not watched
        QCOMPARE(form.mousePointer(), Hourglass);

        // Only the Start button replaces the hourglass; after that the ordinary rules hold again,
        // as the group and the Delay button show.
        form.pointerMovedOver(form.button(app::Command::StartOrStop));
        QCOMPARE(form.mousePointer(), Custom);
        form.pointerMovedOver(form.loopGroup());
        QCOMPARE(form.mousePointer(), Default);
        form.pointerMovedOver(form.button(app::Command::DelayDialog));
        QCOMPARE(form.mousePointer(), Custom);

        // Real mouse moves go through the same rules.
        form.setMousePointer(Hourglass);
        // The same event object goes to two buttons; only the one sent to the Start button ends
        // the hourglass.
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.button(app::Command::ClearList), &move);
        QCOMPARE(form.mousePointer(), Hourglass);
        QCoreApplication::sendEvent(form.button(app::Command::StartOrStop), &move);
        QCOMPARE(form.mousePointer(), Custom);
        // Without a hand cursor file the custom pointer shows the arrow.
        QVERIFY(!form.hasMouseIcon());
        QCOMPARE(form.effectiveCursor().shape(), Qt::ArrowCursor);
    }

    void closingStopsEveryPlayerAndEndsWaits()
    {
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        MainWindow form(services);
        form.show();
        form.close();
        // Closing the shown window tells the fake loop it is closing and logs a shutdown to the
        // fake players.
        QVERIFY(fake.loop.closing());
        QVERIFY(fake.players.log.contains("shutdown"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
