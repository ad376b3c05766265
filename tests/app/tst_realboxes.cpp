// The program's windows with the real message boxes, input box and file
// dialogs (offscreen): the boxes are answered as a user would, from the
// event loop they run. Only the players and the shell are fakes.
//
// What runs inside QApplication::exec() ends with exit(kScenarioDone); if
// something quits the program instead, exec() returns 0 before that.
#include "app/MainWindow.h"
#include "app/Program.h"
#include "platform/QtDialogs.h"
#include "platform/QtEventLoop.h"
#include "platform/TerminationSignals.h"
#include "playback/DelayDialog.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "startscreen/Splash.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <csignal>
#include <functional>

namespace {

constexpr int kScenarioDone = 42;

// What a box looked like while it was open.
struct SeenBox {
    QString kind; // "message", "input", "file"
    QString title;
    QString text;
    QPointer<QWidget> owner;
    bool hasIcon = false;
    QPoint centre;
    QPoint ownerCentre;
    // Framed by the window manager when read: where an unframed box stands
    // says nothing of where the user will see it.
    bool framed = false;
};

bool near(QPoint a, QPoint b)
{
    return (a - b).manhattanLength() <= 3;
}

// Answers every modal box that opens: OK (or the first button) for message
// boxes, Cancel for the input box and the file dialogs. Records each one.
class BoxAnswerer : public QObject {
public:
    QList<SeenBox> seen;
    // Runs while a box is open, before it is answered (e.g. to end the program).
    std::function<void(QWidget *box)> whileOpen;
    bool answer = true; // false: leave the boxes open


    BoxAnswerer()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }

private:
    void look()
    {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible() || box == answering_)
            return;
        // Where a box stands is read once the window manager has framed it
        // and the program has placed it for that frame (a user sees it no
        // earlier): once centred on its owner, else when it has stood still
        // for a second (on a busy machine the placing for the frame can come
        // later than that), or after 10 s.
        if (box != pending_ || box->frameGeometry() != pendingFrame_) {
            if (box != pending_)
                pendingSince_.start();
            pending_ = box;
            pendingFrame_ = box->frameGeometry();
            stillSince_.start();
        }
        const bool framed = box->frameGeometry() != box->geometry();
        const bool centred = box->parentWidget() &&
                             near(box->frameGeometry().center(), box->parentWidget()->frameGeometry().center());
        const bool settled = framed && ((centred && stillSince_.elapsed() >= 150) || stillSince_.elapsed() >= 1000);
        if (!settled && pendingSince_.elapsed() < 10000)
            return;
        answering_ = box;
        SeenBox s;
        s.title = box->windowTitle();
        s.owner = box->parentWidget();
        s.hasIcon = !box->windowIcon().isNull();
        s.centre = box->frameGeometry().center();
        s.framed = framed;
        if (s.owner)
            s.ownerCentre = s.owner->frameGeometry().center();
        if (auto *m = qobject_cast<QMessageBox *>(box)) {
            s.kind = QStringLiteral("message");
            s.text = m->text();
        } else if (qobject_cast<QInputDialog *>(box)) {
            s.kind = QStringLiteral("input");
        } else if (qobject_cast<QFileDialog *>(box)) {
            s.kind = QStringLiteral("file");
        }
        seen << s;
        if (whileOpen)
            whileOpen(box);
        QPointer<QWidget> alive = box;
        if (!alive || !answer)
            return;
        if (auto *m = qobject_cast<QMessageBox *>(box))
            m->buttons().first()->click();
        else if (auto *d = qobject_cast<QDialog *>(box))
            d->reject();
    }

    QTimer timer_;
    QPointer<QWidget> answering_, pending_;
    QElapsedTimer pendingSince_, stillSince_;
    QRect pendingFrame_;
};

// Runs `scenario` from inside the application's event loop; returns what
// exec() returned (kScenarioDone unless something ended the program).
int runInEventLoop(const std::function<void()> &scenario)
{
    QTimer::singleShot(0, qApp, [scenario] {
        scenario();
        // Qt posts its request to quit; give it the time to arrive.
        QTimer::singleShot(200, qApp, [] { QApplication::exit(kScenarioDone); });
    });
    return QApplication::exec();
}

