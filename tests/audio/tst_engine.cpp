// The engine driven by the offline renderer over generated files.
#include "TestMedia.h"

#include "audio/Decoder.h"
#include "audio/Engine.h"
#include "audio/Limiter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

using namespace testmedia;

namespace {
constexpr int kRate = 44100;

// A file whose every sample tells its own position, so that any shift,
// repeat or gap shows up as a wrong value.
std::vector<float> ramp(int frames)
{
    std::vector<float> s(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = float(i + 1) / float(frames) * 0.8f;
    return s;
}
} // namespace

class EngineTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void voicesStartedTogetherShareTheOnsetFrame()
    {
        // Files of different lengths and formats, one click each on their
        // first sample: only a shared onset frame gives one spike of 64.
        constexpr int kVoices = 64;
        std::vector<QString> files;
        for (int i = 0; i < kVoices; ++i) {
            std::vector<float> s(size_t(2000 + 97 * i) * 2, 0.0f);
            s[0] = s[1] = 0.01f;
            const QString wav = dir_.filePath(QString("click%1.wav").arg(i));
            writeWav(wav, kRate, 2, s, false);
            QString path = wav;
            if (i % 8 == 0) { // some lossless files go through another decoder
                path = dir_.filePath(QString("click%1.flac").arg(i));
                QVERIFY(ffmpeg({"-i", wav, path}));
            }
            files.push_back(path);
        }
        // Files first: the engine's threads must not exist when ffmpeg is forked.
        audio::Engine engine;
        std::vector<audio::VoiceId> voices;
        for (const QString &path : files) {
            voices.push_back(engine.createVoice());
            engine.open(voices.back(), path.toStdString());
        }
        // A voice that cannot open must not hold the group back.
        voices.push_back(engine.createVoice());
        engine.open(voices.back(), dir_.filePath("missing.wav").toStdString());

        render(engine, 3000); // the output runs on before the start
        engine.startAtFrame(voices, -1);
        const auto mix = render(engine, 16384);

        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        QCOMPARE(lastSound(mix), onset);
        const float expected = float(kVoices) * (float(int16_t(std::lround(0.01 * 32767))) / 32768.0f) * 0.5f;
        QVERIFY(std::fabs(left(mix, size_t(onset)) - expected) < 1e-4f);
        const int64_t frame = engine.startedAt(voices[0]);
        QCOMPARE(frame, int64_t(3000 + onset));
        for (int i = 0; i < kVoices; ++i)
            QCOMPARE(engine.startedAt(voices[size_t(i)]), frame);
    }

    void startsAtGivenFramesKeepTheirDistance()
    {
        std::vector<float> s(4000 * 2, 0.0f);
        s[0] = s[1] = 0.25f;
        writeWav(dir_.filePath("c.wav"), kRate, 2, s);
        audio::Engine engine;
        const auto a = engine.createVoice();
        const auto b = engine.createVoice();
        engine.open(a, dir_.filePath("c.wav").toStdString());
        engine.open(b, dir_.filePath("c.wav").toStdString());
        engine.startAtFrame({a}, 1234);
        engine.startAtFrame({b}, 1234 + 4410);
        const auto mix = render(engine, 8192);
        QCOMPARE(engine.startedAt(a), int64_t(1234));
        QCOMPARE(engine.startedAt(b), int64_t(1234 + 4410));
        QCOMPARE(left(mix, 1234), 0.125f);
        QCOMPARE(left(mix, 1234 + 4410), 0.125f);
        QCOMPARE(left(mix, 1233), 0.0f);
    }

