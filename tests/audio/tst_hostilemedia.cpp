// Media is untrusted: no file may hang the engine, hold up the other voices,
// keep the program from ending, or make the engine open anything but itself.
// Each silent voice says why.
#include "TestMedia.h"

#include "audio/Engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace testmedia;
using audio::SilentReason;
using audio::VoiceState;

Q_DECLARE_METATYPE(audio::SilentReason)

namespace {

constexpr int kRate = 44100;
constexpr int kGoodFrames = 10000;

// One file of each container the program is meant to play, made by the
// ffmpeg tool from the name's extension.
const QStringList kContainers = {"a.mp3", "a.wav", "a.w64", "a.flac", "a.ogg", "a.opus", "a.m4a", "a.mka",
                                 "a.webm", "a.aac", "a.ac3", "a.aiff", "a.wv", "a.caf", "a.au", "a.wma",
                                 "a.mp2", "a.tta", "a.nut", "a.ts"};

// Storage that stalls: reads of matching files wait here until released,
// after letting the first few through.
class Gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

// Every read of a file whose path contains marker, after the first freeReads
// of each such file, waits at the gate.
std::function<void(const std::string &)> stallReads(std::shared_ptr<Gate> gate, std::string marker, int freeReads)
{
    auto counts = std::make_shared<std::map<std::string, int>>();
    auto mutex = std::make_shared<std::mutex>();
    return [=](const std::string &path) {
        if (path.find(marker) == std::string::npos)
            return;
        {
            std::lock_guard<std::mutex> lock(*mutex);
            if ((*counts)[path]++ < freeReads)
                return;
        }
        gate->pass();
    };
}

// A TCP port on this machine that notices a connection.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    bool contacted() const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The frame after the last one louder than a trace.
long soundEnd(const std::vector<float> &mix, int channels)
{
    for (size_t i = mix.size(); i-- > 0;) {
        if (std::fabs(mix[i]) > 1e-3f)
            return long(i / size_t(channels)) + 1;
    }
    return 0;
}

const char *const kDescriptorChild = "CHORUS_TEST_DESCRIPTOR_CHILD";

// In a child process with a hard limit of 64 descriptors: of 100 voices,
// those that found no descriptor say so, and all others play.
int descriptorLimitChild(const std::string &goodWav)
{
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 10;
    audio::Engine engine;
    std::vector<audio::VoiceId> voices;
    for (int i = 0; i < 100; ++i) {
        voices.push_back(engine.createVoice());
        engine.open(voices.back(), goodWav);
    }
    engine.startAtFrame(voices, 0);
    render(engine, 4096);
    int tooMany = 0, playing = 0;
    for (auto v : voices) {
        const audio::VoiceStatus s = engine.status(v);
        if (s.silent == SilentReason::TooManyOpenFiles)
            ++tooMany;
        else if (s.silent == SilentReason::None && s.state == VoiceState::Playing)
            ++playing;
        else
            return 11;
    }
    return tooMany > 0 && playing > 0 ? 0 : 12;
}

} // namespace

class HostileMediaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        good_ = sine(kRate, 2, 1000, 0.2, kGoodFrames);
        writeWav(path("good.wav"), kRate, 2, good_);
        // A file that changes its rate halfway, as two MP3s joined with cat.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=22050", "-c:a", "libmp3lame",
                        path("part22050.mp3")}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=1:sample_rate=48000", "-c:a", "libmp3lame",
                        path("part48000.mp3")}));
        QFile a(path("part22050.mp3")), b(path("part48000.mp3"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        writeBytes(path("joined.mp3"), a.readAll() + b.readAll());
        for (const QString &name : kContainers)
            QVERIFY2(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=0.5", "-ac", "2", path(name)}),
                     qPrintable(name));
        // What the ffmpeg tool makes of it, resampled to our rate.
        QVERIFY(ffmpeg({"-loglevel", "fatal", "-i", path("joined.mp3"), "-ar", QString::number(kRate), "-ac", "1", "-f", "f32le",
                        path("joined.raw")}));
    }

    // In a process of its own (this program run again), whose descriptor
    // limit cannot be raised again.
    void runningOutOfDescriptorsIsTheReasonGiven()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kDescriptorChild, path("good.wav"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The fences around FFmpeg let every container of audio through.
    void audioContainersStillPlay_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : kContainers)
            QTest::newRow(qPrintable(name)) << name;
    }

    void audioContainersStillPlay()
    {
        QFETCH(QString, name);
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, path(name).toStdString());
        engine.startAtFrame({v}, 0);
        const auto mix = render(engine, kRate);
        QCOMPARE(engine.status(v).silent, SilentReason::None);
        QCOMPARE(engine.status(v).state, VoiceState::Finished);
        const long end = soundEnd(mix, 2);
        QVERIFY2(std::labs(end - kRate / 2) < kRate / 20, qPrintable(QString::number(end)));
    }

    void hostileFilesAreSilentAndOpenNothingElse_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<SilentReason>("reason");
        QVERIFY(::mkfifo(qPrintable(path("pipe")), 0600) == 0);
        const QString fifo = path("pipe");
        // Were any of these followed, the test would hang on the pipe, play
        // the good file twice over, or connect to the listener.
        writeBytes(path("concat.mp3"), QString("ffconcat version 1.0\nfile '%1'\nfile '%2'\n")
                                           .arg(path("good.wav"), fifo)
                                           .toUtf8());
        QTest::newRow("concat script") << path("concat.mp3") << SilentReason::NotAudio;
        writeBytes(path("hls.mp3"), QString("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                                            "#EXTINF:1.0,\nhttp://127.0.0.1:%1/a.ts\n#EXTINF:1.0,\n%2\n"
                                            "#EXTINF:1.0,\n%3\n#EXT-X-ENDLIST\n")
                                        .arg(listener_.port())
                                        .arg(path("good.wav"), fifo)
                                        .toUtf8());
        QTest::newRow("HLS playlist") << path("hls.mp3") << SilentReason::NotAudio;
        writeBytes(path("session.mp3"), QString("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                                "m=audio %1 RTP/AVP 0\n")
                                            .arg(listener_.port())
                                            .toUtf8());
        QTest::newRow("SDP session") << path("session.mp3") << SilentReason::NotAudio;
        writeBytes(path("dash.mp3"), QString("<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                                             "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" type=\"static\" "
                                             "mediaPresentationDuration=\"PT1S\"><Period><AdaptationSet><Representation "
                                             "id=\"1\" bandwidth=\"1000\"><BaseURL>http://127.0.0.1:%1/a.mp4</BaseURL>"
                                             "</Representation></AdaptationSet></Period></MPD>\n")
                                         .arg(listener_.port())
                                         .toUtf8());
        QTest::newRow("DASH manifest") << path("dash.mp3") << SilentReason::NotAudio;
        QTest::newRow("named pipe") << fifo << SilentReason::NotAudio;
        QVERIFY(QFile::link(fifo, path("pipe-link.mp3")));
        QTest::newRow("link to a named pipe") << path("pipe-link.mp3") << SilentReason::NotAudio;
        QTest::newRow("device") << QString("/dev/zero") << SilentReason::NotAudio;
        QVERIFY(QFile::link("/dev/zero", path("zero-link.mp3")));
        QTest::newRow("link to a device") << path("zero-link.mp3") << SilentReason::NotAudio;
        // Looks like a regular file, and reads run on for gigabytes.
        QVERIFY(QFile::link("/proc/self/pagemap", path("pagemap-link.mp3")));
        QTest::newRow("link into /proc") << path("pagemap-link.mp3") << SilentReason::NotAudio;
        QTest::newRow("socket") << makeSocket(path("sock.mp3")) << SilentReason::NotAudio;
        QTest::newRow("folder") << dir_.path() << SilentReason::NotAudio;
        QTest::newRow("missing") << path("missing.mp3") << SilentReason::FileNotFound;
        QTest::newRow("missing folder") << path("nowhere/a.mp3") << SilentReason::FileNotFound;
        writeWav(path("locked.wav"), kRate, 2, good_);
        QVERIFY(::chmod(qPrintable(path("locked.wav")), 0) == 0);
        // The superuser reads anything; there the file simply plays.
        if (::geteuid() != 0)
            QTest::newRow("no permission") << path("locked.wav") << SilentReason::CannotRead;
        writeWav(path("forged-rate.wav"), 14986308, 2, sine(kRate, 2, 1000, 0.2, 20000));
        QTest::newRow("forged sample rate") << path("forged-rate.wav") << SilentReason::CannotDecode;
        writeWav(path("one-hertz.wav"), 1, 2, sine(kRate, 2, 1000, 0.2, 20000));
        QTest::newRow("sample rate of 1 Hz") << path("one-hertz.wav") << SilentReason::CannotDecode;
    }

    void hostileFilesAreSilentAndOpenNothingElse()
    {
        QFETCH(QString, file);
        QFETCH(SilentReason, reason);
        audio::Engine engine;
        const auto bad = engine.createVoice();
        engine.open(bad, file.toStdString());
        const auto good = engine.createVoice();
        engine.open(good, path("good.wav").toStdString());
        engine.startAtFrame({bad, good}, 0);
        const auto mix = render(engine, 2 * kGoodFrames);
        for (size_t i = 0; i < good_.size(); ++i)
            QCOMPARE(mix[i], 0.5f * good_[i]);
        QCOMPARE(lastSound(mix), long(kGoodFrames - 1));
        const audio::VoiceStatus status = engine.status(bad);
        QCOMPARE(status.silent, reason);
        QCOMPARE(status.state, VoiceState::Finished);
        QCOMPARE(engine.status(good).silent, SilentReason::None);
        QVERIFY(!listener_.contacted());
    }

    void aDecoderThatCannotBeSetUpIsNotTriedAgain()
    {
        auto reads = std::make_shared<std::atomic<int>>(0);
        audio::EngineOptions options;
        options.beforeRead = [reads](const std::string &p) {
            if (p.find("forged") != std::string::npos)
                ++*reads;
        };
        audio::Engine engine(options);
        const auto v = engine.createVoice();
        engine.setLoop(v, true);
        engine.open(v, path("forged-rate.wav").toStdString());
        engine.startAtFrame({v}, 0);
        render(engine, 4096);
        QCOMPARE(engine.status(v).silent, SilentReason::CannotDecode);
        const int afterFirst = reads->load();
        QVERIFY(afterFirst > 0);
        // A replay, and a stop and a replay, play the same silence at once.
        engine.startAtFrame({v}, -1);
        render(engine, 4096);
        engine.stop(v);
        QCOMPARE(engine.status(v).state, VoiceState::Stopped);
        engine.startAtFrame({v}, -1);
        render(engine, 4096);
        QCOMPARE(reads->load(), afterFirst);
        QCOMPARE(engine.status(v).state, VoiceState::Finished);
        // A new open tries again.
        engine.open(v, path("forged-rate.wav").toStdString());
        engine.startAtFrame({v}, -1);
        render(engine, 4096);
        QVERIFY(reads->load() > afterFirst);
    }

    void aRateChangeInsideAFileKeepsItsLength()
    {
        QFile raw(path("joined.raw"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        std::vector<float> reference(size_t(bytes.size()) / sizeof(float));
        std::memcpy(reference.data(), bytes.constData(), reference.size() * sizeof(float));
        const long expected = soundEnd(reference, 1);
        QVERIFY(expected > kRate * 2 - kRate / 10);

        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, path("joined.mp3").toStdString());
        engine.startAtFrame({v}, 0);
        const auto mix = render(engine, kRate * 4);
        QVERIFY(!engine.isPlaying(v));
        const long heard = soundEnd(mix, 2);
        QVERIFY2(std::labs(heard - expected) < expected / 100,
                 qPrintable(QString("%1 s, the ffmpeg tool %2 s").arg(double(heard) / kRate).arg(double(expected) / kRate)));
    }

    // Gigabytes of zeros behind a name, or behind a few good frames with no
    // header that says where they end: FFmpeg's MP3 parser finds no frame in
    // them and would read, and keep, all of it. The engine gives up after a
    // bounded read; what audio there was still plays, and is not looped.
    void endlessJunkIsGivenUpOnAfterABoundedRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<long>("soundFrames");
        QTest::addColumn<SilentReason>("reason");
        QTest::newRow("sparse file of zeros") << "zeros.mp3" << 0L << SilentReason::NotAudio;
        QTest::newRow("good frames, then zeros") << "tail.mp3" << long(6 * kRate) << SilentReason::CannotDecode;
    }

    void endlessJunkIsGivenUpOnAfterABoundedRead()
    {
        QFETCH(QString, name);
        QFETCH(long, soundFrames);
        QFETCH(SilentReason, reason);
        const qint64 size = qint64(4) << 30;
        if (!QFile::exists(path("zeros.mp3"))) {
            QFile zeros(path("zeros.mp3"));
            QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(size));
            QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=6", "-ac", "2", "-write_xing", "0",
                            path("tail.mp3")}));
            QFile tail(path("tail.mp3"));
            QVERIFY(tail.open(QIODevice::ReadWrite) && tail.resize(size));
        }
        auto reads = std::make_shared<std::atomic<int>>(0);
        audio::EngineOptions options;
        const std::string target = path(name).toStdString();
        options.beforeRead = [reads, target](const std::string &p) {
            if (p == target)
                ++*reads;
        };
        audio::Engine engine(options);
        const auto bad = engine.createVoice();
        engine.setLoop(bad, true);
        engine.open(bad, target);
        const auto good = engine.createVoice();
        engine.open(good, path("good.wav").toStdString());
        engine.startAtFrame({bad, good}, 0);
        const auto mix = render(engine, 7 * kRate);
        QCOMPARE(engine.status(bad).silent, reason);
        QCOMPARE(engine.status(good).silent, SilentReason::None);
        // Reads go in blocks of 32 KiB: well under a tenth of a gigabyte in all.
        QVERIFY2(reads->load() < 3000, qPrintable(QString::number(reads->load())));
        if (soundFrames > 0) {
            // The good voice ends long before; the rest of the sound is the file's.
            QVERIFY2(std::labs(soundEnd(mix, 2) - soundFrames) < kRate / 10, qPrintable(QString::number(soundEnd(mix, 2))));
        } else {
            for (size_t i = 0; i < good_.size(); ++i)
                QCOMPARE(mix[i], 0.5f * good_[i]);
            QCOMPARE(lastSound(mix), long(kGoodFrames - 1));
        }
    }

    // A fifth of a second, then megabytes that the parser chews through and
    // finds nothing in, each read costing processor time as well: every pass
    // of a loop costs more time than it plays (and is too long to be held in
    // memory). Its loop ends, and the good voice beside it goes on.
    void aLoopThatCannotKeepUpEnds()
    {
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=0.2", "-ac", "2", "-write_xing", "0",
                        path("costly.mp3")}));
        QFile costly(path("costly.mp3"));
        QVERIFY(costly.open(QIODevice::ReadWrite) && costly.resize(costly.size() + (qint64(12) << 20)));
        costly.close();
        auto reads = std::make_shared<std::atomic<int>>(0);
        audio::EngineOptions options;
        options.beforeRead = [reads](const std::string &p) {
            if (p.find("costly") == std::string::npos)
                return;
            ++*reads;
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            const double until = double(t.tv_sec) + t.tv_nsec * 1e-9 + 0.0002;
            do
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            while (double(t.tv_sec) + t.tv_nsec * 1e-9 < until);
        };
        audio::Engine engine(options);
        const auto bad = engine.createVoice();
        engine.setLoop(bad, true);
        engine.open(bad, path("costly.mp3").toStdString());
        const auto good = engine.createVoice();
        engine.setLoop(good, true);
        engine.open(good, path("good.wav").toStdString());
        engine.startAtFrame({bad, good}, 0);
        render(engine, kRate);
        QCOMPARE(engine.status(bad).silent, SilentReason::CannotDecode);
        QCOMPARE(engine.status(bad).state, VoiceState::Finished);
        QCOMPARE(engine.status(good).state, VoiceState::Looping);
        // A pass is about 1 500 reads of 8 KiB: it ends within a few passes
        // (the first costly step only sets the processor clock going) and is
        // not tried again.
        const int afterEnd = reads->load();
        QVERIFY2(afterEnd < 15000, qPrintable(QString::number(afterEnd)));
        render(engine, kRate);
        QCOMPARE(reads->load(), afterEnd);
    }

    // A short loop (too long to be held in memory) on slow storage: reads of
    // its later passes are held up far longer than the whole file plays, yet
    // decoding it costs next to nothing. Such a loop keeps playing; only
    // processor time counts.
    void aLoopHeldUpOnceByItsStorageGoesOn()
    {
        writeWav(path("short.wav"), kRate, 2, sine(kRate, 2, 700, 0.2, kRate / 5));
        auto reads = std::make_shared<std::atomic<int>>(0);
        audio::EngineOptions options;
        options.beforeRead = [reads](const std::string &p) {
            if (p.find("short") != std::string::npos && ++*reads >= 4 && *reads < 12)
                QThread::msleep(150);
        };
        audio::Engine engine(options);
        const auto loop = engine.createVoice();
        engine.setLoop(loop, true);
        engine.open(loop, path("short.wav").toStdString());
        engine.startAtFrame({loop}, 0);
        const auto mix = render(engine, kRate);
        QVERIFY(reads->load() > 12);
        QCOMPARE(engine.status(loop).silent, SilentReason::None);
        QCOMPARE(engine.status(loop).state, VoiceState::Looping);
        QVERIFY(lastSound(mix) > kRate - 4096);
    }

    // Files whose reads never come back (a stalled network mount) hold a
    // worker each; the good voices must still be decoded, here with a single
    // worker, whether the slow files are still opening or already reading.
    void slowFilesDoNotHoldUpTheOthers_data()
    {
        QTest::addColumn<int>("freeReads");
        QTest::newRow("stalled while opening") << 0;
        QTest::newRow("stalled while reading") << 2;
    }

    void slowFilesDoNotHoldUpTheOthers()
    {
        QFETCH(int, freeReads);
        for (int i = 0; i < 2; ++i)
            writeWav(path(QString("slow%1.wav").arg(i)), kRate, 2, sine(kRate, 2, 300, 0.2, kRate * 3));
        auto gate = std::make_shared<Gate>();
        audio::EngineOptions options;
        options.workers = 1;
        options.openTimeout = options.readTimeout = 600; // stalled, not given up on
        options.beforeRead = stallReads(gate, "slow", freeReads);
        {
            audio::Engine engine(options);
            std::vector<audio::VoiceId> slow, good;
            for (int i = 0; i < 2; ++i) {
                slow.push_back(engine.createVoice());
                engine.open(slow.back(), path(QString("slow%1.wav").arg(i)).toStdString());
            }
            while (gate->waiting() < 2)
                QThread::msleep(1);
            for (int i = 0; i < 4; ++i) {
                good.push_back(engine.createVoice());
                engine.setLoop(good.back(), true);
                engine.open(good.back(), path("good.wav").toStdString());
            }
            engine.startAtFrame(good, 0);
            const int frames = kGoodFrames * 5 + 123;
            const auto mix = render(engine, frames);
            for (int f = 0; f < frames; ++f)
                QCOMPARE(left(mix, size_t(f)), 4 * 0.5f * good_[size_t(f % kGoodFrames) * 2]);
            for (auto v : slow) {
                QCOMPARE(engine.status(v).state, VoiceState::Waiting);
                QCOMPARE(engine.status(v).silent, SilentReason::None);
            }
            QVERIFY(engine.decoderThreads() > 1);
            gate->release();
        }
    }

    // A read that overruns its deadline makes its voice silent even while the
    // read has not come back; the voices started with it go ahead.
    void aReadPastItsDeadlineSilencesItsVoice()
    {
        writeWav(path("stall.wav"), kRate, 2, sine(kRate, 2, 300, 0.2, kRate * 3));
        auto gate = std::make_shared<Gate>();
        audio::EngineOptions options;
        options.openTimeout = 0.2;
        options.readTimeout = 0.2;
        options.beforeRead = stallReads(gate, "stall", 0);
        audio::Engine engine(options);
        const auto stalled = engine.createVoice();
        engine.open(stalled, path("stall.wav").toStdString());
        const auto good = engine.createVoice();
        engine.open(good, path("good.wav").toStdString());
        engine.startAtFrame({stalled, good}, 0);
        const auto mix = render(engine, 2 * kGoodFrames);
        for (size_t i = 0; i < good_.size(); ++i)
            QCOMPARE(mix[i], 0.5f * good_[i]);
        QCOMPARE(engine.status(stalled).silent, SilentReason::TooSlow);
        QCOMPARE(engine.status(stalled).state, VoiceState::Finished);
        gate->release();
        // Come back at last, the read is not used.
        render(engine, 4096);
        QCOMPARE(engine.status(stalled).silent, SilentReason::TooSlow);
    }

    // Closing the program must not wait on storage that never answers.
    void destroyingTheEngineLeavesAStuckReadBehind()
    {
        writeWav(path("stuck.wav"), kRate, 2, good_);
        auto gate = std::make_shared<Gate>();
        audio::EngineOptions options;
        options.beforeRead = stallReads(gate, "stuck", 0);
        {
            audio::Engine engine(options);
            const auto v = engine.createVoice();
            engine.open(v, path("stuck.wav").toStdString());
            while (gate->waiting() < 1)
                QThread::msleep(1);
        } // would wait here for ever if it waited for the worker
        gate->release(); // the worker comes back to an engine that is gone
    }

    void statusFollowsThePlay()
    {
        audio::Engine engine;
        const auto v = engine.createVoice();
        QCOMPARE(engine.status(v).state, VoiceState::Waiting);
        engine.open(v, path("good.wav").toStdString());
        QCOMPARE(engine.status(v).state, VoiceState::Waiting);
        engine.setLoop(v, true);
        engine.startAtFrame({v}, 0);
        render(engine, 1024);
        QCOMPARE(engine.status(v).state, VoiceState::Looping);
        engine.stop(v);
        QCOMPARE(engine.status(v).state, VoiceState::Stopped);
        engine.setLoop(v, false);
        engine.startAtFrame({v}, -1);
        render(engine, 1024);
        QCOMPARE(engine.status(v).state, VoiceState::Playing);
        render(engine, 2 * kGoodFrames);
        const audio::VoiceStatus done = engine.status(v);
        QCOMPARE(done.state, VoiceState::Finished);
        QCOMPARE(done.silent, SilentReason::None);
        QCOMPARE(done.underruns, 0u);
        QCOMPARE(engine.status(12345).state, VoiceState::Waiting);
    }

private:
    QString path(const QString &name) const { return dir_.filePath(name); }

    QString makeSocket(const QString &file)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(file);
        if (size_t(name.size()) >= sizeof a.sun_path)
            return file;
        std::memcpy(a.sun_path, name.constData(), size_t(name.size()));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            sockets_.push_back(fd);
        return file;
    }

    QTemporaryDir dir_;
    Listener listener_;
    std::vector<float> good_;
    std::vector<int> sockets_;
};

int main(int argc, char **argv)
{
    if (const char *goodWav = std::getenv(kDescriptorChild))
        return descriptorLimitChild(goodWav);
    QCoreApplication app(argc, argv);
    HostileMediaTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilemedia.moc"