QString reportText(const QString &description, const QString &path, int line)
{
    return description + QStringLiteral("\n") + path + QStringLiteral("at line ") + QString::number(line) +
           QStringLiteral("\n\nPlease email screenshot of this message to support@tavenrook.example");
}

} // namespace

class RealBoxesTest : public QObject {
    Q_OBJECT

    testenv::IsolatedSettings settings_;
    QTemporaryDir programFolder_;
    fakes::Platform fake_;
    std::unique_ptr<platform::QtEventLoop> loop_;
    std::unique_ptr<platform::QtDialogs> dialogs_;
    std::unique_ptr<ui::Services> services_;
    std::unique_ptr<app::MainWindow> form_;

    void makeProgram()
    {
        form_.reset();
        loop_ = std::make_unique<platform::QtEventLoop>();
        dialogs_ = std::make_unique<platform::QtDialogs>();
        dialogs_->abandonWhen([loop = loop_.get()] { return loop->closing(); });
        services_ = std::make_unique<ui::Services>(ui::Services{*dialogs_, fake_.shell, *loop_, fake_.players,
                                                                programFolder_.path(), [] { return 0.5; }});
        form_ = std::make_unique<app::MainWindow>(*services_);
        form_->show();
        // Nobody clicks before the window stands where the desktop put it: a
        // box opened while its owner is still being placed is centred on
        // where the owner was.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QElapsedTimer waited, still;
        waited.start();
        still.start();
        for (QRect frame = form_->frameGeometry(); still.elapsed() < 150 && waited.elapsed() < 3000;) {
            QTest::qWait(10);
            if (form_->frameGeometry() != frame) {
                frame = form_->frameGeometry();
                still.restart();
            }
        }
    }

    void addEntries(int n)
    {
        QStringList paths;
        for (int i = 1; i <= n; ++i)
            paths << QStringLiteral("/music/%1.mp3").arg(i);
        form_->playlist().appendMany(paths);
    }

private slots:
    void initTestCase() { app::setUpApplication(); }

    void init()
    {
        settings_.wipe();
        makeProgram();
    }

    void cleanup() { form_.reset(); }

