// The Start/Stop command over fake players: what it does to the instances,
// in which order, and what its error reports say.

#include "Rig.h"

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "playback/DelayDialog.h"
#include "playback/WaitSeconds.h"
#include "ui/ErrorReport.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>

namespace {

QString report(const QString &description, int line)
{
    return ui::errorReportText(description, ui::proc::startOrStop, line);
}

const QString kNoSuchSlot1 = QStringLiteral("Control array element '1' doesn't exist");

} // namespace

class StartStopTest : public QObject {
    Q_OBJECT
private slots:
    void startThenStopOpensAllBeforeStartingAny();
    void startOneEntryUsesOnlySlotZero();
    void emptyListSaysNoFilesAdded();
    void startPointerIsHourglassUntilLastWait();
    void startLeftoverSlotFailsAt116AndIsUsed();
    void startSlotsAboveRangeFailAsOverflow();
    void stopReportsAt140WhenInstanceVanished();

    void delayConvertedPerEntry_data();
    void delayConvertedPerEntry();
    void delayFailingConversionReusesPreviousValue();
    void waitChangesApplyToLaterEntries();
    void waitSecondsSleepsInEventLoop();
    void entriesKeepTheirDistanceUnlessAReportHeldTheStartUp();

    void stopReleasesStartedInstancesAfterRemovals();
    void stopReleasesOnlyStartedInstancesAfterAdditions();
    void stopWorksWithEmptiedList();
    void stopDuringWaitEndsSequence();
    void stopAndStartDuringWaitOuterSequenceLeavesNewStartAlone();
    void closeDuringWaitEndsCleanly();
    void stopDuringReportLeavesNothing_data();
    void stopDuringReportLeavesNothing();
};

void StartStopTest::startThenStopOpensAllBeforeStartingAny()
{
    Rig rig;
    rig.addEntries(3);
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));

    rig.press();
    const QStringList started{
        "url 0 /music/1.mp3", "stop 0",
        "load 1", "url 1 /music/2.mp3", "stop 1",
        "load 2", "url 2 /music/3.mp3", "stop 2",
        "loop 0 false", "play 0", "loop 1 false", "play 1", "loop 2 false", "play 2"};
    QCOMPARE(rig.players().log, started);
    QCOMPARE(rig.caption(), QStringLiteral("Stop"));
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    QVERIFY(rig.dialogs().messages.empty());
    // Without a delay nothing lets user input in between the starts.
    QCOMPARE(rig.loop().yields, 0);
    QCOMPARE(rig.loop().sleeps, 0);

    rig.players().log.clear();
    rig.press();
    QCOMPARE(rig.players().log, (QStringList{"stop 0", "unload 1", "unload 2"}));
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
    QCOMPARE(rig.players().loadedCount(), 1);
    QCOMPARE(rig.players().url(0), QStringLiteral("/music/1.mp3")); // slot 0 keeps its file
    QVERIFY(!rig.players().playing(0));

    // The caption that the stop restores is the one the start found.
    rig.form->setLoopOption(1);
    rig.form->button(app::Command::StartOrStop)->setText(QStringLiteral("Go"));
    rig.players().log.clear();
    rig.press();
    QVERIFY(rig.players().log.contains("loop 2 true"));
    rig.press();
    QCOMPARE(rig.caption(), QStringLiteral("Go"));
    QVERIFY(rig.dialogs().messages.empty());
}

void StartStopTest::startOneEntryUsesOnlySlotZero()
{
    Rig rig;
    rig.addEntries(1);
    rig.press();
    rig.press();
    QCOMPARE(rig.players().log, (QStringList{"url 0 /music/1.mp3", "stop 0", "loop 0 false", "play 0", "stop 0"}));
}

void StartStopTest::emptyListSaysNoFilesAdded()
{
    Rig rig;
    rig.press();
    QCOMPARE(rig.dialogs().messages.size(), size_t(1));
    const auto &box = rig.dialogs().messages.front();
    QCOMPARE(box.text, QStringLiteral("No files added."));
    QVERIFY(box.style == platform::MessageStyle{});
    QCOMPARE(box.title, QStringLiteral("Chorusdeck"));
    QVERIFY(rig.players().log.isEmpty());
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
}

