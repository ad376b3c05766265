// Streams that are valid enough to play but hostile in what they hold or how
// they arrive: loops of a frame or two, samples that are not numbers, storage
// that cannot keep up. None may starve or poison the mix, and each voice's
// status says what is going on.
#include "TestMedia.h"

#include "audio/Decoder.h"
#include "audio/Engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

using namespace testmedia;
using audio::SilentReason;
using audio::VoiceState;

namespace {

constexpr int kRate = 44100;

bool allFinite(const std::vector<float> &mix)
{
    return std::all_of(mix.begin(), mix.end(), [](float v) { return std::isfinite(v); });
}

// Reads of one file wait here while it is shut.
class Tap {
public:
    void read(const std::string &path)
    {
        if (path.find(name_) == std::string::npos)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    bool holdsARead()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }
    void set(bool open)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }

private:
    std::string name_ = "slow";
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};


QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bigEndian(quint32 v, int bits = 8)
{
    QByteArray b;
    for (int shift = 3 * bits; shift >= 0; shift -= bits)
        b.append(char((v >> shift) & ((1u << bits) - 1)));
    return b;
}

QByteArray littleEndian(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

// An ID3v2.3 tag holding one cover picture of `bytes` bytes.
QByteArray id3WithPicture(int bytes)
{
    QByteArray frame = QByteArray("\0image/jpeg\0\x03\0", 14) + QByteArray(bytes, '\x5a');
    frame = QByteArray("APIC") + bigEndian(quint32(frame.size())) + QByteArray(2, '\0') + frame;
    return QByteArray("ID3\x03\0\0", 6) + bigEndian(quint32(frame.size()), 7) + frame;
}

// An APEv2 tag, footer only, holding one binary item of `bytes` bytes.
QByteArray apeTagWithPicture(int bytes)
{
    const QByteArray item =
        littleEndian(quint32(bytes)) + littleEndian(2) + QByteArray("Cover Art (Front)") + '\0' + QByteArray(bytes, '\x33');
    return item + QByteArray("APETAGEX") + littleEndian(2000) + littleEndian(quint32(item.size() + 32)) + littleEndian(1) +
           littleEndian(0) + QByteArray(8, '\0');
}

} // namespace

class UntrustedStreamsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.isValid()); }

    // Loops of one and of three frames, held in memory after their first
    // pass: still sample exact, and turned off they end with their pass.
    void tinyLoopsPlayEveryFrameOfEveryPass()
    {
        const std::vector<float> one = {0.25f, -0.5f};
        const std::vector<float> three = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
        writeWav(path("one.wav"), kRate, 2, one);
        writeWav(path("three.wav"), kRate, 2, three);
        auto mix = std::vector<float>();
        {
            audio::Engine engine;
            const auto a = engine.createVoice();
            engine.open(a, path("one.wav").toStdString());
            engine.setLoop(a, true);
            engine.startAtFrame({a}, 0);
            mix = render(engine, 30000);
            for (size_t i = 0; i < 30000; ++i) {
                if (left(mix, i) != 0.125f || right(mix, i) != -0.25f)
                    QFAIL(qPrintable(QString("one-frame loop: frame %1 is %2 %3").arg(i).arg(left(mix, i)).arg(right(mix, i))));
            }
        }
        audio::Engine engine;
        const auto b = engine.createVoice();
        engine.open(b, path("three.wav").toStdString());
        engine.setLoop(b, true);
        engine.startAtFrame({b}, 0);
        mix = render(engine, 20000);
        for (size_t i = 0; i < 20000; ++i) {
            const size_t k = i % 3;
            if (left(mix, i) != 0.5f * three[2 * k] || right(mix, i) != 0.5f * three[2 * k + 1])
                QFAIL(qPrintable(QString("three-frame loop: frame %1 is %2").arg(i).arg(left(mix, i))));
        }
        engine.setLoop(b, false);
        mix = render(engine, 20000);
        QCOMPARE(engine.status(b).state, VoiceState::Finished);
        // Whatever was decoded ahead plays out, and the last pass is whole.
        const long end = lastSound(mix);
        QVERIFY(end >= 0 && end < 19000);
        QCOMPARE(left(mix, size_t(end)), 0.25f);
    }

    // NaN and infinity in a float WAV: the voice ends as undecodable where
    // they begin, and the voice beside it plays on untouched.
    void samplesThatAreNotNumbersEndTheirVoiceOnly_data()
    {
        QTest::addColumn<float>("poison");
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("infinity") << -std::numeric_limits<float>::infinity();
    }

    void samplesThatAreNotNumbersEndTheirVoiceOnly()
    {
        QFETCH(float, poison);
        auto bad = sine(kRate, 2, 300, 0.3, 20000);
        bad[2 * 15000 + 1] = poison;
        writeWav(path("bad.wav"), kRate, 2, bad);
        const auto good = sine(kRate, 2, 500, 0.3, 40000);
        writeWav(path("good.wav"), kRate, 2, good);
        audio::Engine engine;
        const auto b = engine.createVoice(), g = engine.createVoice();
        engine.open(b, path("bad.wav").toStdString());
        engine.open(g, path("good.wav").toStdString());
        engine.setLoop(b, true);
        engine.startAtFrame({b, g}, 0);
        const auto mix = render(engine, 40000);
        QVERIFY(allFinite(mix));
        QCOMPARE(engine.status(b).silent, SilentReason::CannotDecode);
        QCOMPARE(engine.status(g).silent, SilentReason::None);
        for (size_t i = 20000; i < 40000; ++i)
            QCOMPARE(left(mix, i), 0.5f * good[2 * i]);
    }

    // A file whose reads stall: while its voice runs dry waiting on them, its
    // status says its reads are late; a while after they keep up, no longer.
    void aVoiceStarvedByItsStorageSaysSo()
    {
        writeWav(path("slow.wav"), kRate, 2, sine(kRate, 2, 400, 0.3, kRate * 20));
        auto tap = std::make_shared<Tap>();
        audio::EngineOptions options;
        options.beforeRead = [tap](const std::string &p) { tap->read(p); };
        options.readTimeout = 60;
        audio::Engine engine(options);
        const auto v = engine.createVoice();
        engine.open(v, path("slow.wav").toStdString());
        engine.startAtFrame({v}, 0);
        render(engine, 4096);
        QCOMPARE(engine.status(v).state, VoiceState::Playing);
        QVERIFY(!engine.status(v).readsLate);
        tap->set(false);
        // In real time from here: the output goes on without the worker,
        // which waits in a read, and the ring runs dry. (On a busy machine
        // it may run dry before, for want of the processor: that does not
        // count.)
        std::vector<float> block(2048);
        for (int i = 0; i < 2000 && !tap->holdsARead(); ++i) {
            engine.render(block.data(), 1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QVERIFY(tap->holdsARead());
        const uint32_t before = engine.status(v).underruns;
        for (int i = 0; i < 400 && engine.status(v).underruns == before; ++i) {
            engine.render(block.data(), 1024);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QVERIFY(engine.status(v).underruns > before);
        QVERIFY(engine.status(v).readsLate);
        QCOMPARE(engine.status(v).silent, SilentReason::None);
        QCOMPARE(engine.status(v).state, VoiceState::Playing);
        tap->set(true);
        render(engine, kRate * 3);
        QVERIFY(!engine.status(v).readsLate);
        QCOMPARE(engine.status(v).state, VoiceState::Playing);
    }


    // Tags around the audio are never read: a cover picture in front is not
    // held by every voice of the file (nor read at all), and a tag at the end
    // larger than the allowance of bytes read without audio is not taken for
    // junk at the end of every pass, so the file still loops.
    void tagsAroundTheAudioAreLeftAlone()
    {
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=0.2", "-ac", "2", "-c:a", "libmp3lame",
                        path("plain.mp3")}));
        const QByteArray audio = readAll(path("plain.mp3"));
        writeBytes(path("cover.mp3"), id3WithPicture(8 << 20) + audio);
        writeBytes(path("apetag.mp3"), audio + apeTagWithPicture(20 << 20));
        auto reads = std::make_shared<std::atomic<int>>(0);
        audio::EngineOptions options;
        options.beforeRead = [reads](const std::string &p) {
            if (p.find("cover") != std::string::npos)
                ++*reads;
        };
        audio::Engine engine(options);
        const auto cover = engine.createVoice(), ape = engine.createVoice(), plain = engine.createVoice();
        engine.open(cover, path("cover.mp3").toStdString());
        engine.open(ape, path("apetag.mp3").toStdString());
        engine.open(plain, path("plain.mp3").toStdString());
        engine.setLoop(ape, true);
        engine.startAtFrame({cover, ape, plain}, 0);
        const auto mix = render(engine, kRate * 2);
        QCOMPARE(engine.status(cover).silent, SilentReason::None);
        QCOMPARE(engine.status(cover).state, VoiceState::Finished);
        QVERIFY2(reads->load() < 20, qPrintable(QString::number(reads->load()))); // 8 MiB would be 1 000 reads
        QCOMPARE(engine.status(ape).silent, SilentReason::None);
        QCOMPARE(engine.status(ape).state, VoiceState::Looping);
        QVERIFY(lastSound(mix) > kRate * 2 - 100);
    }

    // Opus links of one, two and six channels joined one after another: each
    // link is decoded for its own channels (FFmpeg only swaps the stream's
    // parameters) and comes out as its tone, not as noise.
    void chainedLinksWithOtherChannelsPlayAsThemselves()
    {
        const QList<QPair<QString, QStringList>> links = {{"300", {"-ac", "1"}},
                                                          {"500", {"-ac", "2"}},
                                                          {"700", {"-af", "aformat=channel_layouts=5.1", "-mapping_family", "1"}}};
        QByteArray chained;
        for (const auto &[frequency, layout] : links) {
            const QString link = path("link" + frequency + ".opus");
            QVERIFY(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=" + frequency + ":duration=1"} + layout +
                           QStringList{"-c:a", "libopus", link}));
            chained += readAll(link);
        }
        writeBytes(path("chained.opus"), chained);
        audio::Decoder decoder(kRate);
        QVERIFY(decoder.open(path("chained.opus").toStdString()));
        std::vector<float> all, buf(4096 * 2);
        for (int n; (n = decoder.read(buf.data(), 4096)) > 0;)
            all.insert(all.end(), buf.begin(), buf.begin() + n * 2);
        QCOMPARE(decoder.failure(), SilentReason::None);
        QVERIFY2(std::labs(long(all.size() / 2) - 3 * kRate) < 2000, qPrintable(QString::number(all.size() / 2)));
        // Half a second from the middle of each link: its tone on both sides,
        // crossing zero twice a period, at about the level it was made with.
        for (int i = 0; i < 3; ++i) {
            const int frequency = links[i].first.toInt();
            const size_t from = size_t(i) * kRate + kRate / 4, to = from + kRate / 2;
            int crossings = 0;
            double power = 0;
            for (size_t f = from; f < to; ++f) {
                crossings += (left(all, f - 1) < 0) != (left(all, f) < 0) ? 1 : 0;
                power += double(left(all, f)) * left(all, f);
                QVERIFY(std::fabs(left(all, f) - right(all, f)) < 0.02f);
            }
            const double rms = std::sqrt(power / double(to - from));
            QVERIFY2(std::abs(crossings - frequency) <= 4, qPrintable(QString("link %1: %2 crossings").arg(i).arg(crossings)));
            QVERIFY2(rms > 0.02 && rms < 0.15, qPrintable(QString("link %1: RMS %2").arg(i).arg(rms)));
        }
    }

private:
    QString path(const QString &name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(UntrustedStreamsTest)
#include "tst_untrustedstreams.moc"
