// The program as a user drives it, playing through the real media engine
// into the test sound server (scripts/test starts it and sets PULSE_SERVER),
// recorded from the null sink's monitor and analysed: tones of different
// frequencies loaded through "Add MP3 File(s)", started together or one
// second apart, looping or playing once, and stopped.

#include "Recording.h"

#include "app/MainWindow.h"
#include "audio/Engine.h"
#include "platform/Clock.h"
#include "playback/DelayDialog.h"
#include "playback/StartStop.h"
#include "players/EnginePlayerArray.h"
#include "playlist/Playlist.h"
#include "settings/SettingsStore.h"
#include "support/DeviceWindowRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace e2e;

namespace {

// Multiples of 100 Hz, which the envelope's 10 ms window keeps apart, and
// low enough that their periods (147, 88 and 63 frames) leave room for the
// rough onsets' errors.
const int kFrequencies[] = {300, 500, 700};
constexpr double kToneSeconds = 2.5;
constexpr size_t kTones = std::size(kFrequencies);

size_t frames(double seconds) { return size_t(std::lround(seconds * kRate)); }

struct Tones {
    std::vector<float> envelope[kTones];
    float level = 0;
    double roughOnset[kTones] = {};
};

// Envelopes and rough onsets of the test tones. The level is the loudest any
// tone got; every tone plays at the same level. Where tones begin together,
// each one's start leaks into the others' envelopes during the first window
// and shifts their rough onsets by some tens of frames.
Tones analyse(const Recorder &recording, const Gaps &gaps)
{
    Tones t;
    for (size_t k = 0; k < kTones; ++k) {
        t.envelope[k] = toneEnvelope(recording.samples(), kFrequencies[k]);
        t.level = std::max(t.level, maxIn(t.envelope[k], 0, t.envelope[k].size()));
    }
    for (size_t k = 0; k < kTones; ++k)
        t.roughOnset[k] = onsetFrame(t.envelope[k], t.level, gaps);
    return t;
}

// The loudest the envelope gets in [from, to), leaving out the 20 ms around
// each of `edges`, where other tones begin or end and leak in for a moment.
float maxAwayFrom(const std::vector<float> &envelope, size_t from, size_t to, const std::vector<double> &edges)
{
    float m = 0;
    for (size_t n = from; n < std::min(to, envelope.size()); ++n) {
        bool nearEdge = false;
        for (double e : edges)
            nearEdge = nearEdge || std::fabs(double(n) - e) < double(frames(0.02));
        if (!nearEdge)
            m = std::max(m, envelope[n]);
    }
    return m;
}

// The sound server's dropouts are found in the recording and allowed for in
// every measurement. A take is taken again only where they leave it unclear
// what the program did.
constexpr int kTakes = 3;
constexpr double kStaggerTolerance = 0.100;
// The longest silence taken for a dropout of the sound path. Anything longer
// is the program's own silence and is judged as such.
constexpr double kLongestDropout = 0.5;

// Where the sound server dropped out between the first and the last sound.
Gaps serverDropouts(const Recorder &recording)
{
    Gaps gaps;
    const long first = firstSoundFrame(recording.samples(), 1e-3f);
    const long last = lastSoundFrame(recording.samples(), 1e-3f);
    if (first < 0)
        return gaps;
    for (const auto &gap : dropouts(recording.samples(), size_t(first), size_t(last) + 1)) {
        if (gap.second <= frames(kLongestDropout))
            gaps.push_back(gap);
    }
    return gaps;
}

// Lists the dropouts, in seconds from `from` (a recording frame).
void reportDropouts(const QString &what, const Gaps &gaps, double from, uint64_t underruns)
{
    if (gaps.empty())
        return;
    QString list;
    for (const auto &[begin, length] : gaps)
        list += QStringLiteral(" %1 s (%2 ms)").arg((double(begin) - from) / kRate, 0, 'f', 3).arg(length * 1000.0 / kRate, 0, 'f', 1);
    qInfo("%s: the sound server dropped out %zu times for %.1f ms in all, at%s; the engine's own underruns: %llu",
          qPrintable(what), gaps.size(), gapFrames(gaps, 0, 1e300) * 1000.0 / kRate, qPrintable(list),
          static_cast<unsigned long long>(underruns));
}

// How long the program's sound went on after `moment` (a recording frame):
// the frames it sent after that moment, the sound server's dropouts in
// between left out.
double soundAfter(const Recorder &recording, const Gaps &gaps, double moment)
{
    const long last = lastSoundFrame(recording.samples(), 1e-3f);
    return (programFrame(gaps, double(last) + 1) - programFrame(gaps, moment)) / kRate;
}

// With CHORUS_E2E_KEEP set to a folder, the recordings are kept there to listen to.
void keep(const Recorder &recording, const char *name)
{
    const QString folder = qEnvironmentVariable("CHORUS_E2E_KEEP");
    if (folder.isEmpty())
        return;
    QFile f(folder + QStringLiteral("/%1.f32").arg(QLatin1String(name)));
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char *>(recording.samples().data()), qint64(recording.samples().size() * sizeof(float)));
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startedTogetherBeginOnOneFrameLoopAndStopIsQuick();
    void delayOfOneSecondStaggersStartsWithoutLoopSilenceFollows();
    void closingDuringWaitEndsTheProgramCleanly();
    void cleanupTestCase();

private:
    void pressStartStop() { QTest::mouseClick(rig_->form->button(app::Command::StartOrStop), Qt::LeftButton); }
    void waitSeconds(double seconds) { QTest::qWait(int(seconds * 1000)); }
    // Waits until the program has sent `seconds` of sound after the start
    // of the slot's play. On a busy machine the sound server drops out and
    // the program's timeline falls behind the clock on the wall.
    bool waitProgramSeconds(int slot, double seconds)
    {
        if (!QTest::qWaitFor([&] { return rig_->players->startedAt(slot) >= 0; }, 5000))
            return false;
        // An engine at rest has nothing more to send: all that follows is silence.
        const int64_t until = rig_->players->startedAt(slot) + int64_t(frames(seconds));
        const audio::Engine &engine = rig_->players->engine();
        return QTest::qWaitFor([&] { return engine.framesRendered() >= until || engine.idle(); }, int(seconds * 1000) + 10000);
    }

