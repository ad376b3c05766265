// The player instances over the engine: autostart, start groups, placement
// after a wait, and a thousand instances. The control-array rules that every
// player array keeps are in tst_playerarray.cpp.
#include "audio/TestMedia.h"

#include "audio/Engine.h"
#include "audio/Output.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/QtEventLoop.h"
#include "players/EnginePlayerArray.h"
#include "support/Failures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#ifndef Q_OS_WIN
#include <cstdio>
#include <unistd.h>
#endif

using namespace testmedia;
using players::EnginePlayerArray;

using testenv::failureOf;

namespace {

std::unique_ptr<EnginePlayerArray> offlineArray()
{
    return std::make_unique<EnginePlayerArray>(std::make_unique<audio::Engine>(), nullptr);
}

double now() { return audio::Engine::now(); }

std::vector<float> render(EnginePlayerArray &players, int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    players.engine().renderOffline(out.data(), frames);
    return out;
}

// Back in the event loop: the handler that issued the plays has ended.
void returnToEventLoop() { QCoreApplication::processEvents(); }

// Descriptors of this process open on files in the folder.
int openFilesUnder(const QString &folder)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget().startsWith(folder + QLatin1Char('/')))
            ++count;
    }
    return count;
}

} // namespace

class EnginePlayerArrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        std::vector<float> click(3000 * 2, 0.0f);
        click[0] = click[1] = 0.1f;
        writeWav(path("click.wav"), 44100, 2, click);
        // A first sample that is not zero marks the onset.
        tone_ = sine(44100, 2, 1000, 0.5, 4410);
        tone_[0] = tone_[1] = 0.3f;
        writeWav(path("tone.wav"), 44100, 2, tone_);
    }

    void autostartUnlessStoppedInTheSameHandler()
    {
        auto players = offlineArray();
        players->open(0, path("tone.wav"));
        players->stop(0);
        returnToEventLoop();
        QCOMPARE(lastSound(render(*players, 10000)), -1L);
        QCOMPARE(players->url(0), path("tone.wav"));

        players->load(1);
        players->open(1, path("tone.wav"));
        returnToEventLoop();
        const auto mix = render(*players, 10000);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        // Volume 50 of 100 halves the file's samples.
        for (size_t n = 0; n < 4410; ++n)
            QCOMPARE(left(mix, size_t(onset) + n), 0.5f * tone_[2 * n]);
    }

    void playsOfOneHandlerStartOnOneFrame()
    {
        auto players = offlineArray();
        constexpr int kSlots = 16;
        for (int slot = 0; slot < kSlots; ++slot) {
            if (slot > 0)
                players->load(slot);
            players->open(slot, path("click.wav"));
            players->stop(slot);
        }
        render(*players, 500);
        const double t = now();
        for (int slot = 0; slot < kSlots; ++slot) {
            players->setLoop(slot, false);
            players->play(slot, t);
        }
        returnToEventLoop();
        const auto mix = render(*players, 8000);
        const long onset = firstSound(mix);
        QCOMPARE(lastSound(mix), onset);
        QCOMPARE(left(mix, size_t(onset)), kSlots * 0.05f);
        for (int slot = 0; slot < kSlots; ++slot)
            QCOMPARE(players->startedAt(slot), int64_t(500 + onset));
    }

    void stopKeepsTheFileAndPlayStartsAgainFromTheTop()
    {
        auto players = offlineArray();
        players->open(0, path("tone.wav"));
        players->stop(0);
        players->setLoop(0, true);
        players->play(0, now());
        returnToEventLoop();
        auto mix = render(*players, 20000);
        QVERIFY(lastSound(mix) > 19000); // looping past the file's 4410 frames
        players->stop(0);
        QCOMPARE(players->url(0), path("tone.wav"));
        mix = render(*players, 5000);
        QVERIFY(lastSound(mix) < 221); // ramped down over 5 ms, not cut
        players->setLoop(0, false);
        players->play(0, now());
        returnToEventLoop();
        mix = render(*players, 20000);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        QCOMPARE(left(mix, size_t(onset) + 1), 0.5f * tone_[2]);
        QVERIFY(lastSound(mix) < onset + 4410); // played once
    }

    void statusFollowsThePlay()
    {
        using players::PlayerStatus;
        using players::PlayState;
        auto players = offlineArray();
        QVERIFY(players->status(0) == PlayerStatus{}); // no file
        QVERIFY(players->status(7) == PlayerStatus{}); // no such slot
        players->open(0, path("tone.wav"));
        players->stop(0);
        QCOMPARE(players->status(0).state, PlayState::Stopped);
        players->setLoop(0, false);
        players->play(0, now());
        // Not yet handed to the engine: the handler has not returned.
        QCOMPARE(players->status(0).state, PlayState::Waiting);
        returnToEventLoop();
        render(*players, 1000);
        QCOMPARE(players->status(0).state, PlayState::Playing);
        render(*players, 8000); // past the file's 4410 frames
        QCOMPARE(players->status(0).state, PlayState::Finished);
        players->setLoop(0, true);
        players->play(0, now());
        returnToEventLoop();
        render(*players, 10000);
        QCOMPARE(players->status(0).state, PlayState::Looping);
        players->stop(0);
        QCOMPARE(players->status(0).state, PlayState::Stopped);
        // Rendered offline: there is no device to miss.
        QCOMPARE(players->status(0).silence, players::Silence::None);
    }

    void gainVolumeAndPositionReachTheEngine()
    {
        auto players = offlineArray();
        players->setLoop(0, true);
        players->open(0, path("tone.wav"));
        players->setGain(0, 0.25f);
        QCOMPARE(players->position(0).pass, 0); // nothing played yet
        returnToEventLoop();
        auto mix = render(*players, 2000);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        QCOMPARE(left(mix, size_t(onset) + 10), 0.25f * tone_[20]);
        // 10 ms into the third pass over a 0.1 s file.
        render(*players, 4410 * 2 + 441 - (2000 - int(onset)));
        const players::PlayPosition at = players->position(0);
        QCOMPARE(at.pass, 3);
        QCOMPARE(at.length, 0.1);
        QVERIFY(std::fabs(at.seconds - 0.01) < 1e-9);

        // Without an output that keeps one, the mix carries the volume.
        players->setVolume(0.5);
        QCOMPARE(players->volume(), 0.5);
        mix = render(*players, 2000);
        QCOMPARE(left(mix, 1000), 0.5f * 0.25f * tone_[2 * ((441 + 1000) % 4410)]);
        players->setVolume(7);
        QCOMPARE(players->volume(), 1.0);
    }

    void silentFilesSayWhy()
    {
        using players::Silence;
        writeBytes(path("words.mp3"), QByteArray("Not audio at all, only words.\n").repeated(40));
        auto players = offlineArray();
        players->load(1);
        players->open(0, path("nowhere.mp3"));
        players->open(1, path("words.mp3"));
        players->stop(0);
        players->stop(1);
        QTRY_COMPARE(players->status(0).silence, Silence::FileNotFound);
        QTRY_COMPARE(players->status(1).silence, Silence::NotAudio);
        // They keep saying so through the play; the good file next to them plays.
        players->load(2);
        players->open(2, path("tone.wav"));
        const double t = now();
        for (int slot = 0; slot < 3; ++slot)
            players->play(slot, t);
        returnToEventLoop();
        render(*players, 2000);
        QCOMPARE(players::describe(players->status(0)), QString("Silent: file not found"));
        QCOMPARE(players::describe(players->status(1)), QString("Silent: not an audio file"));
        QCOMPARE(players::describe(players->status(2)), QString("Playing"));
        // Storage that cannot keep up shows on a playing row; a silent one says why instead.
        QCOMPARE(players::describe({players::PlayState::Looping, Silence::None, true}, players::PlayPosition{42, 190, 3}),
                 QString("Playing, reading too slowly"));
        QCOMPARE(players::describe({players::PlayState::Playing, Silence::CannotRead, true}), QString("Silent: cannot be read"));
    }

    void silentClockIsNoSoundDevice()
    {
        auto engine = std::make_unique<audio::Engine>();
        auto output = audio::openSilentClock(*engine);
        EnginePlayerArray players(std::move(engine), std::move(output));
        QVERIFY(players.status(0) == players::PlayerStatus{});
        players.open(0, path("tone.wav"));
        players.play(0, now());
        returnToEventLoop();
        QCOMPARE(players.status(0).silence, players::Silence::NoOutputDevice);
        QCOMPARE(players::describe(players.status(0)), QString("Silent: no sound output device"));
        players.shutdown();
    }

    // With a fade-out longer than the array's patience with a stalled output.
    void stopLetsGoOfEveryFileAtOnce_data()
    {
        QTest::addColumn<double>("fadeOut");
        QTest::newRow("no fade") << 0.0;
        QTest::newRow("4 s fade") << 4.0;
    }
    void stopLetsGoOfEveryFileAtOnce()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc/self/fd");
