// Levels, mutes, stops and fades through the offline renderer, sample by
// sample: a step in the gain is a click, a ramp that runs long is a late change.
#include "TestMedia.h"

#include "audio/Engine.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace testmedia;

namespace {
constexpr int kRate = 44100;
constexpr int kRamp = 221; // 5 ms at 44.1 kHz
constexpr float kDc = 0.5f;

// The gain frame n went out at, from a file that holds kDc everywhere.
float gainAt(const std::vector<float> &mix, size_t n) { return left(mix, n) / kDc; }

// Gains must move from `from` to `to` in steps no larger than a linear
// ramp's over kRamp frames, and arrive there after exactly kRamp frames.
void checkRamp(const std::vector<float> &mix, size_t first, float from, float to)
{
    const float step = std::fabs(to - from) / kRamp;
    float previous = from;
    for (size_t n = first; n < first + kRamp; ++n) {
        const float g = gainAt(mix, n);
        QVERIFY2(std::fabs(g - previous) <= step * 1.01f + 1e-6f,
                 qPrintable(QString("frame %1: gain %2 after %3").arg(n).arg(g).arg(previous)));
        previous = g;
    }
    QVERIFY2(std::fabs(gainAt(mix, first + kRamp - 1) - to) < 1e-6f, "the ramp does not end at its level");
    for (size_t n = first + kRamp; n < first + kRamp + 100; ++n)
        QCOMPARE(gainAt(mix, n), to);
}
} // namespace

class LevelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        writeWav(dir_.filePath("dc.wav"), kRate, 2, std::vector<float>(size_t(kRate) * 4, kDc));
        std::vector<float> steps(size_t(kRate) * 2);
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i] = float(i / 2 + 1) / float(kRate) * 0.8f;
        writeWav(dir_.filePath("counting.wav"), kRate, 2, steps);
    }

    void levelChangesRampWithinABlockWithoutASingleStep()
    {
        audio::Engine engine;
        const auto v = voice(engine, "dc.wav", 0.5f);
        engine.startAtFrame({v}, 0);
        auto mix = render(engine, 2048);
        // The first frame at full gain: a start keeps its attack.
        QCOMPARE(gainAt(mix, 0), 0.5f);

        engine.setGain(v, 0.25f); // -6 dB
        mix = render(engine, 2048);
        checkRamp(mix, 0, 0.5f, 0.25f);

        // Mute and back, each a ramp of its own.
        engine.setGain(v, 0.0f);
        mix = render(engine, 1024);
        checkRamp(mix, 0, 0.25f, 0.0f);
        engine.setGain(v, 1.0f);
        mix = render(engine, 1024);
        checkRamp(mix, 0, 0.0f, 1.0f);

        // A change in the middle of a ramp goes on from where the gain is.
        engine.setGain(v, 0.0f);
        mix = render(engine, 100);
        const float reached = gainAt(mix, 99);
        QVERIFY(reached > 0.4f && reached < 0.6f);
        engine.setGain(v, 1.0f);
        mix = render(engine, 1024);
        QVERIFY(std::fabs(gainAt(mix, 0) - reached) <= (1.0f - reached) / kRamp * 1.01f + 1e-6f);
        QCOMPARE(gainAt(mix, kRamp - 1), 1.0f);
    }

    void aMutedVoiceKeepsItsPlaceInTheFile()
    {
        audio::Engine engine;
        const auto muted = voice(engine, "counting.wav", 0.5f);
        engine.startAtFrame({muted}, 0);
        render(engine, 3000);
        engine.setGain(muted, 0.0f);
        auto mix = render(engine, 5000);
        for (size_t n = kRamp; n < 5000; ++n)
            QCOMPARE(left(mix, n), 0.0f);
        // Back, it is where it would have been had it sounded all along.
        engine.setGain(muted, 0.5f);
        mix = render(engine, 2000);
        const float expected = float(8000 + 1500 + 1) / float(kRate) * 0.8f * 0.5f;
        QVERIFY(std::fabs(left(mix, 1500) - expected) < 1e-6f);
        const auto status = engine.status(muted);
        QCOMPARE(status.playedFrames, int64_t(10000));
        QCOMPARE(status.lengthFrames, int64_t(kRate));
    }

    void stopAndDestroyRampDownInsteadOfCutting()
    {
        audio::Engine engine;
        const auto stopped = voice(engine, "dc.wav", 0.5f);
        const auto destroyed = voice(engine, "dc.wav", 0.25f);
        engine.startAtFrame({stopped}, 0);
        auto mix = render(engine, 1000);
        engine.stop(stopped);
        mix = render(engine, 1000);
        checkRamp(mix, 0, 0.5f, 0.0f);
        QCOMPARE(lastSound(mix), long(kRamp - 2)); // the last step lands on silence
        QVERIFY(!engine.isPlaying(stopped));

        // Played again, it starts at its top at full gain.
        engine.startAtFrame({stopped, destroyed}, -1);
        mix = render(engine, 1000);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        QCOMPARE(gainAt(mix, size_t(onset)), 0.75f);
        engine.destroyVoice(destroyed);
        mix = render(engine, 1000);
        QVERIFY(std::fabs(gainAt(mix, 0) - (0.5f + 0.25f * (kRamp - 1) / kRamp)) < 1e-5f);
        for (size_t n = kRamp; n < 1000; ++n)
            QCOMPARE(gainAt(mix, n), 0.5f);
    }

    void fadeInAndFadeOutTakeTheirLength()
    {
        audio::Engine engine;
        engine.setFades(0.1, 0.2);
        const auto v = voice(engine, "dc.wav", 0.5f);
        engine.startAtFrame({v}, 0);
        auto mix = render(engine, 8820);
        const size_t in = 4410;
        QVERIFY(gainAt(mix, 0) < 0.5f / in * 1.01f);
        for (size_t n = 1; n < in; ++n)
            QVERIFY(gainAt(mix, n) > gainAt(mix, n - 1));
        QCOMPARE(gainAt(mix, in - 1), 0.5f);
        QCOMPARE(gainAt(mix, in + 100), 0.5f);

        // A stop fades out over 0.2 s while the file is decoded on, well
        // past the ring's few thousand frames.
        engine.stop(v);
        mix = render(engine, 12000);
        const size_t out = 8820;
        QVERIFY(std::fabs(gainAt(mix, out / 2) - 0.25f) < 1e-3f);
        QCOMPARE(lastSound(mix), long(out - 2));
    }

    void masterGainRampsAndScalesTheWholeMix()
    {
        audio::Engine engine;
        const auto a = voice(engine, "dc.wav", 0.25f);
        const auto b = voice(engine, "dc.wav", 0.25f);
        engine.startAtFrame({a, b}, 0);
        render(engine, 1000);
        engine.setMasterGain(0.5f);
        QCOMPARE(engine.masterGain(), 0.5f);
        auto mix = render(engine, 1000);
        checkRamp(mix, 0, 0.5f, 0.25f);
        engine.setMasterGain(1.0f);
        mix = render(engine, 1000);
        checkRamp(mix, 0, 0.25f, 0.5f);
    }

private:
    std::string path(const char *name) const { return dir_.filePath(name).toStdString(); }
    // A voice of one of the test files, at a gain.
    audio::VoiceId voice(audio::Engine &engine, const char *file, float gain) const
    {
        const auto v = engine.createVoice();
        engine.open(v, path(file));
        engine.setGain(v, gain);
        return v;
    }
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(LevelsTest)
#include "tst_levels.moc"