    QTemporaryDir media_;
    std::unique_ptr<testenv::DeviceWindowRig> rig_;
    std::string source_;
};

void EndToEndTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("PULSE_SERVER is not set: no test sound server to play into (scripts/test starts one)");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
    source_ = testenv::monitorSource();

    QStringList names;
    for (int f : kFrequencies) {
        const QString name = QStringLiteral("tone%1.mp3").arg(f);
        QVERIFY2(makeTone(media_.filePath(name), f, kToneSeconds), "ffmpeg could not make the test tones");
        names << name;
    }

    rig_ = std::make_unique<testenv::DeviceWindowRig>();
    QVERIFY2(rig_->players->outputDescription().contains("pulse"), qPrintable(rig_->players->outputDescription()));
    QVERIFY(QTest::qWaitForWindowExposed(rig_->form.get()));

    // "Add MP3 File(s)", the open dialog answering with three picked files.
    QStringList picked;
    for (const QString &name : std::as_const(names))
        picked << QDir::toNativeSeparators(media_.path() + QLatin1Char('/') + name);
    rig_->dialogs.openAnswers.push_back(picked);
    QTest::mouseClick(rig_->form->button(app::Command::AddFiles), Qt::LeftButton);
    QCOMPARE(rig_->form->playlist().count(), int(kTones));
    QVERIFY(rig_->dialogs.messages.empty());
}

