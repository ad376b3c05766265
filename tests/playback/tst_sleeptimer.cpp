// "Stop after": the start ends when the time is up, the time left shows on
// the start button, and a cancelled timer stops nothing.
#include "playback/SleepTimer.h"
#include "Rig.h"

#include <QSignalSpy>
#include <QtTest>

class SleepTimerTest : public QObject {
    Q_OBJECT

private slots:
    void theStartEndsWhenTheTimeIsUp()
    {
        Rig rig;
        rig.addEntries(2);
        rig.press();
        QCOMPARE(rig.caption(), playback::stopCaption());
        playback::SleepTimer timer(*rig.form, rig.startStop());
        QSignalSpy remaining(&timer, &playback::SleepTimer::remainingChanged);
        timer.start(0.4);
        QVERIFY(timer.note().startsWith(QStringLiteral("Stops in 0:0")));
        QTRY_VERIFY(rig.caption() != playback::stopCaption());
        QTRY_COMPARE(remaining.last().first().toDouble(), -1.0);
        QVERIFY(timer.note().isEmpty());
    }

    void theFadeEndsOnTheTimeGiven()
    {
        Rig rig;
        playback::SleepTimer timer(*rig.form, rig.startStop());
        double fade = -1, leftAtFade = -1;
        timer.setFadeOutAndStop([&](double seconds) {
            fade = seconds;
            leftAtFade = timer.remainingSeconds();
        });
        timer.start(12);
        // Twelve seconds: the fade of ten begins two seconds in and ends on time.
        QTRY_VERIFY_WITH_TIMEOUT(fade > 0, 10000);
        // A timer that fires late shortens the fade, never the time given.
        QVERIFY(fade <= playback::SleepTimer::kFadeSeconds && fade > 9.0);
        QVERIFY(std::abs(leftAtFade - fade) < 0.05);
        QVERIFY(timer.active() || timer.remainingSeconds() > 0);
        timer.cancel();
    }

    void aCancelledTimerStopsNothing()
    {
        Rig rig;
        rig.addEntries(1);
        rig.press();
        playback::SleepTimer timer(*rig.form, rig.startStop());
        timer.start(0.3);
        timer.cancel();
        QTest::qWait(600);
        QCOMPARE(rig.caption(), playback::stopCaption());
        QCOMPARE(timer.remainingSeconds(), -1.0);
    }

    void theUserTypesTheTime()
    {
        Rig rig;
        playback::SleepTimer timer(*rig.form, rig.startStop());
        rig.dialogs().inputAnswers.push_back(QStringLiteral("later"));
        QVERIFY(!timer.askAndStart());
        QVERIFY(rig.dialogs().messageTexts().join('\n').contains(QStringLiteral("\"later\"")));
        QVERIFY(!timer.active());

        rig.dialogs().inputAnswers.push_back(QStringLiteral("45"));
        QVERIFY(timer.askAndStart());
        QVERIFY(timer.remainingSeconds() > 44 * 60 && timer.remainingSeconds() <= 45 * 60);
        rig.dialogs().inputAnswers.push_back(QStringLiteral("1:30:00"));
        QVERIFY(timer.askAndStart());
        QVERIFY(timer.remainingSeconds() > 89 * 60);
    }
};

QTEST_MAIN(SleepTimerTest)
#include "tst_sleeptimer.moc"
