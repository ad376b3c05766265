// What the decoder hands out, sample for sample: every PCM sample layout that
// needs no resampler, read back in odd-sized pieces; MP3 exactly as FFmpeg's
// own tool decodes it; a stream that changes rate half-way; containers told
// by their bytes, whatever their names say; frames written past the caches
// as with plain stores.
#include "TestMedia.h"

#include "audio/ContainerSniff.h"
#include "audio/Decoder.h"
#include "audio/Engine.h"
#include "audio/FrameConvert.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>

using namespace testmedia;

namespace {
constexpr int kRate = 44100;

// Values on a 1/128 grid in [-1, 1): every PCM format from 8-bit up holds
// them exactly, so nothing may differ after decoding. Left and right differ.
std::vector<float> gridSignal(int channels, int frames)
{
    std::vector<float> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(float((i * 37) % 256 - 128) / 128.0f);
        if (channels == 2)
            s.push_back(float((i * 91 + 5) % 256 - 128) / 128.0f);
    }
    return s;
}

// Everything the decoder gives, read in pieces of `piece` frames.
std::vector<float> decodeAll(const QString &path, int piece)
{
    audio::Decoder decoder(kRate);
    std::vector<float> all;
    if (!decoder.open(path.toStdString()))
        return all;
    std::vector<float> buf(size_t(piece) * 2);
    for (int n; (n = decoder.read(buf.data(), piece)) > 0;)
        all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
    return all;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const char *sniff(const QByteArray &bytes)
{
    return audio::sniffDemuxer([&](int64_t offset, uint8_t *into, size_t size) -> size_t {
        if (offset < 0 || offset >= bytes.size())
            return 0;
        const size_t n = std::min(size, size_t(bytes.size() - offset));
        std::memcpy(into, bytes.constData() + offset, n);
        return n;
    });
}

// An ID3v2.4 tag of `size` bytes after its header, padded with zeros.
QByteArray id3Tag(int size, bool footer = false)
{
    QByteArray t("ID3\x04\x00", 5);
    t.append(char(footer ? 0x10 : 0));
    for (int shift : {21, 14, 7, 0})
        t.append(char((size >> shift) & 0x7f));
    t.append(QByteArray(size + (footer ? 10 : 0), '\0'));
    return t;
}

std::vector<float> readRawFloats(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> out(size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}
} // namespace

class DecodingTest : public QObject {
    Q_OBJECT

private slots:
    // Damaged-stream notices (there is one where the rate changes) are expected here.
    void initTestCase() { av_log_set_level(AV_LOG_FATAL); }

    void everyPcmLayoutComesOutExactly_data()
    {
        // Packed layouts from WAV; planar ones from WavPack, which is lossless
        // and decodes to planar integers or floats.
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("channels");
        const QList<QPair<QStringList, QString>> encodings = {
            {{"-c:a", "pcm_u8"}, "wav"},
            {{"-c:a", "pcm_s16le"}, "wav"},
            {{"-c:a", "pcm_s32le"}, "wav"},
            {{"-c:a", "pcm_f32le"}, "wav"},
            {{"-c:a", "pcm_f64le"}, "wav"},
            {{"-c:a", "wavpack", "-sample_fmt", "s16p"}, "wv"},
            {{"-c:a", "wavpack", "-sample_fmt", "s32p"}, "wv"},
            {{"-c:a", "wavpack", "-sample_fmt", "fltp"}, "wv"}};
        for (const auto &[encoding, container] : encodings) {
            for (int channels : {1, 2})
                QTest::newRow(qPrintable(QString("%1 %2ch").arg(encoding.mid(1).join(' ')).arg(channels)))
                    << encoding << container << channels;
        }
    }

    void everyPcmLayoutComesOutExactly()
    {
        QFETCH(QStringList, encoding);
        QFETCH(QString, container);
        QFETCH(int, channels);
        const int frames = 5000;
        const auto signal = gridSignal(channels, frames);
        writeWav(dir_.filePath("source.wav"), kRate, channels, signal);
        const QString file = dir_.filePath("grid." + container);
        QVERIFY(ffmpeg(QStringList{"-i", dir_.filePath("source.wav")} + encoding + QStringList{file}));
        // 333 frames a time: pieces end inside decoded frames, never on their edges.
        const auto out = decodeAll(file, 333);
        QCOMPARE(out.size(), size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            const float l = signal[size_t(i * channels)];
            const float r = channels == 2 ? signal[size_t(i * 2 + 1)] : l;
            if (out[2 * size_t(i)] != l || out[2 * size_t(i) + 1] != r)
                QFAIL(qPrintable(QString("frame %1: %2 %3 instead of %4 %5")
                                     .arg(i).arg(out[2 * size_t(i)]).arg(out[2 * size_t(i) + 1]).arg(l).arg(r)));
        }
    }

    void mp3ComesOutAsFfmpegDecodesIt()
    {
        const QString mp3 = dir_.filePath("two.mp3");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-f", "lavfi", "-i",
                        "anoisesrc=color=pink:amplitude=0.3:duration=3", "-filter_complex", "amerge=inputs=2", "-ac",
                        "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", mp3}));
        QVERIFY(ffmpeg({"-i", mp3, "-f", "f32le", "-ac", "2", dir_.filePath("two.f32")}));
        const auto expected = readRawFloats(dir_.filePath("two.f32"));
        QVERIFY(expected.size() > 44100 * 2 * 2);
        for (int piece : {1000, 4096}) {
            const auto out = decodeAll(mp3, piece);
            QCOMPARE(out.size(), expected.size());
            for (size_t i = 0; i < out.size(); ++i) {
                if (out[i] != expected[i])
                    QFAIL(qPrintable(QString("sample %1: %2 instead of %3").arg(i).arg(out[i]).arg(expected[i])));
            }
        }

        // Through the engine: the same samples at the voice's gain.
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, mp3.toStdString());
        engine.startAtFrame({v}, 0);
        std::vector<float> mix(expected.size());
        engine.renderOffline(mix.data(), int(mix.size() / 2));
        for (size_t i = 0; i < mix.size(); ++i) {
            if (mix[i] != 0.5f * expected[i])
                QFAIL(qPrintable(QString("mixed sample %1: %2 instead of %3").arg(i).arg(mix[i]).arg(0.5f * expected[i])));
        }
    }

    void rateChangingHalfWayGoesOnWithoutLoss_data()
    {
        QTest::addColumn<int>("firstRate");
        QTest::addColumn<int>("secondRate");
        QTest::newRow("direct, then resampled") << 44100 << 48000;
        QTest::newRow("resampled, then direct") << 48000 << 44100;
    }

    void rateChangingHalfWayGoesOnWithoutLoss()
    {
        // Two MP3 streams back to back at different rates: at the switch the
        // decoder goes from converting frames directly to a resampler or the
        // other way, and what the resampler still holds must come out first.
        QFETCH(int, firstRate);
        QFETCH(int, secondRate);
        const QString a = dir_.filePath("a.mp3"), b = dir_.filePath("b.mp3");
        for (const auto &[path, rate] : {std::pair{a, firstRate}, std::pair{b, secondRate}}) {
            QVERIFY(ffmpeg({"-f", "lavfi", "-i", QString("sine=frequency=441:sample_rate=%1:duration=1").arg(rate), "-ac",
                            "2", "-c:a", "libmp3lame", "-write_xing", "0", path}));
        }
        QFile fa(a), fb(b), joined(dir_.filePath("joined.mp3"));
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && joined.open(QIODevice::WriteOnly));
        joined.write(fa.readAll() + fb.readAll());
        joined.close();
        const auto out = decodeAll(joined.fileName(), 777);
        // As long as both halves decoded alone, but for the one MP3 frame
        // (1152 samples at the second half's rate) that FFmpeg drops where
        // the header changes; the frame at the switch may come out at either
        // rate, so it can be shorter by the difference.
        const long first = long(decodeAll(a, 4096).size() / 2), second = long(decodeAll(b, 4096).size() / 2);
        const long frames = long(out.size() / 2);
        const long atFirst = 1152L * kRate / firstRate, atSecond = 1152L * kRate / secondRate;
        const long dropped = atSecond + std::abs(atFirst - atSecond) + 2;
        QVERIFY(first > 40000 && second > 40000);
        QVERIFY2(frames <= first + second && frames >= first + second - dropped,
                 qPrintable(QString("%1 frames, halves %2 + %3").arg(frames).arg(first).arg(second)));
        // Both halves are 441 Hz at the output rate: 220.5 periods in half a
        // second on each side of the switch.
        for (long from : {first - 3000 - 22050, first + 3000}) {
            int crossings = 0;
            for (long i = from; i < from + 22050; ++i)
                crossings += (out[size_t(i) * 2 - 2] < 0) != (out[size_t(i) * 2] < 0) ? 1 : 0;
            QVERIFY2(std::abs(crossings - 441) <= 2, qPrintable(QString("%1 at %2").arg(crossings).arg(from)));
        }
    }

    void containersAreToldByTheirBytes()
    {
        // Three frames in a row that agree make MPEG audio; one alone, or
        // frames that disagree, leave it to FFmpeg's full probe.
        const QByteArray frame = QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(413, '\x55'); // 128 kbps, 44.1 kHz
        QCOMPARE(sniff(frame + frame + frame), "mp3");
        QCOMPARE(sniff(id3Tag(3000) + frame + frame + frame), "mp3");
        QCOMPARE(sniff(id3Tag(100, true) + frame + frame + frame), "mp3");
        QCOMPARE(sniff(frame), nullptr);
        const QByteArray at48k = QByteArray("\xFF\xFB\x94\x00", 4) + QByteArray(380, '\x55');
        QCOMPARE(sniff(frame + at48k + frame), nullptr);
        const QByteArray freeFormat = QByteArray("\xFF\xFB\x00\x00", 4) + QByteArray(413, '\x55');
        QCOMPARE(sniff(freeFormat + freeFormat + freeFormat), nullptr);
        const QByteArray adts = QByteArray("\xFF\xF1\x50\x80", 4) + QByteArray(413, '\x55'); // AAC: layer bits 0
        QCOMPARE(sniff(adts + adts + adts), nullptr);
        QCOMPARE(sniff(id3Tag(50)), nullptr);
        QCOMPARE(sniff(QByteArray()), nullptr);
        QCOMPARE(sniff(QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16)), "wav");
        QCOMPARE(sniff(QByteArray("RIFF\x10\x00\x00\x00AVI LIST", 16)), nullptr);
        QCOMPARE(sniff(id3Tag(20) + "fLaC"), "flac");

        // Real files, misnamed or tagged where players do not expect it, play
        // exactly as the same audio in a plain file does.
        const auto grid = gridSignal(2, 20000);
        const QString wav = dir_.filePath("plain.wav"), wavAsMp3 = dir_.filePath("wave.mp3");
        writeWav(wav, kRate, 2, grid, false);
        writeBytes(wavAsMp3, readBytes(wav));
        QCOMPARE(decodeAll(wavAsMp3, 1000), decodeAll(wav, 1000));
        QCOMPARE(decodeAll(wav, 1000).size(), grid.size());

        const QString flac = dir_.filePath("plain.flac"), taggedFlac = dir_.filePath("tagged.flac");
        QVERIFY(ffmpeg({"-i", wav, "-c:a", "flac", flac}));
        writeBytes(taggedFlac, id3Tag(700) + readBytes(flac));
        QCOMPARE(decodeAll(taggedFlac, 1000), decodeAll(flac, 1000));

        // An ID3 tag in front of AAC: not MPEG audio, so FFmpeg's probe finds the AAC.
        const QString aac = dir_.filePath("plain.aac"), taggedAac = dir_.filePath("tagged.mp3");
        QVERIFY(ffmpeg({"-i", wav, "-c:a", "aac", "-f", "adts", aac}));
        writeBytes(taggedAac, id3Tag(300) + readBytes(aac));
        const auto fromAac = decodeAll(aac, 1000);
        QVERIFY(fromAac.size() > grid.size() / 2);
        QCOMPARE(decodeAll(taggedAac, 1000), fromAac);
    }

    // Rings are written past the caches when there are many: the same
    // samples must land as with plain stores, wherever in the ring a piece
    // starts (streaming stores want 16-byte alignment, a ring position
    // gives 8) and however many frames it holds.
    void streamingStoresWriteTheSameFrames()
    {
        std::vector<float> left(300), right(300), packed(600);
        for (int i = 0; i < 300; ++i) {
            left[size_t(i)] = float(i) + 0.25f;
            right[size_t(i)] = -float(i) - 0.5f;
            packed[2 * size_t(i)] = left[size_t(i)];
            packed[2 * size_t(i) + 1] = right[size_t(i)];
        }
        const uint8_t *planar[2] = {reinterpret_cast<const uint8_t *>(left.data()),
                                    reinterpret_cast<const uint8_t *>(right.data())};
        const uint8_t *interleaved[1] = {reinterpret_cast<const uint8_t *>(packed.data())};
        for (const auto &[format, planes] : {std::pair{int(AV_SAMPLE_FMT_FLTP), planar},
                                             std::pair{int(AV_SAMPLE_FMT_FLT), interleaved}}) {
            const auto plain = audio::frameConverter(format, 2, false);
            const auto streaming = audio::frameConverter(format, 2, true);
            QVERIFY(plain && streaming);
            for (int shift : {0, 1, 2, 3}) { // frames off a 32-byte boundary
                for (int count : {1, 3, 4, 7, 8, 9, 17, 255}) {
                    alignas(32) float a[2 * 300 + 8] = {}, b[2 * 300 + 8] = {};
                    plain(planes, 13, count, a + 2 * shift);
                    streaming(planes, 13, count, b + 2 * shift);
                    QVERIFY2(std::memcmp(a, b, sizeof a) == 0,
                             qPrintable(QString("format %1, %2 frames at +%3").arg(format).arg(count).arg(shift)));
                    QCOMPARE(b[2 * shift], left[13]);
                    QCOMPARE(b[2 * shift + 2 * count - 1], right[size_t(12 + count)]);
                }
            }
        }
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(DecodingTest)
#include "tst_decoding.moc"
