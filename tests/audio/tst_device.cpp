// A tone played by the engine through the real SDL output reaches the sound
// server at the expected level. Needs the test sound server (PULSE_SERVER
// pointing at a PulseAudio with a null sink); skipped without it.
#include "TestMedia.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <thread>

using namespace testmedia;

class DeviceTest : public QObject {
    Q_OBJECT

private slots:
    void toneReachesTheSinkAtItsLevel()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
            qputenv("SDL_AUDIODRIVER", "pulseaudio");
        const QString sink = qEnvironmentVariable("CHORUS_TEST_SINK", "nul");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const double seconds = 2.0;
        writeWav(dir.filePath("tone.wav"), 44100, 2, sine(44100, 2, 1000.0, 0.8, int(44100 * seconds)));

        QProcess recorder;
        recorder.setStandardOutputFile(dir.filePath("rec.raw"));
        recorder.start("parec", {"-d", sink + ".monitor", "--format=float32le", "--rate=44100", "--channels=2",
                                 "--raw", "--latency-msec=20"});
        QVERIFY(recorder.waitForStarted());

        audio::Engine engine;
        auto output = audio::openOutput(engine);
        QVERIFY2(output->isDevice(), output->description().c_str());
        QVERIFY2(output->description().find("pulse") != std::string::npos, output->description().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto v = engine.createVoice();
        engine.open(v, dir.filePath("tone.wav").toStdString());
        engine.start({v}, audio::Engine::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000) + 1000));
        QVERIFY(!engine.isPlaying(v));
        const uint64_t underruns = engine.stats().underruns;
        output.reset();
        recorder.terminate();
        QVERIFY(recorder.waitForFinished(5000));

        QFile raw(dir.filePath("rec.raw"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        std::vector<float> rec(size_t(bytes.size()) / sizeof(float));
        std::memcpy(rec.data(), bytes.constData(), rec.size() * sizeof(float));
        const size_t frames = rec.size() / 2;
        size_t first = frames, last = 0;
        for (size_t n = 0; n < frames; ++n) {
            if (std::fabs(rec[2 * n]) > 0.05f) {
                first = std::min(first, n);
                last = n;
            }
        }
        QVERIFY2(first < frames, "the tone is not in the recording");
        const double heard = double(last - first) / 44100.0;
        QVERIFY2(std::fabs(heard - seconds) < 0.1, qPrintable(QString::number(heard)));

        // The middle of the tone: amplitude 0.8 at volume 50 is 0.4 peak,
        // 0.283 RMS, on both sides, at 1 kHz.
        const size_t from = first + 4410, to = last - 4410;
        double sumL = 0, sumR = 0;
        int crossings = 0;
        for (size_t n = from; n < to; ++n) {
            sumL += double(rec[2 * n]) * rec[2 * n];
            sumR += double(rec[2 * n + 1]) * rec[2 * n + 1];
            if ((rec[2 * n] < 0) != (rec[2 * n - 2] < 0))
                ++crossings;
        }
        const double rmsL = std::sqrt(sumL / double(to - from));
        const double rmsR = std::sqrt(sumR / double(to - from));
        const double expected = 0.4 / std::sqrt(2.0);
        const double dbL = 20 * std::log10(rmsL / expected), dbR = 20 * std::log10(rmsR / expected);
        QVERIFY2(std::fabs(dbL) < 0.5 && std::fabs(dbR) < 0.5, qPrintable(QString("%1 dB, %2 dB").arg(dbL).arg(dbR)));
        const double frequency = crossings / 2.0 / (double(to - from) / 44100.0);
        QVERIFY2(std::fabs(frequency - 1000.0) < 10.0, qPrintable(QString::number(frequency)));
        qInfo("tone %.3f s, level %.2f/%.2f dB, %.1f Hz, %llu underruns", heard, dbL, dbR, frequency,
              static_cast<unsigned long long>(underruns));
    }
};

QTEST_GUILESS_MAIN(DeviceTest)
#include "tst_device.moc"