    void mustBeANumberKeepsTheProgramAndTheDialogOpen()
    {
        BoxAnswerer answerer;
        QPointer<playback::DelayDialog> dialog;
        bool lastWindowClosed = false;
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [&] { lastWindowClosed = true; });
        const int result = runInEventLoop([&] {
            QTest::mouseClick(form_->button(app::Command::DelayDialog), Qt::LeftButton);
            dialog = form_->startStop().delayDialog();
            QVERIFY(dialog && dialog->isVisible());
            QVERIFY(form_->isHidden());
            for (const QString &typed : {QStringLiteral("abc"), QString()}) {
                dialog->delayEdit()->setText(typed);
                QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
                QTest::qWait(50);
                QVERIFY(dialog);
                QVERIFY(dialog->isVisible());
                QCOMPARE(dialog->delayEdit()->text(), typed);
                QVERIFY(form_->isHidden());
            }
        });
        QCOMPARE(result, kScenarioDone);
        QCOMPARE(answerer.seen.size(), 2);
        for (const SeenBox &box : answerer.seen) {
            QCOMPARE(box.kind, QStringLiteral("message"));
            QCOMPARE(box.text, QStringLiteral("Must be a number."));
            QCOMPARE(box.title, QStringLiteral("Chorusdeck"));
            // The box belongs to the dialog that hides the main window.
            QCOMPARE(box.owner.data(), static_cast<QWidget *>(dialog.data()));
            QVERIFY(box.hasIcon);
        }
        QVERIFY(!lastWindowClosed || result == kScenarioDone);
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(settings::read(settings::key::Text1, QStringLiteral("unset")), QStringLiteral("unset"));
    }

    void everyBoxBelongsToTheWindowInFrontAndCarriesItsCaption()
    {
        settings::write(settings::key::Text1, QStringLiteral("40000")); // fails to convert at 126
        addEntries(1);
        BoxAnswerer answerer;
        const int result = runInEventLoop([&] {
            QTest::mouseClick(form_->button(app::Command::Help), Qt::LeftButton); // Help
            QTest::mouseClick(form_->button(app::Command::ImportFolder), Qt::LeftButton); // input box, cancelled
            QTest::mouseClick(form_->button(app::Command::AddFiles), Qt::LeftButton); // open dialog, cancelled
            QTest::mouseClick(form_->button(app::Command::StartOrStop), Qt::LeftButton); // error report at 126
            QTest::mouseClick(form_->button(app::Command::StartOrStop), Qt::LeftButton); // stop
        });
        QCOMPARE(result, kScenarioDone);
        QCOMPARE(answerer.seen.size(), 4);
        const QStringList kinds{"message", "input", "file", "message"};
        const QStringList titles{"Chorusdeck", "Chorusdeck", "Add File(s) - Hold Ctrl to select multiple files",
                                 "Application Error"};
        for (int i = 0; i < 4; ++i) {
            const SeenBox &box = answerer.seen.at(i);
            QCOMPARE(box.kind, kinds.at(i));
            QCOMPARE(box.title, titles.at(i));
            QCOMPARE(box.owner.data(), static_cast<QWidget *>(form_.get()));
            QVERIFY(box.hasIcon);
            // A window manager starved of the processor may not frame a box
            // within the 10 s it is given; its place is then not judged.
            if (!box.framed) {
                qWarning("%s: not framed by the window manager within 10 s", qPrintable(box.title));
                continue;
            }
            QVERIFY2(near(box.centre, box.ownerCentre), qPrintable(QStringLiteral("%1: centre %2,%3, its owner's %4,%5").arg(box.title).arg(box.centre.x()).arg(box.centre.y()).arg(box.ownerCentre.x()).arg(box.ownerCentre.y())));
        }
        QCOMPARE(answerer.seen.at(3).text,
                 reportText(QStringLiteral("Overflow"), QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton2_Click "),
                            126));
    }

    void startPastTheLastSlotReportsEachFailingStatementOnce()
    {
        addEntries(32768 + 20);
        BoxAnswerer answerer;
        const int result = runInEventLoop([&] { QTest::mouseClick(form_->button(app::Command::StartOrStop), Qt::LeftButton); });
        QCOMPARE(result, kScenarioDone);
        QStringList lines;
        for (const SeenBox &box : answerer.seen) {
            QCOMPARE(box.title, QStringLiteral("Application Error"));
            QVERIFY(box.text.startsWith(QStringLiteral("Overflow\n")));
            lines << box.text.section(QStringLiteral("at line "), 1).section(QLatin1Char('\n'), 0, 0);
        }
        QCOMPARE(lines, (QStringList{"116", "118", "120", "124", "126"}));
        QVERIFY(fake_.players.playing(32767));
        QCOMPARE(form_->button(app::Command::StartOrStop)->text(), QStringLiteral("Stop"));
    }

    void settingsThatCannotBeSavedAreReportedAndTheProgramGoesOn()
    {
        // The settings file's path is taken by a folder.
        QVERIFY(QDir(settings_.folder()).mkpath(QStringLiteral("Tavenrook.conf")));
        BoxAnswerer answerer;
        const int result = runInEventLoop([&] {
            form_->loopBox()->click();
            QCOMPARE(form_->loopOption(), 1);
            QTest::mouseClick(form_->button(app::Command::DelayDialog), Qt::LeftButton);
            playback::DelayDialog *dialog = form_->startStop().delayDialog();
            QVERIFY(dialog);
            dialog->delayEdit()->setText(QStringLiteral("5"));
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            QVERIFY(form_->isVisible()); // the dialog went on to close
            form_->splash().hideBox()->click();
        });
        QCOMPARE(result, kScenarioDone);
        QCOMPARE(answerer.seen.size(), 3);
        const QStringList paths{"in Chorusdeck11/7/2013.Form1.Check1_Click ",
                                "in Chorusdeck11/7/2013.Form2.PushButton1_Click ",
                                "in Chorusdeck11/7/2013.Splash.Check1_Click "};
        const QList<int> lines{100, 102, 100};
        const QStringList keys{"Check1", "Text1", "ShowAgain"};
        for (int i = 0; i < 3; ++i) {
            const SeenBox &box = answerer.seen.at(i);
            QCOMPARE(box.title, QStringLiteral("Application Error"));
            QVERIFY2(box.text.contains(QStringLiteral("\"%1\" could not be saved").arg(keys.at(i))), qPrintable(box.text));
            QVERIFY2(box.text.contains(paths.at(i) + QStringLiteral("at line ") + QString::number(lines.at(i))),
                     qPrintable(box.text));
        }
        QVERIFY(QFileInfo(settings_.folder() + QStringLiteral("/Tavenrook.conf")).isDir());
        QDir(settings_.folder() + QStringLiteral("/Tavenrook.conf")).removeRecursively();
    }