void StartStopTest::startPointerIsHourglassUntilLastWait()
{
    Rig rig;
    rig.addEntries(2);
    rig.setDelay("1");
    const double t0 = rig.loop().now();
    QList<ui::Pointer> pointers;
    for (double t : {0.5, 1.5, 1.99})
        rig.loop().at(t0 + t, [&] { pointers << rig.form->mousePointer(); });
    rig.press();
    QVERIFY(pointers == QList<ui::Pointer>(3, ui::Pointer::Hourglass));
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    QCOMPARE(rig.loop().now(), t0 + 2); // the last entry's wait is made too
}

void StartStopTest::startLeftoverSlotFailsAt116AndIsUsed()
{
    Rig rig;
    rig.addEntries(3);
    rig.players().load(2); // an instance nobody released
    rig.players().log.clear();
    rig.press();
    QCOMPARE(rig.dialogs().messageTexts(), QStringList{report("Object already loaded", 116)});
    QVERIFY(rig.players().log.contains("url 2 /music/3.mp3"));
    QVERIFY(rig.players().log.contains("play 2"));
    // The start now holds that instance, so the stop releases it.
    rig.press();
    QCOMPARE(rig.players().loadedCount(), 1);
    QCOMPARE(rig.dialogs().messages.size(), size_t(1));
}

void StartStopTest::startSlotsAboveRangeFailAsOverflow()
{
    Rig rig;
    QStringList paths;
    for (int i = 1; i <= 32768 + 50; ++i)
        paths << QStringLiteral("/m/%1.mp3").arg(i);
    rig.list().appendMany(paths);
    rig.press();
    // Entry 32769 would play in slot 32768: every statement that addresses it
    // fails, and so do they for the 49 entries after it; each failure is
    // reported once for the start, not once per entry.
    const QStringList expected{report("Overflow", 116), report("Overflow", 118), report("Overflow", 120),
                               report("Overflow", 124), report("Overflow", 126)};
    QCOMPARE(rig.dialogs().messageTexts(), expected);
    QCOMPARE(rig.players().loadedCount(), 32768);
    // Every entry that has a slot plays, the last one too.
    QVERIFY(rig.players().playing(0));
    QVERIFY(rig.players().playing(32767));
    QCOMPARE(rig.players().url(32767), QStringLiteral("/m/32768.mp3"));
    rig.dialogs().messages.clear();
    rig.press();
    QVERIFY(rig.dialogs().messages.empty());
    QCOMPARE(rig.players().loadedCount(), 1);
}

void StartStopTest::stopReportsAt140WhenInstanceVanished()
{
    Rig rig;
    rig.addEntries(3);
    rig.press();
    rig.players().unload(1);
    rig.players().log.clear();
    rig.press();
    QCOMPARE(rig.dialogs().messageTexts(), QStringList{report(kNoSuchSlot1, 140)});
    // The report does not keep the rest of the stop from happening.
    QCOMPARE(rig.players().log, (QStringList{"stop 0", "unload 2"}));
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
}

void StartStopTest::delayConvertedPerEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("offsets");
    QTest::addColumn<int>("sleeps");
    QTest::newRow("never saved") << QString() << QList<double>{0, 0, 0} << 0;
    QTest::newRow("2.5 is 2") << "2.5" << QList<double>{0, 2, 4} << 3;
    QTest::newRow("3.5 is 4") << "3.5" << QList<double>{0, 4, 8} << 3;
    QTest::newRow("blanks and sign") << " +3 " << QList<double>{0, 3, 6} << 3;
    QTest::newRow("negative is no wait") << "-5" << QList<double>{0, 0, 0} << 0;
    QTest::newRow("-0.5 is no wait") << "-0.5" << QList<double>{0, 0, 0} << 0;
    const QString point = QLocale::system().decimalPoint();
    QTest::newRow("locale's separator, 1.5 is 2") << "1" + point + "5" << QList<double>{0, 2, 4} << 3;
}