#else
        QFETCH(double, fadeOut);
        // As the start command leaves them: slot 0 stopped, the others
        // unloaded. Nothing else is called on the array afterwards, as when
        // the user goes to unmount the medium.
        auto engine = std::make_unique<audio::Engine>();
        auto output = audio::openSilentClock(*engine);
        EnginePlayerArray players(std::move(engine), std::move(output));
        players.setFades(0, fadeOut);
        for (int slot = 0; slot < 4; ++slot) {
            if (slot > 0)
                players.load(slot);
            players.open(slot, path("tone.wav"));
            players.stop(slot);
            players.setLoop(slot, true);
            players.play(slot, now());
        }
        returnToEventLoop();
        QTRY_COMPARE(players.status(3).state, players::PlayState::Looping);
        QCOMPARE(openFilesUnder(dir_.path()), 4);
        players.stop(0);
        for (int slot = 1; slot < 4; ++slot)
            players.unload(slot);
        QTRY_COMPARE_WITH_TIMEOUT(openFilesUnder(dir_.path()), 0, int(fadeOut * 1000) + 5000);
        // The stopped instance opens its file again for the next play.
        QCOMPARE(players.url(0), path("tone.wav"));
        players.play(0, now());
        returnToEventLoop();
        QTRY_COMPARE(players.status(0).state, players::PlayState::Looping);
        players.shutdown();
        QTRY_COMPARE(openFilesUnder(dir_.path()), 0);
