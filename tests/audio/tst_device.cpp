// A tone played by the engine through the real SDL output reaches the sound
// server at the expected level and pitch. Needs the test sound server
// (PULSE_SERVER pointing at a PulseAudio with a null sink); skipped without it.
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

namespace {

constexpr int kRate = 44100;

// A stretch of the recording, [begin, end) in frames.
struct Stretch {
    size_t begin, end;
    size_t length() const { return end - begin; }
};

// The tone's stretches between the sound server's dropouts. A busy machine
// can hold up the server or the program's output thread past the end of the
// sound server's buffer: the sink then plays digital silence and the sound
// resumes where it left off, so the tone is whole between the gaps.
std::vector<Stretch> soundBetweenDropouts(const std::vector<float> &rec, size_t first, size_t last,
                                          std::vector<Stretch> &gaps)
{
    std::vector<Stretch> sound;
    size_t begin = first, run = 0;
    for (size_t n = first; n <= last + 1; ++n) {
        const bool silent = n <= last && std::fabs(rec[2 * n]) < 1e-4f && std::fabs(rec[2 * n + 1]) < 1e-4f;
        if (silent) {
            ++run;
            continue;
        }
        if (run >= 32) {
            gaps.push_back({n - run, n});
            if (n - run > begin)
                sound.push_back({begin, n - run});
            begin = n;
        }
        run = 0;
    }
    sound.push_back({begin, last + 1});
    return sound;
}

// Rising zero crossings of the left channel inside a stretch, each placed
// between its two frames by linear interpolation.
std::vector<double> risingCrossings(const std::vector<float> &rec, const Stretch &s)
{
    std::vector<double> at;
    for (size_t n = s.begin + 1; n < s.end; ++n) {
        const double a = rec[2 * (n - 1)], b = rec[2 * n];
        if (a < 0 && b >= 0)
            at.push_back(double(n - 1) + a / (a - b));
    }
    return at;
}

} // namespace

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
        writeWav(dir.filePath("tone.wav"), kRate, 2, sine(kRate, 2, 1000.0, 0.8, int(kRate * seconds)));

        // The measurements below hold between dropouts; a take that lost
        // most of its tone to them is taken again.
        constexpr int kTakes = 3;
        std::vector<float> rec;
        size_t first = 0, last = 0;
        std::vector<Stretch> sound, gaps;
        uint64_t underruns = 0;
        for (int take = 1; take <= kTakes; ++take) {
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
            // A busy machine may have held the output up for a while.
            for (int i = 0; i < 100 && engine.isPlaying(v); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            QVERIFY(!engine.isPlaying(v));
            underruns = engine.stats().underruns;
            output.reset();
            recorder.terminate();
            QVERIFY(recorder.waitForFinished(5000));

            QFile raw(dir.filePath("rec.raw"));
            QVERIFY(raw.open(QIODevice::ReadOnly));
            const QByteArray bytes = raw.readAll();
            rec.assign(size_t(bytes.size()) / sizeof(float) / 2 * 2, 0.0f);
            std::memcpy(rec.data(), bytes.constData(), rec.size() * sizeof(float));
            const QString keep = qEnvironmentVariable("CHORUS_E2E_KEEP");
            if (!keep.isEmpty())
                QFile::copy(dir.filePath("rec.raw"), keep + QStringLiteral("/device-take%1.f32").arg(take));
            const size_t frames = rec.size() / 2;
            first = frames;
            last = 0;
            for (size_t n = 0; n < frames; ++n) {
                if (std::fabs(rec[2 * n]) > 0.05f) {
                    first = std::min(first, n);
                    last = n;
                }
            }
            QVERIFY2(first < frames, "the tone is not in the recording");
            gaps.clear();
            sound = soundBetweenDropouts(rec, first, last, gaps);
            size_t lost = 0;
            for (const Stretch &g : gaps)
                lost += g.length();
            if (!gaps.empty())
                qInfo("take %d: the sound path dropped out %zu times for %.1f ms in all (engine underruns: %llu)", take,
                      gaps.size(), lost * 1000.0 / kRate, static_cast<unsigned long long>(underruns));
            if (lost < size_t(0.25 * seconds * kRate) || take == kTakes)
                break;
            qInfo("take %d: once more", take);
        }

        // The tone lasts its length, to a few frames, once the dropouts are
        // taken out: nothing of the file is lost or added.
        size_t gapFrames = 0;
        for (const Stretch &g : gaps)
            gapFrames += g.length();
        const double heard = double(last + 1 - first - gapFrames) / kRate;
        QVERIFY2(std::fabs(heard - seconds) < 0.005, qPrintable(QString::number(heard)));

        // Amplitude 0.8 at volume 50 is 0.4 peak, 0.283 RMS, on both sides,
        // at 1 kHz. Level over the whole tone but 0.1 s at each end; pitch
        // from the first to the last rising zero crossing of each stretch:
        // whole periods over the time they took.
        double sumL = 0, sumR = 0;
        size_t counted = 0;
        double periods = 0, periodFrames = 0;
        for (const Stretch &s : sound) {
            const Stretch inner{std::max(s.begin, first + 4410), std::min(s.end, last + 1 - 4410)};
            if (inner.end <= inner.begin)
                continue;
            for (size_t n = inner.begin; n < inner.end; ++n) {
                sumL += double(rec[2 * n]) * rec[2 * n];
                sumR += double(rec[2 * n + 1]) * rec[2 * n + 1];
            }
            counted += inner.length();
            const std::vector<double> crossings = risingCrossings(rec, inner);
            if (crossings.size() >= 2) {
                periods += double(crossings.size() - 1);
                periodFrames += crossings.back() - crossings.front();
            }
        }
        QVERIFY2(counted > size_t(kRate / 2) && periodFrames > 0, "too little of the tone between dropouts");
        const double rmsL = std::sqrt(sumL / double(counted));
        const double rmsR = std::sqrt(sumR / double(counted));
        const double expected = 0.4 / std::sqrt(2.0);
        const double dbL = 20 * std::log10(rmsL / expected), dbR = 20 * std::log10(rmsR / expected);
        QVERIFY2(std::fabs(dbL) < 0.5 && std::fabs(dbR) < 0.5, qPrintable(QString("%1 dB, %2 dB").arg(dbL).arg(dbR)));
        // Nothing on the way resamples, so the pitch comes out exact; 0.1 %
        // off is already a wrong rate somewhere.
        const double frequency = periods / periodFrames * kRate;
        QVERIFY2(std::fabs(frequency - 1000.0) < 1.0, qPrintable(QString::number(frequency)));
        qInfo("tone %.4f s, level %.2f/%.2f dB, %.3f Hz over %.2f s, %zu dropouts, %llu underruns", heard, dbL, dbR,
              frequency, periodFrames / kRate, gaps.size(), static_cast<unsigned long long>(underruns));
    }
};

QTEST_GUILESS_MAIN(DeviceTest)
#include "tst_device.moc"