void StartStopTest::delayConvertedPerEntry()
{
    QFETCH(QString, text);
    QFETCH(QList<double>, offsets);
    QFETCH(int, sleeps);
    Rig rig;
    rig.addEntries(3);
    if (!text.isNull())
        rig.setDelay(text);
    const double t0 = rig.loop().now();
    rig.press();
    QCOMPARE(rig.startOffsets(t0), offsets);
    QCOMPARE(rig.loop().sleeps, sleeps);
    QCOMPARE(rig.loop().yields, 0);
    QVERIFY(rig.dialogs().messages.empty());
}

void StartStopTest::delayFailingConversionReusesPreviousValue()
{
    {
        // Out of range for every entry: reported once for the start, no
        // waits at all.
        Rig rig;
        rig.addEntries(3);
        rig.setDelay("40000");
        const double t0 = rig.loop().now();
        rig.press();
        QCOMPARE(rig.dialogs().messageTexts(), QStringList{report("Overflow", 126)});
        QCOMPARE(rig.startOffsets(t0), (QList<double>{0, 0, 0}));
        QCOMPARE(rig.caption(), QStringLiteral("Stop"));
        QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    }
    {
        // Going bad during the first wait: later entries keep the 2 seconds.
        Rig rig;
        rig.addEntries(4);
        rig.setDelay("2");
        const double t0 = rig.loop().now();
        rig.loop().at(t0 + 1, [&] { rig.setDelay("abc"); });
        rig.loop().at(t0 + 4.5, [&] { rig.setDelay("1"); });
        rig.press();
        QCOMPARE(rig.dialogs().messageTexts(), QStringList{report("Type mismatch", 126)});
        QCOMPARE(rig.startOffsets(t0), (QList<double>{0, 2, 4, 6}));
        QCOMPARE(rig.loop().now(), t0 + 7);
    }
}

void StartStopTest::waitChangesApplyToLaterEntries()
{
    Rig rig;
    rig.addEntries(3);
    rig.setDelay("2");
    const double t0 = rig.loop().now();
    QPointer<playback::DelayDialog> dialog;
    // During the first wait the user ticks the loop option and types a new
    // delay into the delay dialog; the list changes do not reach this start.
    rig.loop().at(t0 + 0.5, [&] { rig.form->setLoopOption(1); });
    rig.loop().at(t0 + 1.0, [&] {
        rig.startStop().openDelayDialog();
        dialog = rig.startStop().delayDialog();
        dialog->delayEdit()->setText("3");
        dialog->accept();
    });
    rig.loop().at(t0 + 1.5, [&] { rig.list().clear(); });
    rig.press();
    QVERIFY(rig.dialogs().messages.empty());
    QCOMPARE(rig.startedSlotsInOrder(), (QList<int>{0, 1, 2}));
    QCOMPARE(rig.startOffsets(t0), (QList<double>{0, 2, 5}));
    const QStringList loops = rig.players().log.filter("loop ");
    QCOMPARE(loops, (QStringList{"loop 0 false", "loop 1 true", "loop 2 true"}));
    QVERIFY(rig.form->isVisible()); // the dialog gave the window back
    QCOMPARE(settings::read(settings::key::Text1, "0"), QStringLiteral("3"));
}

void StartStopTest::waitSecondsSleepsInEventLoop()
{
    fakes::EventLoop loop;
    QList<double> seen;
    loop.at(1001.0, [&] { seen << loop.now(); });
    QCOMPARE(playback::waitSeconds(loop, 1000.0, 3), 1003.0);
    QCOMPARE(loop.now(), 1003.0);
    QCOMPARE(seen, QList<double>{1001.0});
    QCOMPARE(loop.sleeps, 1);
    for (int s : {0, -1, -32768})
        QCOMPARE(playback::waitSeconds(loop, 1003.0, s), 1003.0);
    QCOMPARE(loop.sleeps, 1);
    QCOMPARE(loop.yields, 0);

    // It counts from the moment given, not from whenever it began.
    loop.time += 0.004; // the loop handed control back this late
    QCOMPARE(playback::waitSeconds(loop, 1003.0, 1), 1004.0);
    QCOMPARE(loop.now(), 1004.0);

    loop.beginClosing();
    QVERIFY_THROWS_EXCEPTION(platform::Abandoned, playback::waitSeconds(loop, loop.now(), 1));
}

