// The real outputs: a tone played by the engine reaches the sound server at
// the expected level and pitch; the output is chosen as asked and falls back
// when there is no server or it does not answer; losing the server mid-play
// leaves the engine keeping time until the server is back; losing the sink
// moves the stream; an output with nothing to play rests and wakes for what
// comes; closing while playing leaves nothing behind. Most need the test sound server (PULSE_SERVER
// pointing at a PulseAudio with a null sink) and are skipped without it.
#include "TestMedia.h"

#include "audio/Engine.h"
#include "audio/Output.h"
#ifdef CHORUS_HAVE_PULSE
#include "audio/PulseOutput.h"
#endif

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

// Sets an environment variable for the length of a test, or unsets it
// (null value); puts back what was there.
class EnvSetting {
public:
    EnvSetting(const char *name, const char *value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvSetting()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

// Waits for a condition for up to a generous bound, so that a fault shows as
// a failure rather than a hang; never a check on how long it took.
bool eventually(const std::function<bool()> &condition, double seconds = 20)
{
    for (int i = 0; i < int(seconds * 100); ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The output renders when there is something to play: a short play starts
// and ends on it. (With nothing to play, an output may rest.)
bool outputPlays(audio::Engine &engine)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("blip.wav");
    if (!QFile::exists(path))
        writeWav(path, kRate, 2, sine(kRate, 2, 440.0, 0.5, kRate / 10));
    const auto v = engine.createVoice();
    engine.open(v, path.toStdString());
    engine.start({v}, audio::Engine::now());
    const bool played = eventually([&] { return engine.startedAt(v) >= 0; }) &&
                        eventually([&] { return !engine.isPlaying(v); });
    engine.destroyVoice(v);
    return played;
}

// Loops a tone from now on, so that the output keeps its stream: with
// nothing to play it rests without one. True once the tone sounds.
bool playThroughout(audio::Engine &engine)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("loop.wav");
    if (!QFile::exists(path))
        writeWav(path, kRate, 2, sine(kRate, 2, 440.0, 0.5, kRate));
    const auto v = engine.createVoice();
    engine.open(v, path.toStdString());
    engine.setLoop(v, true);
    engine.start({v}, audio::Engine::now());
    return eventually([&] { return engine.startedAt(v) >= 0; });
}

// The test server as the run began; tests point PULSE_SERVER elsewhere.
QString gTestServer;

QStringList onTestServer(const QStringList &arguments)
{
    return gTestServer.isEmpty() ? arguments : QStringList{"-s", gTestServer} + arguments;
}

// This process's playback streams on the test server: sink input and client
// indices.
struct ServerStream {
    int sinkInput;
    int client;
};

std::vector<ServerStream> ourStreams()
{
    QProcess pactl;
    pactl.start("pactl", onTestServer({"-f", "json", "list", "sink-inputs"}));
    if (!pactl.waitForFinished(10000))
        return {};
    std::vector<ServerStream> found;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (const QJsonValue &v : QJsonDocument::fromJson(pactl.readAllStandardOutput()).array()) {
        const QJsonObject input = v.toObject();
        if (input["properties"].toObject()["application.process.id"].toString() == pid)
            found.push_back({input["index"].toInt(), input["client"].toVariant().toInt()});
    }
    return found;
}

bool pactl(const QStringList &arguments)
{
    QProcess p;
    p.start("pactl", onTestServer(arguments));
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Loads a module into the test server; its index, or -1.
int loadModule(const QStringList &arguments)
{
    QProcess p;
    p.start("pactl", onTestServer(QStringList{"load-module"} + arguments));
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        qWarning("pactl load-module %s: %s", qPrintable(arguments.join(' ')), p.readAllStandardError().constData());
        return -1;
    }
    bool ok = false;
    const int index = p.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? index : -1;
}

} // namespace

class DeviceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gTestServer = qEnvironmentVariable("PULSE_SERVER"); }

    // --- which output opens ---

    void outputFollowsTheDriverAsked_data()
    {
        QTest::addColumn<QByteArray>("driver");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not set") << QByteArray() << "pulse:nul";
        QTest::newRow("pulseaudio") << QByteArray("pulseaudio") << "pulse:nul";
        QTest::newRow("dummy") << QByteArray("dummy") << "sdl:dummy";
    }

    void outputFollowsTheDriverAsked()
    {
        QFETCH(QByteArray, driver);
        QFETCH(QString, expected);
#ifndef CHORUS_HAVE_PULSE
        if (expected.startsWith("pulse"))
            QSKIP("built without PulseAudio");
#endif
        if (expected.startsWith("pulse") && qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        EnvSetting asked("SDL_AUDIODRIVER", driver.isEmpty() ? nullptr : driver.constData());
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        QCOMPARE(QString::fromStdString(output->description()), expected);
        QVERIFY(output->isDevice());
        QVERIFY(outputPlays(engine));
    }

    void withoutAServerTheEngineStillKeepsTime()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray nowhere = "unix:" + dir.filePath("no-server").toUtf8();
        EnvSetting server("PULSE_SERVER", nowhere.constData());
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        audio::Engine engine;
#ifdef CHORUS_HAVE_PULSE
        audio::PulseFailure why = audio::PulseFailure::None;
        QVERIFY(!audio::openPulseOutput(engine, 1024, 3.0, &why));
        QCOMPARE(int(why), int(audio::PulseFailure::NoServer));
#endif
        auto output = audio::openOutput(engine);
        QCOMPARE(output->description(), std::string("silent clock"));
        QVERIFY(!output->isDevice());
        // A play still ends, on the silent clock's pace.
        writeWav(dir.filePath("tone.wav"), kRate, 2, sine(kRate, 2, 440.0, 0.5, kRate / 4));
        const auto v = engine.createVoice();
        engine.open(v, dir.filePath("tone.wav").toStdString());
        engine.start({v}, audio::Engine::now());
        QVERIFY(eventually([&] { return engine.startedAt(v) >= 0; }));
        QVERIFY(eventually([&] { return !engine.isPlaying(v); }));
    }

