// The program's windows as the X server and its window manager have them
// (scripts/test runs openbox on its X server when it is installed): every
// window titled exactly with its caption, every box transient for the
// window in front of the user and centred on it, every window with the
// program's icon, the main window, the delay dialog and the start screen
// centred on the screen with their frames, within 2 pixels.
#include "X11.h"

#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/QtDialogs.h"
#include "platform/QtEventLoop.h"
#include "playback/DelayDialog.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "startscreen/Splash.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

// The window as the X server reports it rather than as Qt sees it. The owner is 0 when the window
// is transient for none, and the outer rectangle is the one the connection measures, frame
// included under a window manager.
struct SeenWindow {
    QString title;
    std::uint32_t owner = 0; // WM_TRANSIENT_FOR
    bool icon = false;
    QRect outer;
};

// Returns an empty string when the centres of window and area are within 2 pixels of each other on
// both axes. Otherwise it returns a message with both offsets and both rectangles, so one call
// serves as the check and as the failure text.
QString offCentre(const QRect &window, const QRect &area)
{
    // Halves are taken as doubles so odd sizes keep their half pixel. For example, window 0,0
    // 101x50 on area 0,0 100x50 gives dx = 50.5 - 50 = 0.5, which passes.
    const double dx = (window.x() + window.width() / 2.0) - (area.x() + area.width() / 2.0);
    const double dy = (window.y() + window.height() / 2.0) - (area.y() + area.height() / 2.0);
    if (std::fabs(dx) <= 2 && std::fabs(dy) <= 2)
        return QString();
    return QStringLiteral("off centre by %1, %2 (window %3,%4 %5x%6, area %7,%8 %9x%10)")
        .arg(dx).arg(dy).arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())
        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
}

} // namespace

// The X connection, fakes and main window are built once in initTestCase and shared by every slot,
// which run in declaration order. Later slots depend on what earlier ones leave behind:
// boxOverTheDelayDialogBelongsToIt needs the delay dialog still open from the slot before it.
class WindowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testenv::IsolatedSettings> settings_;
    QTemporaryDir programFolder_;
    fakes::Platform fake_;
    std::unique_ptr<platform::QtEventLoop> loop_;
    std::unique_ptr<platform::QtDialogs> dialogs_;
    std::unique_ptr<ui::Services> services_;
    std::unique_ptr<app::MainWindow> form_;
    std::unique_ptr<x11::Connection> x_;
    bool wm_ = false;

    // winId creates the native window if there is none yet, so this id is always one the server
    // can be asked about.
    std::uint32_t id(QWidget *w) { return std::uint32_t(w->winId()); }

    // Until the window shows on the server, framed by the window manager if
    // there is one, and has come to rest.
    void settle(QWidget *w)
    {
        QElapsedTimer t;
        t.start();
        QRect last;
        // Counts consecutive 40 ms polls with the same valid outer rectangle; three in a row
        // (about 120 ms) count as at rest.
        int still = 0;
        // Gives up silently after 5 seconds, and callers then check the window in whatever state
        // it reached.
        while (t.elapsed() < 5000) {
            QTest::qWait(40);
            // Under a window manager the rectangle is not trusted until the window is framed,
            // since framing moves and enlarges it.
            if (!w->isVisible() || (wm_ && !x_->framed(id(w))))
                continue;
            const QRect now = x_->outerRect(id(w));
            // An invalid rectangle resets the count, so a window not yet mapped never counts as
            // still.
            still = (now == last && now.isValid()) ? still + 1 : 0;
            last = now;
            if (still >= 3)
                return;
        }
    }

    // Reads title, owner, icon and rectangle only after settling, so the window manager has
    // finished placing the window.
    SeenWindow look(QWidget *w)
    {
        settle(w);
        return SeenWindow{x_->title(id(w)), x_->transientFor(id(w)), x_->hasIcon(id(w)), x_->outerRect(id(w))};
    }

    // Runs `press`; the box it opens is looked at once settled, then closed.
    SeenWindow boxOf(const std::function<void()> &press)
    {
        SeenWindow seen;
        bool done = false;
        // If press opens the box modally, it returns only once the box is closed. A 20 ms timer,
        // which keeps firing inside the box's own event loop, therefore finds, inspects and closes
        // it.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (done || !box || !box->isVisible())
                return;
            // Set before look, because look waits with qWait, which lets this timer fire again
            // inside the same handler.
            done = true;
            seen = look(box);
            // A message box is closed through its first button and any other dialog is rejected,
            // so press can return. If no modal box ever shows, seen keeps an empty title and an
            // invalid rectangle.
            if (auto *m = qobject_cast<QMessageBox *>(box))
                m->buttons().first()->click();
            else if (auto *d = qobject_cast<QDialog *>(box))
                d->reject();
        });
        poll.start();
        press();
        return seen;
    }