void StartStopTest::entriesKeepTheirDistanceUnlessAReportHeldTheStartUp()
{
    {
        // Every wait wakes 300 ms late: the entries are still given 2 s apart.
        Rig rig;
        rig.addEntries(3);
        rig.setDelay("2");
        rig.loop().wakeLate = 0.3;
        const double t0 = rig.loop().now();
        rig.press();
        QCOMPARE(rig.startOffsets(t0), (QList<double>{0, 2, 4}));
        // Each after the first names the moment its wait counted from.
        QList<double> waitedFrom;
        for (const auto &[slot, at] : rig.players().plays)
            waitedFrom << at.waitedFrom;
        QCOMPARE(waitedFrom, (QList<double>{-1, t0, t0 + 2}));
    }
    {
        // The user takes 10 s over an error report after the second entry:
        // the third counts from when the box was closed.
        Rig rig;
        rig.addEntries(3);
        rig.setDelay("2");
        const double t0 = rig.loop().now();
        rig.loop().at(t0 + 1, [&] { rig.setDelay("abc"); });
        rig.dialogs().onMessage = [&](const fakes::MessageBoxCall &) { rig.loop().time += 10; };
        rig.press();
        QCOMPARE(rig.dialogs().messages.size(), size_t(1));
        QCOMPARE(rig.startOffsets(t0), (QList<double>{0, 2, 14}));
    }
}

void StartStopTest::stopReleasesStartedInstancesAfterRemovals()
{
    Rig rig;
    rig.addEntries(4);
    rig.press();
    rig.list().remove(4);
    rig.list().remove(2);
    rig.players().log.clear();
    rig.press();
    QCOMPARE(rig.players().log, (QStringList{"stop 0", "unload 1", "unload 2", "unload 3"}));
    QVERIFY(rig.dialogs().messages.empty());
    // A next start finds no leftovers.
    rig.press();
    QVERIFY(rig.dialogs().messages.empty());
    QCOMPARE(rig.players().loadedCount(), 2);
}

void StartStopTest::stopReleasesOnlyStartedInstancesAfterAdditions()
{
    Rig rig;
    rig.addEntries(2);
    rig.press();
    rig.addEntries(3);
    rig.players().log.clear();
    rig.press();
    QCOMPARE(rig.players().log, (QStringList{"stop 0", "unload 1"}));
    QVERIFY(rig.dialogs().messages.empty());
}

void StartStopTest::stopWorksWithEmptiedList()
{
    Rig rig;
    rig.addEntries(3);
    rig.press();
    rig.list().clear();
    rig.players().log.clear();
    rig.press();
    QCOMPARE(rig.players().log, (QStringList{"stop 0", "unload 1", "unload 2"}));
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
    QVERIFY(rig.dialogs().messages.empty());
    // Stopped and empty: the press is a plain "No files added." again.
    rig.press();
    QCOMPARE(rig.dialogs().messageTexts(), QStringList{"No files added."});
}

void StartStopTest::stopDuringWaitEndsSequence()
{
    Rig rig;
    rig.addEntries(3);
    rig.setDelay("2");
    const double t0 = rig.loop().now();
    rig.loop().at(t0 + 1, [&] { rig.press(); });
    rig.press();
    QCOMPARE(rig.players().log, (QStringList{
        "url 0 /music/1.mp3", "stop 0", "load 1", "url 1 /music/2.mp3", "stop 1",
        "load 2", "url 2 /music/3.mp3", "stop 2", "loop 0 false", "play 0",
        "stop 0", "unload 1", "unload 2"}));
    QVERIFY(rig.dialogs().messages.empty());
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    QVERIFY(rig.startStop().startedSlots().empty());
    QVERIFY(rig.loop().now() < t0 + 2.01); // no further waits either
}