void EndToEndTest::startedTogetherBeginOnOneFrameLoopAndStopIsQuick()
{
    rig_->form->loopBox()->click();
    QCOMPARE(rig_->form->loopOption(), 1);
    QCOMPARE(settings::read(settings::key::Text1, "0"), QStringLiteral("0"));

    std::unique_ptr<Recorder> recording;
    Tones t;
    Gaps gaps;
    long firstSound = -1;
    double stopPressed = 0, pressTook = 0, onset[kTones] = {};
    for (int take = 1; take <= kTakes; ++take) {
        const uint64_t underrunsBefore = rig_->players->engine().stats().underruns;
        recording = std::make_unique<Recorder>(source_);
        QVERIFY(recording->started());
        waitSeconds(0.5);
        pressStartStop();
        QCOMPARE(rig_->form->button(app::Command::StartOrStop)->text(), QStringLiteral("Stop"));
        QVERIFY2(waitProgramSeconds(0, kToneSeconds * 2 + 0.5), "the program did not play on");
        stopPressed = platform::monotonicSeconds();
        pressStartStop();
        pressTook = platform::monotonicSeconds() - stopPressed;
        QCOMPARE(rig_->form->button(app::Command::StartOrStop)->text(), QStringLiteral("Start Playing"));
        waitSeconds(1.0);
        recording->stop();
        QVERIFY(rig_->dialogs.messages.empty());
        keep(*recording, "together");
        gaps = serverDropouts(*recording);
        t = analyse(*recording, gaps);
        firstSound = firstSoundFrame(recording->samples(), 1e-3f);
        QVERIFY2(t.level > 0.01f && firstSound > 0, "nothing was heard");
        reportDropouts(QStringLiteral("take %1, from the start").arg(take), gaps, double(firstSound),
                       rig_->players->engine().stats().underruns - underrunsBefore);
        // Each tone's own start, to a fraction of a frame, from its phase
        // next to the first sound of all.
        bool found = true;
        for (size_t k = 0; k < kTones; ++k) {
            onset[k] = phaseOnset(recording->samples(), kFrequencies[k], double(firstSound), gaps);
            found = found && !std::isnan(onset[k]);
        }
        if (found || take == kTakes)
            break;
        qInfo("take %d: too little sound between dropouts after the start; once more", take);
    }

    for (size_t k = 0; k < kTones; ++k) {
        QVERIFY2(t.roughOnset[k] >= 0, qPrintable(QStringLiteral("%1 Hz never began").arg(kFrequencies[k])));
        QVERIFY2(std::fabs(t.roughOnset[k] - firstSound) < 0.5 * kRate / kFrequencies[k] + 60,
                 qPrintable(QStringLiteral("%1 Hz began about %2 frames after the first sound")
                                .arg(kFrequencies[k]).arg(t.roughOnset[k] - firstSound)));
        QVERIFY2(!std::isnan(onset[k]), "too little sound between dropouts after the start, in every take");
    }
    const double first = *std::min_element(onset, onset + kTones), last = *std::max_element(onset, onset + kTones);
    qInfo("onsets (frames): %.2f %.2f %.2f, first sound %ld; spread %.2f frames", onset[0], onset[1], onset[2],
          firstSound, last - first);
    QVERIFY2(last - first < 1.0, qPrintable(QStringLiteral("spread %1 frames").arg(last - first)));

    // Looping: every tone sounds on from its start to the stop, well past
    // the end of its file. Where the sound server dropped out nothing is
    // heard, and the tone's envelope there says nothing.
    const double stopFrame = recording->frameAt(stopPressed);
    QVERIFY(programFrame(gaps, stopFrame) - programFrame(gaps, first) > frames(kToneSeconds * 2));
    for (size_t k = 0; k < kTones; ++k) {
        const double fileEnd = recordingFrame(gaps, programFrame(gaps, onset[k]) + frames(kToneSeconds));
        const double share = shareAtLeast(t.envelope[k], size_t(fileEnd), size_t(stopFrame) - frames(0.05),
                                          0.5f * t.level, gaps);
        QVERIFY2(share > 0.8, qPrintable(QStringLiteral("%1 Hz heard in only %2 of the time after its file's end")
                                             .arg(kFrequencies[k]).arg(share)));
    }

    // Silence soon after the stop: what was already on its way to the sink
    // when Stop was pressed, and no more.
    const long lastSound = lastSoundFrame(recording->samples(), 1e-3f);
    const double after = soundAfter(*recording, gaps, stopFrame);
    qInfo("sound for %.1f ms after the stop press (silence %.1f ms after it; the press took %.1f ms); "
          "%.2f s of silence recorded after it",
          after * 1000, (recording->timeOfFrame(double(lastSound) + 1) - stopPressed) * 1000, pressTook * 1000,
          double(recording->frames() - size_t(lastSound)) / kRate);
    QVERIFY2(after <= 0.100, qPrintable(QStringLiteral("%1 ms").arg(after * 1000)));
    QVERIFY(recording->frames() - size_t(lastSound) > frames(0.5));
}

