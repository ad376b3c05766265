// Files that cannot be played give silent voices and never crash or stall
// the engine, nor hold back the voices that can play.
#include "TestMedia.h"

#include "audio/Engine.h"
#include "audio/Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>

using namespace testmedia;

class BadMediaTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before any data function, so good.wav and song.mp3 already exist when the
    // data rows copy, cut or compare against them.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // 10000 frames of a 1 kHz stereo sine at amplitude 0.5, which is 20000 interleaved
        // samples; the silence test later expects sound to stop exactly after frame 9999.
        good_ = sine(44100, 2, 1000, 0.5, 10000);
        writeWav(path("good.wav"), 44100, 2, good_);
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libmp3lame", path("song.mp3")}));
    }

    void unplayableFilesAreSilent_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << path("missing.mp3");
        writeBytes(path("empty.mp3"), {});
        QTest::newRow("empty") << path("empty.mp3");
        QFile wav(path("good.wav"));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        // Thirty bytes is less than a complete WAV header, so the file stops partway through its
        // own description.
        writeBytes(path("cut-header.wav"), wav.read(30));
        QTest::newRow("header cut short") << path("cut-header.wav");
        // A fixed seed gives the same noise on every run, so a failure on this row can be
        // reproduced.
        std::mt19937 rng(3);
        QByteArray noise(200000, 0);
        for (char &c : noise)
            c = char(rng());
        writeBytes(path("noise.mp3"), noise);
        QTest::newRow("random bytes") << path("noise.mp3");
        writeBytes(path("zeros.mp3"), QByteArray(100000, 0));
        QTest::newRow("zeros") << path("zeros.mp3");
        writeBytes(path("readme.mp3"), QByteArray("This is not a song.\n").repeated(500));
        QTest::newRow("text") << path("readme.mp3");
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", path("picture.png")}));
        QTest::newRow("picture") << path("picture.png");
        // The temporary directory itself is passed as if it were a song.
        QTest::newRow("folder") << dir_.path();
#ifndef Q_OS_WIN // Windows has no named pipes among the files
        // No writer ever opens this FIFO, so a blocking open or read on it would wait forever; the
        // row checks that the engine still renders and ends.
        QVERIFY(::mkfifo(qPrintable(path("pipe.mp3")), 0600) == 0);
        QTest::newRow("named pipe") << path("pipe.mp3");