private slots:
    void initTestCase()
    {
        // Every check reads the X server, so an offscreen run or a missing display has nothing to
        // test.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") == "offscreen")
            QSKIP("no X server (scripts/test starts one)");
        x_ = std::make_unique<x11::Connection>();
        QVERIFY(x_->ok());
        wm_ = x_->windowManager();
        qInfo("%s", wm_ ? "under a window manager" : "on a bare X server");
        app::setUpApplication();
        // Settings are isolated before the main window is built, so it reads none of the user's.
        settings_ = std::make_unique<testenv::IsolatedSettings>();
        // A start screen picture beside the program.
        testenv::writeFile(programFolder_.filePath(QStringLiteral("Splash/picture.png")), testenv::pngOfSize(300, 200));
        loop_ = std::make_unique<platform::QtEventLoop>();
        dialogs_ = std::make_unique<platform::QtDialogs>();
        // The lambda holds a raw pointer to the loop; loop_ is declared before dialogs_, so it is
        // destroyed after it.
        dialogs_->abandonWhen([loop = loop_.get()] { return loop->closing(); });
        services_ = std::make_unique<ui::Services>(
            ui::Services{*dialogs_, fake_.shell, *loop_, fake_.players, programFolder_.path(), [] { return 0.5; }});
        form_ = std::make_unique<app::MainWindow>(*services_);
    }

    void startScreenMainWindowAndDelayDialogAreCentredOnTheScreen()
    {
        const QRect screen = x_->screen();
        SeenWindow splash;
        // The start screen shows during the start-up; look at it meanwhile.
        QTimer::singleShot(300, this, [&] { splash = look(&form_->splash()); });
        form_->startUp();
        QVERIFY2(splash.outer.isValid(), "the start screen did not show");
        QVERIFY2(offCentre(splash.outer, screen).isEmpty(), qPrintable(offCentre(splash.outer, screen)));

        form_->show();
        const SeenWindow main = look(form_.get());
        QCOMPARE(main.title, QStringLiteral("Chorusdeck"));
        QVERIFY(main.icon);
        QVERIFY2(offCentre(main.outer, screen).isEmpty(), qPrintable(offCentre(main.outer, screen)));

        // Opened through the main window's button, and left open on purpose for the next slot.
        QTest::mouseClick(form_->button(app::Command::DelayDialog), Qt::LeftButton);
        playback::DelayDialog *dialog = form_->startStop().delayDialog();
        QVERIFY(dialog);
        const SeenWindow delay = look(dialog);
        QCOMPARE(delay.title, QStringLiteral("Add Delay Between Each Play"));
        QVERIFY(delay.icon);
        // The delay dialog is measured against the screen, not against the main window it
        // replaced.
        QVERIFY2(offCentre(delay.outer, screen).isEmpty(), qPrintable(offCentre(delay.outer, screen)));
    }

    void boxOverTheDelayDialogBelongsToIt()
    {
        playback::DelayDialog *dialog = form_->startStop().delayDialog();
        QVERIFY(dialog && dialog->isVisible());
        // Taken before the box opens, so the box is judged against where the dialog already stood.
        const QRect dialogOuter = x_->outerRect(id(dialog));
        // With text that is not a number, OK opens a box instead of closing the dialog, as the
        // visibility check afterwards confirms.
        dialog->delayEdit()->setText(QStringLiteral("abc"));
        const SeenWindow box = boxOf([&] { QTest::mouseClick(dialog->okButton(), Qt::LeftButton); });
        QCOMPARE(box.title, QStringLiteral("Chorusdeck"));
        QCOMPARE(box.owner, id(dialog));
        QVERIFY(box.icon);
        QVERIFY2(offCentre(box.outer, dialogOuter).isEmpty(), qPrintable(offCentre(box.outer, dialogOuter)));
        QVERIFY(dialog->isVisible());
        // Closing the dialog brings the main window back; it is settled so the next slot measures
        // it at rest.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); // Cancel
        QVERIFY(form_->isVisible());
        settle(form_.get());
    }

    void boxesOfTheMainWindowBelongToIt()
    {
        settings::write(settings::key::Text1, QStringLiteral("40000")); // a report at 126
        form_->playlist().append(QStringLiteral("/music/1.mp3"));
        // Read once, and every box below must be centred on this rectangle.
        const QRect mainOuter = x_->outerRect(id(form_.get()));
        struct Case {
            int button;
            QString title;
        };
        // Buttons given by their Command number, each with the exact title its box must carry. All
        // boxes must be transient for the main window.
        const QList<Case> cases{{5, "Chorusdeck"},
                                {3, "Chorusdeck"},
                                {1, "Add File(s) - Hold Ctrl to select multiple files"},
                                {2, "Application Error"}};
        for (const Case &c : cases) {
            const SeenWindow box =
                boxOf([&] { QTest::mouseClick(form_->button(app::Command(c.button)), Qt::LeftButton); });
            QCOMPARE(box.title, c.title);
            QCOMPARE(box.owner, id(form_.get()));
            QVERIFY(box.icon);
            QVERIFY2(offCentre(box.outer, mainOuter).isEmpty(),
                     qPrintable(c.title + QStringLiteral(": ") + offCentre(box.outer, mainOuter)));
        }
        QTest::mouseClick(form_->button(app::Command::StartOrStop), Qt::LeftButton); // stop
    }

    // A user's move stands through minimise and restore and through the
    // delay dialog; full screen and maximise are undone, and the delay
    // dialog, the only window on screen while it shows, cannot be minimised.
    void windowsKeepTheirPlaceAndTheirOneState()
    {
        // Iconify, frames, allowed actions and state requests all depend on a window manager.
        if (!wm_)
            QSKIP("needs a window manager");
        QWidget *form = form_.get();
        settle(form);
        // Stands for a user's move; every later check compares against the rectangle measured
        // after it settles.
        form->move(form->pos() + QPoint(37, 23));
        settle(form);
        const QRect placed = x_->outerRect(id(form));

        // Asked through the server as a user's click would be, not through Qt; QTRY_VERIFY waits
        // until Qt sees the change.
        x_->requestIconify(id(form));
        QTRY_VERIFY(form->isMinimized());
        form->showNormal();
        form->activateWindow();
        settle(form);
        QCOMPARE(x_->outerRect(id(form)), placed);

        QTest::mouseClick(form_->button(app::Command::DelayDialog), Qt::LeftButton);
        playback::DelayDialog *dialog = form_->startStop().delayDialog();
        QVERIFY(dialog);
        settle(dialog);
        QVERIFY(!form->isVisible());
        x_->requestIconify(id(dialog));
        // Taken back at once: it is the program's only window on screen.
        QTest::qWait(300);
        settle(dialog);
        QVERIFY(!dialog->isMinimized());
        QVERIFY(!x_->states(id(dialog)).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        settle(form);
        QCOMPARE(x_->outerRect(id(form)), placed);

        // The window manager must be offered neither maximising nor resizing, in its allowed
        // actions or in the Motif hints.
        const QStringList allowed = x_->allowedActions(id(form));
        for (const char *action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
            QVERIFY2(!allowed.contains(QLatin1String(action)), action);
        const QList<std::uint32_t> motif = x_->motifHints(id(form));
        // In the Motif hints, bit 0 of the flags says the functions field is present, and bit 4 of
        // the functions field is maximise.
        QVERIFY(motif.size() == 3 && (motif[0] & 1)); // functions given
        QVERIFY(!(motif[1] & (1u << 4)));             // no maximise among them
        // Each state is requested through the server; afterwards the window must not hold it and
        // must sit at the placed rectangle again.
        for (const char *state : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT"}) {
            x_->requestState(id(form), state);
            QTest::qWait(300);
            settle(form);
            QVERIFY2(!x_->states(id(form)).contains(QLatin1String(state)), state);
            QCOMPARE(x_->outerRect(id(form)), placed);
        }
    }

    void cleanupTestCase()
    {
        if (form_)
            form_->close();
        // Destroyed here, within the test run, rather than later with the test object.
        form_.reset();
    }
};

// QTEST_MAIN builds a QApplication, which the widgets and the X-backed windows need.
QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