void EndToEndTest::delayOfOneSecondStaggersStartsWithoutLoopSilenceFollows()
{
    rig_->form->loopBox()->click();
    QCOMPARE(rig_->form->loopOption(), 0);
    // The delay, typed into the delay dialog.
    QTest::mouseClick(rig_->form->button(app::Command::DelayDialog), Qt::LeftButton);
    playback::DelayDialog *dialog = rig_->form->startStop().delayDialog();
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(rig_->form->isHidden());
    dialog->delayEdit()->setText("1");
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QVERIFY(rig_->form->isVisible());
    QCOMPARE(settings::read(settings::key::Text1, "0"), QStringLiteral("1"));

    std::unique_ptr<Recorder> recording;
    Tones t;
    Gaps gaps;
    double stopPressed = 0, onset[kTones] = {};
    int64_t engineStarts[kTones] = {};
    for (int take = 1; take <= kTakes; ++take) {
        const uint64_t underrunsBefore = rig_->players->engine().stats().underruns;
        recording = std::make_unique<Recorder>(source_);
        QVERIFY(recording->started());
        waitSeconds(0.5);
        pressStartStop(); // returns after the three waits
        QCOMPARE(rig_->form->mousePointer(), ui::Pointer::Default);
        for (size_t k = 0; k < kTones; ++k)
            engineStarts[k] = rig_->players->startedAt(int(k));
        QVERIFY2(waitProgramSeconds(int(kTones) - 1, kToneSeconds + 0.5), "the program did not play on");
        stopPressed = platform::monotonicSeconds();
        pressStartStop();
        waitSeconds(0.3);
        recording->stop();
        QVERIFY(rig_->dialogs.messages.empty());
        keep(*recording, "staggered");
        gaps = serverDropouts(*recording);
        t = analyse(*recording, gaps);
        QVERIFY2(t.level > 0.01f && t.roughOnset[0] > 0, "nothing was heard");
        const uint64_t underruns = rig_->players->engine().stats().underruns - underrunsBefore;
        reportDropouts(QStringLiteral("take %1, from the first start").arg(take), gaps, t.roughOnset[0], underruns);
        if (take == kTakes)
            break;
        bool found = true;
        for (size_t k = 0; k < kTones; ++k) {
            onset[k] = t.roughOnset[k] >= 0 ? phaseOnset(recording->samples(), kFrequencies[k], t.roughOnset[k], gaps) : 0;
            found = found && !std::isnan(onset[k]);
        }
        if (!found) {
            qInfo("take %d: too little sound between dropouts after a start; once more", take);
            continue;
        }
        // A silence between the starts delays the later ones only when the
        // sound server made it; one the engine made (a voice ran dry) does not.
        if (underruns > 0 && anyGapIn(gaps, onset[0], onset[kTones - 1])) {
            qInfo("take %d: silence between the starts and the engine's own underruns; once more", take);
            continue;
        }
        break;
    }

    // Where the engine put the starts, in its output frames: a second apart,
    // whatever the sound server or the event loop did in between.
    for (size_t k = 1; k < kTones; ++k) {
        const double placed = double(engineStarts[k] - engineStarts[k - 1]) / kRate;
        qInfo("the engine placed start %zu %.5f s (%+.2f ms) after start %zu", k + 1, placed, (placed - 1.0) * 1000, k);
        QVERIFY2(engineStarts[k - 1] >= 0 && std::fabs(placed - 1.0) < kStaggerTolerance,
                 qPrintable(QStringLiteral("the engine placed start %1 %2 s after start %3").arg(k + 1).arg(placed).arg(k)));
    }

    // The starts as heard, on the program's timeline: a second apart. They
    // lie a second apart and the tones last 2.5 s, so no start meets another
    // tone's start or end.
    double end[kTones];
    std::vector<double> edges{recording->frameAt(stopPressed)};
    for (const auto &[begin, length] : gaps) {
        edges.push_back(double(begin));
        edges.push_back(double(begin + length));
    }
    for (size_t k = 0; k < kTones; ++k) {
        QVERIFY2(t.roughOnset[k] >= 0, qPrintable(QStringLiteral("%1 Hz never began").arg(kFrequencies[k])));
        onset[k] = phaseOnset(recording->samples(), kFrequencies[k], t.roughOnset[k], gaps);
        QVERIFY2(!std::isnan(onset[k]), qPrintable(QStringLiteral("too little sound between dropouts after %1 Hz began, in every take")
                                                       .arg(kFrequencies[k])));
        end[k] = recordingFrame(gaps, programFrame(gaps, onset[k]) + frames(kToneSeconds));
        edges.push_back(onset[k]);
        edges.push_back(end[k]);
    }
    for (size_t k = 1; k < kTones; ++k) {
        const double gap = (programFrame(gaps, onset[k]) - programFrame(gaps, onset[k - 1])) / kRate;
        qInfo("start %zu follows start %zu after %.5f s (%+.2f ms) on the program's timeline", k + 1, k, gap,
              (gap - 1.0) * 1000);
        QVERIFY2(std::fabs(gap - 1.0) < kStaggerTolerance, qPrintable(QStringLiteral("%1 s").arg(gap)));
    }
    // Each plays its file once: heard for its length, then silent to the end.
    for (size_t k = 0; k < kTones; ++k) {
        const double during = shareAtLeast(t.envelope[k], size_t(onset[k]) + frames(0.02), size_t(end[k]) - frames(0.02),
                                           0.5f * t.level, gaps);
        const float after = maxAwayFrom(t.envelope[k], size_t(end[k]) + frames(0.02), t.envelope[k].size(), edges);
        QVERIFY2(during > 0.8, qPrintable(QStringLiteral("%1 Hz heard in only %2 of its length").arg(kFrequencies[k]).arg(during)));
        QVERIFY2(after < 0.05f * t.level,
                 qPrintable(QStringLiteral("%1 Hz after its end: %2 of its level").arg(kFrequencies[k]).arg(after / t.level)));
    }
}

