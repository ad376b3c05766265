// Every pass of a loop is the file's own length, in every format: encoder
// delay and padding are left out each time, not only on the first pass, or
// voices started together drift apart by a few hundred frames a pass and
// each seam clicks. Where the container says exactly how long the audio is,
// a pass is that long to the frame; otherwise within one codec frame.
#include "TestMedia.h"

#include "audio/Decoder.h"

#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

using namespace testmedia;

namespace {
constexpr int kRate = 44100;

// The frames of one pass, read from where the decoder stands.
std::vector<float> pass(audio::Decoder &decoder)
{
    std::vector<float> all, buf(4096 * 2);
    for (int n; (n = decoder.read(buf.data(), 4096)) > 0;)
        all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
    return all;
}
} // namespace

class LoopSeamsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        av_log_set_level(AV_LOG_FATAL);
    }

    void everyPassIsTheFilesLength_data()
    {
        // One second of a tone in each coding; how far a pass may be off the
        // 44 100 frames, in output frames: 0 where the container gives the
        // exact length, else one codec frame.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("coding");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("tolerance");
        const auto row = [](const char *name, const QString &file, const QStringList &coding, int rate, int tolerance) {
            QTest::newRow(name) << file << coding << rate << tolerance;
        };
        row("WAV", "a.wav", {}, 44100, 0);
        row("FLAC", "a.flac", {}, 44100, 0);
        row("MP3 MPEG-1 44.1 kHz (LAME tag)", "a.mp3", {"-c:a", "libmp3lame"}, 44100, 0);
        row("MP3 MPEG-1 48 kHz (LAME tag)", "48.mp3", {"-c:a", "libmp3lame"}, 48000, 0);
        row("MP3 MPEG-2 22.05 kHz (LAME tag)", "22.mp3", {"-c:a", "libmp3lame"}, 22050, 0);
        row("MP3 MPEG-2.5 8 kHz (LAME tag)", "8.mp3", {"-c:a", "libmp3lame"}, 8000, 0);
        row("Opus in Ogg (pre-skip, end trimming)", "a.opus", {"-c:a", "libopus"}, 48000, 0);
        row("Opus in WebM (codec delay)", "a.webm", {"-c:a", "libopus"}, 48000, 0);
        row("Opus in Matroska (codec delay)", "a.mka", {"-c:a", "libopus"}, 48000, 0);
        // FFmpeg's Vorbis decoder gives nothing for the first half of a short
        // block (128 samples), which the Ogg granules count.
        row("Vorbis in Ogg", "v.ogg", {"-c:a", "libvorbis"}, 44100, 256);
        row("AAC in M4A (edit list)", "a.m4a", {"-c:a", "aac"}, 44100, 0);
        row("ALAC in M4A", "l.m4a", {"-c:a", "alac"}, 44100, 0);
        row("AAC in ADTS (no length given)", "a.aac", {"-c:a", "aac"}, 44100, 1024);
    }

    void everyPassIsTheFilesLength()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, coding);
        QFETCH(int, rate);
        QFETCH(int, tolerance);
        const QString path = dir_.filePath(file);
        QVERIFY(ffmpeg(QStringList{"-f", "lavfi", "-i", QString("sine=frequency=441:duration=1:sample_rate=%1").arg(rate),
                                   "-ac", "2"} +
                       coding + QStringList{path}));
        audio::Decoder decoder(kRate);
        QVERIFY(decoder.open(path.toStdString()));
        std::vector<std::vector<float>> passes;
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                QVERIFY(decoder.rewind());
            passes.push_back(pass(decoder));
        }
        QStringList lengths;
        for (const auto &p : passes)
            lengths << QString::number(p.size() / 2);
        qInfo("%s: passes of %s frames", qPrintable(file), qPrintable(lengths.join(", ")));
        for (const auto &p : passes) {
            const long off = long(p.size() / 2) - kRate;
            QVERIFY2(std::labs(off) <= tolerance, qPrintable(QString("%1 frames off").arg(off)));
        }
        // Decoding starts afresh at every seam, so every pass is the same.
        for (size_t i = 2; i < passes.size(); ++i)
            QVERIFY(passes[i] == passes[1]);
        QCOMPARE(passes[1].size(), passes[0].size());
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(LoopSeamsTest)
#include "tst_loopseams.moc"
