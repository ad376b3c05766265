// What the start/stop command tells the desktop: whether a start is in
// effect and whether anything of it can still be heard, over fake players.

#include "Rig.h"

#include <QSignalSpy>
#include <QTest>

class PlaybackStateTest : public QObject {
    Q_OBJECT
private slots:
    void soundingEndsOnceEveryFileIsOverAndNoWaitIsLeft();
};

void PlaybackStateTest::soundingEndsOnceEveryFileIsOverAndNoWaitIsLeft()
{
    Rig rig;
    rig.addEntries(3);
    rig.setDelay("2");
    playback::StartStop &command = rig.startStop();
    QSignalSpy changes(&command, &playback::StartStop::playbackChanged);
    const double t0 = rig.loop().now();
    bool soundingInWait = false;
    // The first file is over before the next one's turn: the wait still
    // counts as sound to come.
    rig.loop().at(t0 + 1, [&] {
        rig.players().finish(0);
        soundingInWait = command.isStarted() && command.sounding();
    });
    rig.press();
    QVERIFY(soundingInWait);
    QCOMPARE(changes.count(), 1); // every play issued
    QVERIFY(command.sounding());
    rig.players().finish(1);
    rig.players().setStatus(2, {players::PlayState::Playing, players::Silence::NotAudio});
    QVERIFY(!command.sounding()); // over, or never to sound
    QVERIFY(command.isStarted());
    QCOMPARE(rig.caption(), QStringLiteral("Stop")); // until pressed
    rig.players().setStatus(2, {players::PlayState::Looping, players::Silence::NoOutputDevice});
    QVERIFY(command.sounding()); // plays on, though nobody hears it now
    rig.press();
    QVERIFY(!command.isStarted());
    QVERIFY(!command.sounding());
}

QTEST_MAIN(PlaybackStateTest)
#include "tst_playbackstate.moc"