void EndToEndTest::closingDuringWaitEndsTheProgramCleanly()
{
    settings::write(settings::key::Text1, "5");
    const uint64_t underrunsBefore = rig_->players->engine().stats().underruns;
    Recorder recording(source_);
    QVERIFY(recording.started());
    waitSeconds(0.5);
    double closed = 0;
    QTimer::singleShot(1500, rig_->form.get(), [&] {
        closed = platform::monotonicSeconds();
        rig_->form->close();
    });
    // The close comes during the first wait; the press unwinds and returns.
    pressStartStop();
    QVERIFY(closed > 0);
    QVERIFY(rig_->loop.closing());
    QVERIFY(!rig_->form->isVisible());
    waitSeconds(0.5);
    recording.stop();
    QVERIFY(rig_->dialogs.messages.empty());
    keep(recording, "closed");

    const Gaps gaps = serverDropouts(recording);
    const Tones t = analyse(recording, gaps);
    QVERIFY2(t.level > 0.01f && t.roughOnset[0] > 0, "the first file was not heard");
    // Only the first entry ever started, and the close silenced it.
    QCOMPARE(t.roughOnset[1], -1.0);
    QCOMPARE(t.roughOnset[2], -1.0);
    const double closeFrame = recording.frameAt(closed);
    reportDropouts(QStringLiteral("from the close"), gaps, closeFrame, rig_->players->engine().stats().underruns - underrunsBefore);
    const double after = soundAfter(recording, gaps, closeFrame);
    qInfo("sound for %.1f ms after the close", after * 1000);
    QVERIFY2(after <= 0.100, qPrintable(QStringLiteral("%1 ms").arg(after * 1000)));
}

void EndToEndTest::cleanupTestCase()
{
    rig_.reset();
}

int main(int argc, char *argv[])
{
    // Run outside the test environment, there is no X server either: get as
    // far as saying why the test is skipped.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    EndToEndTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_playback.moc"