#endif
    }

    void aFileWhoseNameIsNotUtf8Plays()
    {
#ifdef Q_OS_WIN
        QSKIP("names are UTF-16 on Windows");
#else
        // The name as the folder listing gives it back, bytes kept.
        const QByteArray folder = QFile::encodeName(dir_.path());
        QVERIFY(QFile::copy(path("tone.wav"), dir_.filePath("copy.wav")));
        QVERIFY(::rename((folder + "/copy.wav").constData(), (folder + "/tone\xff.wav").constData()) == 0);
        platform::DirListing listing(dir_.path() + QStringLiteral("/tone*.wav"), platform::Listed::VisibleFiles);
        QString listed;
        for (QString name = listing.next(); !name.isEmpty(); name = listing.next()) {
            if (name != QStringLiteral("tone.wav"))
                listed = name;
        }
        QVERIFY(!listed.isEmpty());
        auto players = offlineArray();
        players->open(0, dir_.path() + QStringLiteral("/") + listed);
        returnToEventLoop();
        const auto mix = render(*players, 10000);
        const long onset = firstSound(mix);
        QVERIFY2(onset >= 0, "the file was not heard");
        QCOMPARE(left(mix, size_t(onset) + 1), 0.5f * tone_[2]);
        ::unlink((folder + "/tone\xff.wav").constData()); // the temporary folder cannot name it
#endif
    }

    void aThousandInstancesLoadAndStartTogether()
    {
        // More files open at once than the usual 1024 descriptors allow.
        constexpr int kSlots = 1000;
        std::vector<float> click(2000 * 2, 0.0f);
        click[0] = click[1] = 0.0005f;
        auto players = offlineArray();
        for (int slot = 0; slot < kSlots; ++slot) {
            const QString file = path(QString("many%1.wav").arg(slot));
            writeWav(file, 44100, 2, click);
            if (slot > 0)
                players->load(slot);
            players->open(slot, file);
            players->stop(slot);
        }
        const double t = now();
        for (int slot = 0; slot < kSlots; ++slot)
            players->play(slot, t);
        returnToEventLoop();
        const auto mix = render(*players, 4096);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        QCOMPARE(lastSound(mix), onset);
        QVERIFY(std::fabs(left(mix, size_t(onset)) - kSlots * 0.00025f) < 1e-4f);
        for (int slot = 1; slot < kSlots; ++slot)
            QCOMPARE(failureOf([&] { players->unload(slot); }), QString());
    }

    void theEventLoopsClockIsTheEnginesClock()
    {
        // Play moments go from the loop's clock to the engine as they are.
        platform::QtEventLoop loop;
        const double loopNow = loop.now();
        const double engineNow = audio::Engine::now();
        QVERIFY2(std::fabs(engineNow - loopNow) < 1.0, qPrintable(QString::number(engineNow - loopNow)));
    }

    void aPlayAfterAWaitIsPlacedTheWaitsLengthAfterTheGroupBefore_data()
    {
        QTest::addColumn<int>("renderedBetween");
        QTest::addColumn<bool>("afterWait");
        QTest::addColumn<bool>("exact");
        // However late the second play comes, while its frame is still ahead
        // it lands there; once that frame has gone out, as soon as it can.
        // A play that follows no wait goes by the output clock, which this
        // offline engine does not have: as soon as it can.
        QTest::newRow("early") << 1024 << true << true;
        QTest::newRow("late, frame still ahead") << 20480 << true << true;
        QTest::newRow("frame gone out") << 30720 << true << false;
        QTest::newRow("no wait") << 1024 << false << false;
    }

    void aPlayAfterAWaitIsPlacedTheWaitsLengthAfterTheGroupBefore()
    {
        QFETCH(int, renderedBetween);
        QFETCH(bool, afterWait);
        QFETCH(bool, exact);
        auto players = offlineArray();
        players->load(1);
        for (int slot = 0; slot < 2; ++slot) {
            players->open(slot, path("tone.wav"));
            players->stop(slot);
        }
        const double t0 = now();
        players->play(0, t0);
        returnToEventLoop();
        render(*players, renderedBetween);
        QVERIFY(players->startedAt(0) >= 0);
        players->play(1, {t0 + 0.5, afterWait ? t0 : -1});
        returnToEventLoop();
        render(*players, 30000);
        const int64_t first = players->startedAt(0);
        if (exact)
            QCOMPARE(players->startedAt(1) - first, int64_t(22050));
        else
            QCOMPARE(players->startedAt(1), int64_t(renderedBetween));
    }

private:
    QString path(const QString &name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    std::vector<float> tone_;
};

QTEST_GUILESS_MAIN(EnginePlayerArrayTest)
#include "tst_engineplayerarray.moc"