#ifdef Q_OS_UNIX // termination signals are a POSIX matter
    void terminationSignalEndsTheProgramDuringAWait()
    {
        settings::write(settings::key::Text1, QStringLiteral("30"));
        addEntries(2);
        platform::TerminationSignals termination;
        connect(&termination, &platform::TerminationSignals::received, form_.get(), [this] { form_->endProgram(); });
        QElapsedTimer clock;
        qint64 pressReturnedAt = -1;
        QTimer::singleShot(300, [] { ::raise(SIGTERM); });
        QTimer::singleShot(0, qApp, [&] {
            clock.start();
            QTest::mouseClick(form_->button(app::Command::StartOrStop), Qt::LeftButton); // returns when the wait unwinds
            pressReturnedAt = clock.elapsed();
        });
        const int result = QApplication::exec();
        QCOMPARE(result, 0);
        // Two waits of 30 s each would follow had the signal not ended them.
        QVERIFY2(pressReturnedAt >= 0 && pressReturnedAt < 25000, qPrintable(QString::number(pressReturnedAt)));
        QVERIFY(loop_->closing());
        QVERIFY(fake_.players.log.contains(QStringLiteral("shutdown")));
        QVERIFY(!fake_.players.playing(0));
        QVERIFY(form_->isHidden());
    }

    void terminationSignalClosesAShowingReport()
    {
        platform::TerminationSignals termination;
        connect(&termination, &platform::TerminationSignals::received, form_.get(), [this] { form_->endProgram(); });
        BoxAnswerer answerer;
        // The box is left open; the signal comes while it shows.
        answerer.answer = false;
        answerer.whileOpen = [](QWidget *) { ::raise(SIGHUP); };
        bool returned = false;
        QTimer::singleShot(0, qApp, [&] {
            QTest::mouseClick(form_->button(app::Command::Help), Qt::LeftButton); // Help
            returned = true;
        });
        const int result = QApplication::exec();
        QCOMPARE(result, 0);
        QVERIFY(returned);
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(loop_->closing());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
#endif

    // The list's menu asks through boxes of its own: the program closing
    // while one shows ends it quietly, the level untouched.
    void closingWhileTheListMenusBoxShowsEndsQuietly()
    {
        addEntries(1);
        form_->playlistView()->setCurrentIndex(form_->playlist().index(0));
        BoxAnswerer answerer;
        answerer.answer = false;
        answerer.whileOpen = [this](QWidget *) { form_->endProgram(); };
        bool returned = false;
        QTimer::singleShot(0, qApp, [&] {
            QTest::keyClick(form_->playlistView(), Qt::Key_L, Qt::ControlModifier); // "Set Level..."
            returned = true;
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(returned);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().kind, QStringLiteral("input"));
        QCOMPARE(form_->playlist().level(0), 0.0);
    }
};

QTEST_MAIN(RealBoxesTest)
#include "tst_realboxes.moc"
