// Voices started together stay on one clock when one of them falls behind:
// the real-time mix, rendered by hand, with one file's reads held up the way
// slow storage or a busy machine holds them.
#include "TestMedia.h"

#include "audio/Engine.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

using namespace testmedia;

namespace {
constexpr int kRate = 44100;
constexpr int kBlock = 1024;
constexpr int kFileFrames = kRate * 20;

// Clicks at irregular places, so that a voice shifted by any amount puts
// its clicks where the other voice has none.
std::set<long> clickFrames()
{
    std::set<long> at;
    for (long k = 0; k * 2000 + 700 < kFileFrames; ++k)
        at.insert(k * 2000 + (k * k * 53) % 700);
    return at;
}

void writeClicks(const QString &path, float level)
{
    std::vector<float> s(size_t(kFileFrames) * 2, 0.0f);
    for (long f : clickFrames())
        s[2 * size_t(f)] = s[2 * size_t(f) + 1] = level;
    writeWav(path, kRate, 2, s, false);
}

// Reads of files whose name holds "late" wait while the gate is shut.
class Gate {
public:
    void read(const std::string &path)
    {
        if (path.find("late") == std::string::npos)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }
    void shut() { set(false); }
    void open() { set(true); }

private:
    void set(bool open)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
};

// The real-time mix rendered by hand, faster than real time but never so
// fast that the workers cannot keep the voice that is not held up fed.
class Output {
public:
    explicit Output(audio::Engine &engine) : engine_(engine) {}
    void block()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const size_t at = mix.size();
        mix.resize(at + kBlock * 2);
        engine_.render(mix.data() + at, kBlock);
    }
    // Renders until the condition holds; false after many blocks.
    bool until(const std::function<bool()> &condition)
    {
        for (int i = 0; i < 2000 && !condition(); ++i)
            block();
        return condition();
    }
    void blocks(int n)
    {
        for (int i = 0; i < n; ++i)
            block();
    }
    size_t frames() const { return mix.size() / 2; }
    std::vector<float> mix;

private:
    audio::Engine &engine_;
};

// A voice at level 0.5 (0.25 in the mix) and one at 0.25 (0.125), both
// clicking at the same places of their files. Every sound in the mix from
// `from` on must be one of the first voice's clicks, with the second one's
// on it once that voice sounds; `message` says what was found otherwise.
bool onOneClock(const std::vector<float> &mix, int64_t start, size_t from, bool &bothHeard, QString &message)
{
    const std::set<long> clicks = clickFrames();
    bothHeard = false;
    for (size_t n = from; n < mix.size() / 2; ++n) {
        const float v = left(mix, n);
        if (v == 0.0f)
            continue;
        const long at = long(int64_t(n) - start);
        if (!clicks.count(at)) {
            auto next = clicks.upper_bound(at);
            const long before = next == clicks.begin() ? -1 : *std::prev(next);
            message = QString("%1 at frame %2 of the play, %3 frames after a click").arg(v).arg(at).arg(at - before);
            return false;
        }
        bothHeard = bothHeard || v == 0.375f;
    }
    return true;
}

// The engine on a hand-driven output with the steady and the late voice
// open, every read of its files asking the gate first.
struct TwoVoices {
    TwoVoices(const std::shared_ptr<Gate> &gate, double groupHoldSeconds, const QTemporaryDir &dir)
        : engine(optionsFor(gate, groupHoldSeconds)), out(engine)
    {
        engine.open(steady, dir.filePath("steady.wav").toStdString());
        engine.open(late, dir.filePath("late.wav").toStdString());
    }
    static audio::EngineOptions optionsFor(const std::shared_ptr<Gate> &gate, double groupHoldSeconds)
    {
        audio::EngineOptions options;
        options.beforeRead = [gate](const std::string &path) { gate->read(path); };
        options.groupHoldSeconds = groupHoldSeconds;
        return options;
    }
    // Renders until both voices are heard from `from` on, or a sound is off
    // the steady voice's clock; then a while longer. False if neither came.
    bool settle(size_t from, bool &both, QString &message)
    {
        const bool came =
            out.until([&] { return !onOneClock(out.mix, engine.startedAt(steady), from, both, message) || both; });
        out.blocks(40);
        return came;
    }

    audio::Engine engine;
    Output out;
    const audio::VoiceId steady = engine.createVoice();
    const audio::VoiceId late = engine.createVoice();
};
} // namespace

class SharedClockTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        writeClicks(dir_.filePath("steady.wav"), 0.5f);
        writeClicks(dir_.filePath("late.wav"), 0.25f);
    }

    void aVoiceThatRanDryComesBackOnTheSharedClock()
    {
        auto gate = std::make_shared<Gate>();
        TwoVoices rig(gate, 600, dir_); // both start together, whatever the machine
        auto &[engine, out, steady, late] = rig;
        out.block();
        engine.startAtFrame({steady, late}, -1);
        QVERIFY(out.until([&] { return engine.startedAt(steady) >= 0; }));
        QCOMPARE(engine.startedAt(late), engine.startedAt(steady));
        const int64_t start = engine.startedAt(steady);

        // Its storage stalls while it plays: it runs dry for a while.
        gate->shut();
        QVERIFY(out.until([&] { return engine.status(late).underruns > 0; }));
        out.blocks(40);
        gate->open();
        // Once it sounds again, it is where the other voice is.
        bool both = false;
        QString message;
        QVERIFY(rig.settle(out.frames(), both, message));
        QVERIFY2(onOneClock(out.mix, start, 0, both, message), qPrintable(message));
        QVERIFY(both);
    }

    void aVoiceNotReadyForItsStartJoinsAtItsPlace()
    {
        auto gate = std::make_shared<Gate>();
        gate->shut(); // it cannot even be opened yet
        TwoVoices rig(gate, 0.05, dir_);
        auto &[engine, out, steady, late] = rig;
        engine.startAtFrame({steady, late}, -1);
        // The group's hold runs out: the voice that is ready goes alone.
        QVERIFY(out.until([&] { return engine.startedAt(steady) >= 0; }));
        out.blocks(40);
        QCOMPARE(engine.startedAt(late), int64_t(-1));
        gate->open();
        bool both = false;
        QString message;
        QVERIFY(rig.settle(out.frames(), both, message));
        // Joined at its place on the group's clock, not at its file's top.
        QVERIFY2(onOneClock(out.mix, engine.startedAt(steady), 0, both, message), qPrintable(message));
        QVERIFY(both);
        QCOMPARE(engine.startedAt(late), engine.startedAt(steady));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(SharedClockTest)
#include "tst_sharedclock.moc"