void StartStopTest::stopAndStartDuringWaitOuterSequenceLeavesNewStartAlone()
{
    Rig rig;
    rig.addEntries(3);
    rig.setDelay("2");
    const double t0 = rig.loop().now();
    rig.loop().at(t0 + 1, [&] { rig.press(); });  // stop
    rig.loop().at(t0 + 1.5, [&] {
        rig.list().remove(3);
        rig.setDelay("0");
        rig.press(); // start again with two entries, back to back
    });
    rig.press();
    QVERIFY(rig.dialogs().messages.empty());
    QCOMPARE(rig.startedSlotsInOrder(), (QList<int>{0, 0, 1}));
    QCOMPARE(rig.caption(), QStringLiteral("Stop"));
    QCOMPARE(rig.players().loadedCount(), 2);
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    rig.press();
    QCOMPARE(rig.players().loadedCount(), 1);
    QVERIFY(rig.dialogs().messages.empty());
}

void StartStopTest::closeDuringWaitEndsCleanly()
{
    Rig rig;
    rig.addEntries(3);
    rig.setDelay("5");
    rig.form->show();
    rig.startStop().openDelayDialog(); // delay dialog open, main window hidden
    QPointer<playback::DelayDialog> dialog = rig.startStop().delayDialog();
    QVERIFY(dialog);
    const double t0 = rig.loop().now();
    rig.loop().at(t0 + 1, [&] { rig.form->close(); });
    // Through the button, as the user presses it: the close unwinds the wait.
    rig.form->button(app::Command::StartOrStop)->click();
    QCOMPARE(rig.players().log.filter("play "), QStringList{"play 0"});
    QCOMPARE(rig.players().log.last(), QStringLiteral("shutdown"));
    QVERIFY(rig.dialogs().messages.empty());
    QVERIFY(rig.loop().now() < t0 + 5);
    QVERIFY(dialog && !dialog->isVisible());
    QVERIFY(rig.form->isHidden()); // the dialog's close did not bring it back
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
}

void StartStopTest::stopDuringReportLeavesNothing_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("leftover"); // a slot loaded before the start, or -1
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QStringList>("plays");
    QTest::newRow("preparing: slot taken") << 4 << 2 << "0" << QStringList{};
    QTest::newRow("between plays: delay overflows") << 3 << -1 << "99999" << QStringList{"play 0"};
    QTest::newRow("preparing: past the last slot") << players::kMaxSlot + 3 << -1 << "0" << QStringList{};
}

// Stop pressed (by the user, or the desktop's media keys) while a failing
// statement's report is up: no instance sounds afterwards, none stays
// loaded, and no entry shows a state.
void StartStopTest::stopDuringReportLeavesNothing()
{
    QFETCH(int, entries);
    QFETCH(int, leftover);
    QFETCH(QString, delay);
    QFETCH(QStringList, plays);
    Rig rig;
    QStringList paths;
    for (int i = 1; i <= entries; ++i)
        paths << QStringLiteral("/m/%1.mp3").arg(i);
    rig.list().appendMany(paths);
    rig.setDelay(delay);
    rig.form->setLoopOption(1);
    if (leftover >= 0)
        rig.players().load(leftover);
    rig.players().log.clear();
    int stops = 0;
    rig.dialogs().onMessage = [&](const fakes::MessageBoxCall &) {
        if (stops++ == 0)
            rig.press();
    };
    rig.press();
    QCOMPARE(rig.dialogs().messages.size(), size_t(1));
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
    QCOMPARE(rig.players().log.filter(QStringLiteral("play ")), plays);
    QCOMPARE(rig.players().loadedCount(), 1);
    QVERIFY(!rig.players().playing(0));
    QVERIFY(rig.startStop().startedSlots().empty());
    QCOMPARE(rig.startStop().playerStates().followed(), 0);
    for (int row = 0; row < qMin(entries, 10); ++row)
        QVERIFY(!rig.list().index(row, 0).data(players::kPlayerStatusRole).value<players::PlayerStatus>().shown());
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
}

QTEST_MAIN(StartStopTest)
#include "tst_startstop.moc"