#if defined(CHORUS_HAVE_PULSE) && defined(Q_OS_UNIX)
    void aServerThatNeverAnswersIsGivenUp()
    {
        // Takes connections into its backlog and never reads them, like a
        // server that hangs.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = dir.filePath("hung").toUtf8();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0);
        QVERIFY(::listen(fd, 16) == 0);
        const QByteArray server = "unix:" + path;
        EnvSetting pulse("PULSE_SERVER", server.constData());
        EnvSetting asked("SDL_AUDIODRIVER", nullptr);
        {
            audio::Engine engine;
            audio::PulseFailure why = audio::PulseFailure::None;
            QVERIFY(!audio::openPulseOutput(engine, 1024, 0.3, &why));
            QCOMPARE(int(why), int(audio::PulseFailure::NotAnswering));
            // Not handed on to SDL's pulse driver, which would wait for good.
            auto output = audio::openOutput(engine);
            QCOMPARE(output->description(), std::string("silent clock"));
            QVERIFY(outputPlays(engine));
        }
        ::close(fd);
    }

    // --- the server gone, or the sink, while playing ---

    void losingTheServerKeepsTheEngineGoingUntilItIsBack()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        // A second way into the test server, whose going away drops every
        // client on it: as the program sees a server that quits.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString socket = dir.filePath("second");
        const int module = loadModule({"module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket});
        QVERIFY(module >= 0);
        const QByteArray second = "unix:" + socket.toUtf8();
        EnvSetting server("PULSE_SERVER", second.constData());
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        writeWav(dir.filePath("tone.wav"), kRate, 2, sine(kRate, 2, 440.0, 0.5, kRate * 2));
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        QCOMPARE(output->description(), std::string("pulse:nul"));
        const auto v = engine.createVoice();
        engine.open(v, dir.filePath("tone.wav").toStdString());
        engine.start({v}, audio::Engine::now());
        QVERIFY(eventually([&] { return engine.startedAt(v) >= 0; }));

        QVERIFY(pactl({"unload-module", QString::number(module)}));
        // Reported as no device, the way the player status shows it; the
        // play goes on at the silent clock's pace and ends.
        QVERIFY(eventually([&] { return !output->isDevice(); }));
        QCOMPARE(output->description(), std::string("silent clock (pulse:nul lost)"));
        QCOMPARE(output->timesLost(), 1u);
        QCOMPARE(output->timesBack(), 0u);
        QVERIFY(eventually([&] { return !engine.isPlaying(v); }));
        QCOMPARE(engine.stats().voicesStarted, uint64_t(1));
        QVERIFY(outputPlays(engine));

        // The server comes back (restarted, as after a crash or an update):
        // the output finds it again and plays on it, without a restart.
        const int again = loadModule({"module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket});
        QVERIFY(again >= 0);
        QVERIFY(eventually([&] { return output->isDevice(); }));
        QCOMPARE(output->description(), std::string("pulse:nul"));
        QCOMPARE(output->timesBack(), 1u);
        QVERIFY(outputPlays(engine));
        const uint64_t started = engine.stats().voicesStarted;
        engine.start({v}, audio::Engine::now());
        QVERIFY(eventually([&] { return engine.stats().voicesStarted == started + 1; }));
        QCOMPARE(ourStreams().size(), size_t(1));
        QVERIFY(eventually([&] { return !engine.isPlaying(v); }));
        output.reset();
        QVERIFY(ourStreams().empty());
        QVERIFY(pactl({"unload-module", QString::number(again)}));
    }

    void theSinkGoingAwayMovesTheStream()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        QCOMPARE(output->description(), std::string("pulse:nul"));
        QVERIFY(playThroughout(engine));
        // Moved to another sink (as a user does in the sound settings),
        // which is then unplugged: the server takes the stream back to the
        // default sink and it plays on there.
        const int module = loadModule({"module-null-sink", "sink_name=spare", "rate=44100", "channels=2"});
        QVERIFY(module >= 0);
        const std::vector<ServerStream> streams = ourStreams();
        QCOMPARE(streams.size(), size_t(1));
        QVERIFY(pactl({"move-sink-input", QString::number(streams[0].sinkInput), "spare"}));
        QVERIFY(eventually([&] { return output->description() == "pulse:spare"; }));
        QVERIFY(pactl({"unload-module", QString::number(module)}));
        QVERIFY(eventually([&] { return output->description() == "pulse:nul"; }));
        QVERIFY(output->isDevice());
        QVERIFY(outputPlays(engine));
    }

    // --- resting while nothing plays ---

    void aRestingOutputWakesForWhatComes_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("sound server") << true;
        QTest::newRow("silent clock") << false;
    }

    void aRestingOutputWakesForWhatComes()
    {
        QFETCH(bool, server);
        if (server && qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeWav(dir.filePath("tone.wav"), kRate, 2, sine(kRate, 2, 440.0, 0.5, kRate / 10));
        audio::Engine engine;
        auto output = server ? audio::openOutput(engine) : audio::openSilentClock(engine);
        QCOMPARE(output->description().rfind(server ? "pulse:" : "silent clock", 0), size_t(0));
        const auto v = engine.createVoice();
        engine.open(v, dir.filePath("tone.wav").toStdString());
        engine.start({v}, audio::Engine::now());
        QVERIFY(eventually([&] { return engine.startedAt(v) >= 0; }));
        QVERIFY(eventually([&] { return !engine.isPlaying(v); }));
        // Played out: the server is left as if we were not there at all.
        QVERIFY(eventually([&] { return engine.idle(); }));
        if (server)
            QVERIFY(eventually([&] { return ourStreams().empty(); }));
        // A stop given meanwhile is still carried out: its file is let go.
        engine.stop(v);
        QVERIFY(eventually([&] {
            engine.collectGarbage();
            return engine.releasing() == 0;
        }));
        // And the next start is played.
        QVERIFY(outputPlays(engine));
        QVERIFY(outputPlays(engine));
    }

    void aChosenSinkTakesTheStreamAndKeepsItThroughUnplugging()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        QCOMPARE(output->currentDevice(), std::string("nul"));
        QVERIFY(playThroughout(engine));
        std::atomic<int> told{0};
        output->onDevicesChanged([&] { ++told; });
        const auto listed = [&](const std::string &id) {
            for (const audio::OutputDevice &d : output->devices()) {
                if (d.id == id)
                    return d.description;
            }
            return std::string();
        };
        const QStringList second{"module-null-sink", "sink_name=second", "sink_properties=device.description=Second",
                                 "rate=44100", "channels=2"};
        // Plugged in while the output runs: offered by the desktop's name.
        int module = loadModule(second);
        QVERIFY(module >= 0);
        QVERIFY(eventually([&] { return listed("second") == "Second"; }));
        QVERIFY(told > 0);
        // Chosen: the one stream moves there and the clock runs on.
        QVERIFY(output->useDevice("second"));
        QVERIFY(eventually([&] { return output->currentDevice() == "second"; }));
        QCOMPARE(ourStreams().size(), size_t(1));
        QVERIFY(outputPlays(engine));
        // Unplugged: the default plays; plugged in again: back there.
        QVERIFY(pactl({"unload-module", QString::number(module)}));
        QVERIFY(eventually([&] { return output->currentDevice() == "nul" && listed("second").empty(); }));
        QVERIFY(output->isDevice());
        module = loadModule(second);
        QVERIFY(module >= 0);
        QVERIFY(eventually([&] { return output->currentDevice() == "second"; }));
        // Following the default follows the desktop's choice.
        QVERIFY(output->useDevice(""));
        QVERIFY(eventually([&] { return output->currentDevice() == "nul"; }));
        QVERIFY(pactl({"set-default-sink", "second"}));
        QVERIFY(eventually([&] { return output->currentDevice() == "second"; }));
        QVERIFY(pactl({"set-default-sink", "nul"}));
        QVERIFY(eventually([&] { return output->currentDevice() == "nul"; }));
        QVERIFY(!output->useDevice("no-such-sink"));
        QVERIFY(pactl({"unload-module", QString::number(module)}));
        output->onDevicesChanged({});
        QVERIFY(outputPlays(engine));
    }

    void theStreamsVolumeIsTheProgramsBothWays()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        audio::Engine engine;
        auto output = audio::openOutput(engine);
        QCOMPARE(output->description(), std::string("pulse:nul"));
        QVERIFY(playThroughout(engine));
        const auto serverVolume = [] {
            QProcess p;
            p.start("pactl", onTestServer({"-f", "json", "list", "sink-inputs"}));
            p.waitForFinished(10000);
            const QString pid = QString::number(QCoreApplication::applicationPid());
            for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
                const QJsonObject input = v.toObject();
                if (input["properties"].toObject()["application.process.id"].toString() == pid)
                    return input["volume"].toObject()["front-left"].toObject()["db"].toString();
            }
            return QString();
        };
        // Half the signal is -6.02 dB in the desktop's mixer; the mix
        // itself stays as it is, the server scales it.
        std::atomic<int> told{0};
        output->onVolumeSetElsewhere([&] { told.fetch_add(1); });
        QVERIFY(output->setVolume(0.5));
        QVERIFY(eventually([&] { return serverVolume().startsWith("-6.02"); }));
        QVERIFY(outputPlays(engine));
        // Set in the mixer, the program hears of it: 12 dB down from -6 dB
        // (pactl takes a signed level as a change) is an eighth. The server
        // tells of changes in order, so our own write, had it been taken
        // for the mixer's, would have been told first.
        const std::vector<ServerStream> streams = ourStreams();
        QCOMPARE(streams.size(), size_t(1));
        const QString input = QString::number(streams[0].sinkInput);
        QVERIFY(pactl({"set-sink-input-volume", input, "-12.04dB"}));
        QVERIFY(eventually([&] { return told.load() >= 1; }));
        QCOMPARE(told.load(), 1);
        QVERIFY2(std::fabs(output->volume() - 0.125) < 0.001,
                 qPrintable(QString::number(output->volume()) + " " + serverVolume()));
    }

    // --- closing ---

    void closingWhilePlayingLeavesNothingBehind()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: no test sound server");
        EnvSetting asked("SDL_AUDIODRIVER", "pulseaudio");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeWav(dir.filePath("long.wav"), kRate, 2, sine(kRate, 2, 440.0, 0.5, kRate * 20));
        audio::Engine engine;
        const auto v = engine.createVoice();
        engine.open(v, dir.filePath("long.wav").toStdString());
        for (int round = 0; round < 5; ++round) {
            auto output = audio::openOutput(engine);
            QCOMPARE(output->description(), std::string("pulse:nul"));
            if (round % 2 == 1) {
                // Closed at once, maybe before the server's first request.
                output.reset();
                continue;
            }
            engine.start({v}, audio::Engine::now());
            QVERIFY(eventually([&] { return engine.isPlaying(v) && engine.startedAt(v) >= 0; }));
            QCOMPARE(ourStreams().size(), size_t(1));
            output.reset();
            QVERIFY(ourStreams().empty());
            engine.stop(v);
        }
        // The engine renders on after the output is gone (here offline), so
        // the output left no render turn held.
        std::vector<float> block(2048);
        engine.renderOffline(block.data(), 1024);
    }
#endif

    // --- sound reaches the sink ---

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