    void loopedWavIsSampleExactAcrossSeams()
    {
        // 44 whole periods of 441 Hz: a seam with anything inserted or lost
        // breaks the equality with the file.
        const int frames = 4400;
        const auto file = sine(kRate, 2, 441.0, 0.8, frames);
        writeWav(dir_.filePath("loop.wav"), kRate, 2, file);
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, dir_.filePath("loop.wav").toStdString());
        engine.setLoop(v, true);
        engine.startAtFrame({v}, 0);
        const auto mix = render(engine, frames * 10 + 100);
        for (size_t n = 0; n < size_t(frames) * 10 + 100; ++n) {
            const size_t k = n % frames;
            if (left(mix, n) != 0.5f * file[2 * k] || right(mix, n) != 0.5f * file[2 * k + 1])
                QFAIL(qPrintable(QString("frame %1 differs from the file's frame %2").arg(n).arg(k)));
        }
        QVERIFY(engine.isPlaying(v));
    }

    void loopModeSetAfterTheDecoderReachedTheEndStillLoops()
    {
        // The file is shorter than the decode-ahead, so it is decoded to its
        // end long before the loop mode is set, as in a start with delays.
        const auto file = sine(kRate, 2, 441.0, 0.8, 1000);
        writeWav(dir_.filePath("short.wav"), kRate, 2, file);
        audio::Engine engine;
        const auto looped = engine.createVoice();
        const auto once = engine.createVoice();
        engine.open(looped, dir_.filePath("short.wav").toStdString());
        engine.open(once, dir_.filePath("short.wav").toStdString());
        engine.setLoop(once, true);
        QTRY_VERIFY(engine.decodedToEnd(looped) && engine.decodedToEnd(once));
        engine.setLoop(looped, true);
        engine.setLoop(once, false);
        engine.startAtFrame({looped}, 0);
        engine.startAtFrame({once}, 50000);
        const auto mix = render(engine, 60000);
        for (size_t n = 0; n < 50000; ++n)
            QCOMPARE(left(mix, n), 0.5f * file[2 * (n % 1000)]);
        for (size_t n = 50000; n < 51000; ++n)
            QCOMPARE(left(mix, n), 0.5f * file[2 * (n % 1000)] * 2);
        for (size_t n = 51000; n < 60000; ++n)
            QCOMPARE(left(mix, n), 0.5f * file[2 * (n % 1000)]);
    }

    void mp3EncoderDelayAndPaddingAreTrimmed()
    {
        // One second of 441 Hz is 441 whole periods; the MP3 encoder adds
        // delay in front and padding behind, which the decoder must drop.
        const QString mp3 = dir_.filePath("sine.mp3");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=441:sample_rate=44100:duration=1", "-ac", "2",
                        "-c:a", "libmp3lame", "-b:a", "192k", mp3}));
        audio::Decoder decoder(kRate);
        QVERIFY(decoder.open(mp3.toStdString()));
        std::vector<float> buf(4096 * 2);
        long total = 0;
        for (int n; (n = decoder.read(buf.data(), 4096)) > 0;)
            total += n;
        QCOMPARE(total, 44100L);
        // The second pass after a rewind is just as long.
        QVERIFY(decoder.rewind());
        total = 0;
        for (int n; (n = decoder.read(buf.data(), 4096)) > 0;)
            total += n;
        QCOMPARE(total, 44100L);

        // Looped 10 times the tone runs on through every seam: each frame
        // equals the one a period (100 frames) before, within MP3's own error.
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, mp3.toStdString());
        engine.setLoop(v, true);
        engine.startAtFrame({v}, 0);
        const auto mix = render(engine, 44100 * 10 + 1000);
        auto periodError = [&](size_t from, size_t to) {
            float worst = 0;
            for (size_t n = from; n < to; ++n)
                worst = std::max(worst, std::fabs(left(mix, n) - left(mix, n - 100)));
            return worst;
        };
        const float within = periodError(20000, 24000);
        for (int pass = 1; pass <= 10; ++pass) {
            const size_t seam = size_t(pass) * 44100;
            const float across = periodError(seam - 300, seam + 300);
            QVERIFY2(across < std::max(0.01f, within * 4),
                     qPrintable(QString("seam %1: %2 (inside the file %3)").arg(pass).arg(across).arg(within)));
        }
        // lavfi's 1/8 amplitude, -3 dB from the mono-to-stereo upmix, at gain
        // 0.5 peaks at 0.044: present everywhere, also at the seams.
        for (int pass = 1; pass < 10; ++pass) {
            float peak = 0;
            for (size_t n = size_t(pass) * 44100 - 50; n < size_t(pass) * 44100 + 50; ++n)
                peak = std::max(peak, std::fabs(left(mix, n)));
            QVERIFY2(peak > 0.04f, qPrintable(QString::number(peak)));
        }
    }

    void playOnceEndsInSilence()
    {
        const auto file = sine(kRate, 2, 1000.0, 0.5, 8820);
        writeWav(dir_.filePath("once.wav"), kRate, 2, file);
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, dir_.filePath("once.wav").toStdString());
        engine.startAtFrame({v}, 100);
        const auto mix = render(engine, 44100);
        for (size_t n = 0; n < 8820; ++n)
            QCOMPARE(left(mix, n + 100), 0.5f * file[2 * n]);
        QVERIFY(lastSound(mix) < 100 + 8820);
        QVERIFY(!engine.isPlaying(v));
    }

    void stopThenPlayStartsFromTheBeginning()
    {
        const auto file = ramp(30000);
        writeWav(dir_.filePath("ramp.wav"), kRate, 2, file);
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, dir_.filePath("ramp.wav").toStdString());
        engine.startAtFrame({v}, 0);
        auto mix = render(engine, 5000);
        QCOMPARE(left(mix, 4999), 0.5f * file[2 * 4999]);
        engine.stop(v);
        mix = render(engine, 3000);
        QVERIFY(lastSound(mix) < 221); // over once its 5 ms ramp is (tst_levels)
        QVERIFY(!engine.isPlaying(v));

        engine.startAtFrame({v}, -1);
        mix = render(engine, 12000);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        for (size_t n = 0; n + size_t(onset) < 12000; ++n)
            QCOMPARE(left(mix, size_t(onset) + n), 0.5f * file[2 * n]);

        // A play while playing changes nothing.
        engine.startAtFrame({v}, -1);
        mix = render(engine, 100);
        QCOMPARE(left(mix, 0), 0.5f * file[2 * (12000 - size_t(onset))]);
    }

    void stopBeforeAnyPlayKeepsTheDecodedTop()
    {
        const auto file = ramp(20000);
        writeWav(dir_.filePath("ramp2.wav"), kRate, 2, file);
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, dir_.filePath("ramp2.wav").toStdString());
        engine.stop(v);
        engine.stop(v);
        engine.startAtFrame({v}, 10);
        const auto mix = render(engine, 2000);
        QCOMPARE(firstSound(mix), 10L);
        QCOMPARE(left(mix, 10), 0.5f * file[0]);
    }

    void limiterIsTransparentBelowItsThreshold()
    {
        audio::Limiter limiter(kRate);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-limiter.threshold(), limiter.threshold());
        std::vector<float> in(2 * 48000);
        for (float &x : in)
            x = d(rng);
        auto out = in;
        limiter.process(out.data(), 48000);
        QVERIFY(out == in);
    }

    void limiterNeverPassesFullScale()
    {
        audio::Limiter limiter(kRate);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-64.0f, 64.0f);
        std::vector<float> buf(2 * 48000);
        for (float &x : buf)
            x = d(rng);
        buf[10] = 1e30f; // and a sudden huge peak after loud ones
        limiter.process(buf.data(), 48000);
        for (float x : buf)
            QVERIFY(std::fabs(x) < 1.0f);

        // Through the engine: 32 full-scale square waves summed.
        std::vector<float> square(2 * 20000);
        for (size_t i = 0; i < square.size(); ++i)
            square[i] = ((i / 2) / 50) % 2 ? 1.0f : -1.0f;
        writeWav(dir_.filePath("square.wav"), kRate, 2, square);
        audio::Engine engine;
        std::vector<audio::VoiceId> vs;
        for (int i = 0; i < 32; ++i) {
            vs.push_back(engine.createVoice());
            engine.setGain(vs.back(), 1.0f);
            engine.open(vs.back(), dir_.filePath("square.wav").toStdString());
        }
        engine.startAtFrame(vs, 0);
        const auto mix = render(engine, 20000);
        float peak = 0;
        for (float x : mix)
            peak = std::max(peak, std::fabs(x));
        QVERIFY(peak < 1.0f);
        QVERIFY(peak > 0.85f);
    }

    void lowRateMonoComesOutAtTheOutputRateInStereo()
    {
        // 441 Hz at 22.05 kHz mono: one second must become 44100 stereo
        // frames of the same tone, equal on both sides.
        writeWav(dir_.filePath("mono.wav"), 22050, 1, sine(22050, 1, 441.0, 0.6, 22050), false);
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, dir_.filePath("mono.wav").toStdString());
        engine.startAtFrame({v}, 0);
        const auto mix = render(engine, 50000);
        const long last = lastSound(mix);
        QVERIFY2(std::abs(last - 44100) < 64, qPrintable(QString::number(last)));
        int crossings = 0;
        float peak = 0;
        for (size_t n = 1000; n < 43000; ++n) {
            QCOMPARE(left(mix, n), right(mix, n));
            if ((left(mix, n - 1) < 0) != (left(mix, n) < 0))
                ++crossings;
            peak = std::max(peak, std::fabs(left(mix, n)));
        }
        // 42000 frames of 441 Hz at 44.1 kHz: 420 periods, two crossings each.
        QVERIFY2(std::abs(crossings - 840) <= 2, qPrintable(QString::number(crossings)));
        QVERIFY2(std::fabs(peak - 0.3f) < 0.01f, qPrintable(QString::number(peak)));
    }

    void destroyedVoicesAreFreedAndTheEngineRunsOn()
    {
        writeWav(dir_.filePath("s.wav"), kRate, 2, sine(kRate, 2, 500, 0.5, 20000));
        audio::Engine engine;
        for (int round = 0; round < 20; ++round) {
            std::vector<audio::VoiceId> vs;
            for (int i = 0; i < 8; ++i) {
                vs.push_back(engine.createVoice());
                engine.setLoop(vs.back(), true);
                engine.open(vs.back(), dir_.filePath("s.wav").toStdString());
            }
            engine.startAtFrame(vs, -1);
            render(engine, 2048);
            for (auto v : vs)
                engine.destroyVoice(v);
        }
        // Silent once the last voices have ramped down.
        const auto mix = render(engine, 4096);
        QVERIFY(lastSound(mix) < 221);
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