#endif
    }

    void unplayableFilesAreSilent()
    {
        QFETCH(QString, file);
        // Each bad file is tried both plain and looping, so a looping voice over an unplayable
        // file must also end rather than retry.
        for (bool loop : {false, true}) {
            audio::Engine engine;
            const auto bad = engine.createVoice();
            engine.setLoop(bad, loop);
            engine.open(bad, file.toStdString());
            const auto good = engine.createVoice();
            engine.open(good, path("good.wav").toStdString());
            engine.startAtFrame({bad, good}, 0);
            std::vector<float> mix(2 * 20000);
            engine.renderOffline(mix.data(), 20000);
            // Frames 0–9999 must be exactly the good voice at gain 0.5 with nothing added by the
            // bad voice; for example, mix[0] must equal 0.5 * good_[0].
            for (size_t i = 0; i < good_.size(); ++i)
                QCOMPARE(mix[i], 0.5f * good_[i]);
            // Frames 10000–19999 are rendered but must be silent, because the good file holds only
            // 10000 frames.
            QCOMPARE(lastSound(mix), 9999L);
            QVERIFY(!engine.isPlaying(bad));
        }
    }

    void truncatedMp3PlaysWhatIsThereAndEnds()
    {
        QFile mp3(path("song.mp3"));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        const QByteArray all = mp3.readAll();
        // Half the bytes of the 3-second MP3 hold roughly 1.5 s of audio, so the last sound must
        // fall between 44100 and 88200 frames; rendering 3 s leaves time for the voice to end.
        writeBytes(path("half.mp3"), all.left(all.size() / 2));
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, path("half.mp3").toStdString());
        engine.startAtFrame({v}, 0);
        std::vector<float> mix(2 * 44100 * 3);
        engine.renderOffline(mix.data(), 44100 * 3);
        const long last = lastSound(mix);
        QVERIFY2(last > 44100 * 1 && last < 44100 * 2, qPrintable(QString::number(last)));
        QVERIFY(!engine.isPlaying(v));
    }

    void fileVanishingWhilePlayingEndsTheVoice()
    {
        // 441000 frames are 10 s, and looping keeps the voice going, so only the file's loss can
        // stop it.
        writeWav(path("vanish.wav"), 44100, 2, sine(44100, 2, 300, 0.5, 441000));
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.setLoop(v, true);
        engine.open(v, path("vanish.wav").toStdString());
        engine.startAtFrame({v}, 0);
        std::vector<float> mix(2 * 44100);
        engine.renderOffline(mix.data(), 44100);
        QVERIFY(engine.isPlaying(v));
        QVERIFY(QFile::resize(path("vanish.wav"), 0));
#ifndef Q_OS_WIN // Windows keeps a file that is open in place
        QVERIFY(QFile::remove(path("vanish.wav")));
#endif
        // What was decoded ahead plays out; then the voice falls silent.
        for (int i = 0; i < 4; ++i)
            engine.renderOffline(mix.data(), 44100);
        // The mix buffer is reused, so it holds only the last of the four seconds; that whole
        // second must be silent.
        QCOMPARE(lastSound(mix), -1L);
        QVERIFY(!engine.isPlaying(v));
    }

    // What goes wrong out of sight reaches the program's log: each refused
    // file with its reason, and FFmpeg's complaints about a damaged one.
    void refusedFilesAndDamageReachTheLog()
    {
        // The sink lambda captures nothing, so it reaches these through statics; the same mutex
        // guards lines both in the sink and when lines is read below.
        static std::mutex mutex;
        static std::vector<std::string> lines;
        audio::setLogSink([](audio::LogLevel, std::string_view line) {
            const std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(line);
        });
        writeBytes(path("notes.mp3"), QByteArray("Not a song either.\n").repeated(500));
        QFile mp3(path("song.mp3"));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        QByteArray damaged = mp3.readAll();
        std::mt19937 rng(5);
        // The middle sixth of the bytes, from one third to one half, becomes seeded noise; the
        // start stays intact, so the file opens and decoding runs into the damage.
        for (qsizetype i = damaged.size() / 3; i < damaged.size() / 2; ++i)
            damaged[i] = char(rng());
        writeBytes(path("damaged.mp3"), damaged);
        {
            audio::Engine engine;
            std::vector<audio::VoiceId> voices;
            for (const char *name : {"nowhere.mp3", "notes.mp3", "damaged.mp3"}) {
                voices.push_back(engine.createVoice());
                engine.open(voices.back(), path(QLatin1String(name)).toStdString());
            }
            engine.startAtFrame(voices, 0);
            std::vector<float> mix(2 * 44100 * 4);
            engine.renderOffline(mix.data(), 44100 * 4);
        }
        audio::setLogSink(nullptr);
        const std::lock_guard<std::mutex> lock(mutex);
        const auto logged = [&](const std::string &text) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != l.npos; });
        };
        QVERIFY(logged(path("nowhere.mp3").toStdString() + ": refused: not found"));
        QVERIFY(logged(path("notes.mp3").toStdString() + ": refused: not audio"));
        // FFmpeg's complaint about the damaged file should carry "[mp3"; if it is missing, the
        // failure shows the last line logged, or says that nothing was logged.
        QVERIFY2(logged("[mp3"), lines.empty() ? "nothing logged" : lines.back().c_str());
    }

private:
    // Names a file inside the shared temporary directory whether or not it exists, which the
    // "missing" and "nowhere" cases rely on.
    QString path(const QString &name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    std::vector<float> good_;
};

QTEST_GUILESS_MAIN(BadMediaTest)
#include "tst_badmedia.moc"
