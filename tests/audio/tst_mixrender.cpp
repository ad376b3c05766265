// The mix written to a file holds what the offline engine plays, sample for
// sample, and a render that is cancelled or cannot be written leaves no
// file behind and the one there before as it was.
#include "audio/Decoder.h"
#include "audio/Engine.h"
#include "audio/MixRender.h"
#include "TestMedia.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

using namespace audio;

namespace {

constexpr int kRate = 44100;

// What the engine plays for the job, rendered the way a test renders it.
std::vector<float> offlineMix(const RenderJob &job)
{
    // Builds a fresh engine at the job's rate and replays the job on it, so the result is what the
    // engine plays and not what renderToFile wrote.
    EngineOptions options;
    options.sampleRate = job.sampleRate;
    Engine engine(options);
    std::map<int64_t, std::vector<VoiceId>> groups;
    for (const RenderVoice &voice : job.voices) {
        const VoiceId id = engine.createVoice();
        engine.open(id, voice.path);
        engine.setLoop(id, voice.loop);
        engine.setGain(id, voice.gain);
        // Voices are grouped by start frame so that those sharing a frame are started by a single
        // startAtFrame call, and the map hands the groups over in ascending frame order.
        groups[voice.startFrame].push_back(id);
    }
    for (const auto &[frame, voices] : groups)
        engine.startAtFrame(voices, frame);
    // In the real-time output's blocks.
    std::vector<float> mix(size_t(job.frames) * 2);
    // The last block is shorter: two seconds is 88200 frames, 86 blocks of 1024 and then one of
    // 136.
    for (int64_t done = 0; done < job.frames; done += 1024)
        engine.renderOffline(mix.data() + done * 2, int(std::min<int64_t>(1024, job.frames - done)));
    return mix;
}

// Reads the samples as 4-byte floats after the first "data" tag and its 8 bytes of id and size,
// and returns nothing if the file cannot be opened.
std::vector<float> wavSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    std::vector<float> samples(size_t(bytes.size() - data - 8) / 4);
    std::memcpy(samples.data(), bytes.constData() + data + 8, samples.size() * 4);
    return samples;
}

// File names only, so leftover temporaries show up in the listing and directories do not.
QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files); }

} // namespace

class MixRenderTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The shared job that each test copies, then sets its own path, format or voices on.
    RenderJob job_;

    QString at(const char *name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // low.wav lasts a third of a second and loops in the job; high.wav has a different rate
        // and channel count from the job and starts half a second in.
        testmedia::writeWav(at("low.wav"), kRate, 2, testmedia::sine(kRate, 2, 220, 0.5, kRate / 3));
        testmedia::writeWav(at("high.wav"), 48000, 1, testmedia::sine(48000, 1, 1760, 0.4, 48000));
        QVERIFY(testmedia::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.7", "-ac", "2",
                                   at("tone.mp3")}));
        job_.sampleRate = kRate;
        job_.frames = kRate * 2;
        // The fields go path, loop, gain, start frame; missing.mp3 is never written, so every
        // render here must still finish with a voice whose file does not exist.
        job_.voices = {{at("low.wav").toStdString(), true, 0.5f, 0},
                       {at("high.wav").toStdString(), false, 0.25f, kRate / 2},
                       {at("tone.mp3").toStdString(), false, 0.8f, 0},
                       {at("missing.mp3").toStdString(), false, 0.5f, 0}};
    }

    void theWavFileHoldsTheOfflineMix()
    {
        RenderJob job = job_;
        job.path = at("mix.wav").toStdString();
        RenderProgress progress;
        QCOMPARE(renderToFile(job, progress).result, RenderResult::Done);
        QCOMPARE(progress.framesDone.load(), job.frames);
        const std::vector<float> expected = offlineMix(job);
        const std::vector<float> written = wavSamples(at("mix.wav"));
        // Comparing sizes first reports a length mismatch on its own, before the whole-buffer
        // comparison.
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
        QVERIFY(testmedia::lastSound(written) > kRate); // the loop plays on
    }

    void theFlacFileHoldsTheOfflineMixIn24Bits()
    {
        RenderJob job = job_;
        job.format = RenderFormat::Flac;
        job.path = at("mix.flac").toStdString();
        RenderProgress progress;
        QCOMPARE(renderToFile(job, progress).result, RenderResult::Done);
        const std::vector<float> expected = offlineMix(job);

        Decoder decoder(kRate);
        QVERIFY(decoder.open(job.path));
        // The 4096 extra frames of room let a decoder that returns too much show up in the size
        // check instead of being cut off.
        std::vector<float> decoded(expected.size() + 4096);
        size_t got = 0;
        while (int n = decoder.read(decoded.data() + got, int((decoded.size() - got) / 2)))
            got += size_t(n) * 2;
        QCOMPARE(got, expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // 24-bit scaling: clamp, multiply by 2^23-1 and round, then divide by 2^23. A
            // tolerance of 1.5 steps allows for rounding on either side.
            const float quantised = float(std::lrint(std::clamp(expected[i], -1.0f, 1.0f) * 8388607.0f)) / 8388608.0f;
            if (std::abs(decoded[i] - quantised) > 1.5f / 8388608.0f)
                QFAIL(qPrintable(QStringLiteral("sample %1: %2 against %3").arg(i).arg(decoded[i]).arg(quantised)));
        }
    }

    void aFadeOutEndsTheMixAsAStopWould()
    {
        RenderJob job = job_;
        job.voices = {{at("low.wav").toStdString(), true, 0.5f, 0}};
        job.fadeOutSeconds = 0.5;
        job.path = at("faded.wav").toStdString();
        RenderProgress progress;
        QCOMPARE(renderToFile(job, progress).result, RenderResult::Done);
        const std::vector<float> mix = wavSamples(at("faded.wav"));
        const auto peak = [&](int64_t from, int64_t to) {
            float most = 0;
            for (int64_t i = from * 2; i < to * 2; ++i)
                most = std::max(most, std::abs(mix[size_t(i)]));
            return most;
        };
        // The fade takes the last half second, so it starts at frame 66150 of 88200.
        const int64_t fadeStart = job.frames - kRate / 2;
        // Loud just before the fade, below three quarters of the opening peak a quarter second
        // into it, and near silent over the final 1024 frames.
        QVERIFY(peak(fadeStart - 4096, fadeStart - 1024) > 0.2f);
        QVERIFY(peak(fadeStart + kRate / 4, fadeStart + kRate / 4 + 1024) < peak(0, 4096) * 0.75f);
        QVERIFY(peak(job.frames - 1024, job.frames) < 0.01f);
    }

    void aCancelledRenderLeavesNothingBehind()
    {
        QTemporaryDir folder;
        const QString target = folder.path() + QStringLiteral("/kept.wav");
        testmedia::writeBytes(target, "before");
        RenderJob job = job_;
        job.frames = int64_t(kRate) * 600; // ten minutes: cancelled long before
        job.path = target.toStdString();
        RenderProgress progress;
        // Lets the render get a full second in before cancelling, so the cancel lands while a file
        // is being written.
        std::thread watcher([&] {
            while (progress.framesDone.load() < kRate)
                std::this_thread::yield();
            progress.cancel = true;
        });
        const RenderOutcome outcome = renderToFile(job, progress);
        watcher.join();
        QCOMPARE(outcome.result, RenderResult::Cancelled);
        // Only the earlier file is left, with no temporary beside it.
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("kept.wav")});
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("before"));
    }

    void aFolderThatCannotBeWrittenIsSaid()
    {
        RenderJob job = job_;
        // /proc refuses new files, so the open fails and the result must carry a nonzero error.
        job.path = "/proc/mix.wav";
        RenderProgress progress;
        const RenderOutcome outcome = renderToFile(job, progress);
        QCOMPARE(outcome.result, RenderResult::CannotWrite);
        QVERIFY(outcome.error != 0);
        job.frames = maxRenderFrames(RenderFormat::Wav) + 1;
        // The path is still unwritable, yet the result is TooLong: the length is checked before
        // anything is written.
        QCOMPARE(renderToFile(job, progress).result, RenderResult::TooLong);
    }
};

QTEST_GUILESS_MAIN(MixRenderTest)
#include "tst_mixrender.moc"
