// How the decoder workers choose and wait for their work: the ring that runs
// dry soonest first, a ring that ran dry kept further ahead for a while,
// sleeping workers woken by whoever hands work over, and a large start that
// leaves the control thread with nothing but commands.
#include "TestMedia.h"

#include "audio/DecoderPool.h"
#include "audio/DecoderPoolShared.h"
#include "audio/Engine.h"
#include "audio/Mixer.h"
#include "audio/ThreadRole.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>

using namespace testmedia;

namespace {
constexpr int kRate = 44100;

// What each thread allocated with operator new, to tell whose work a
// voice's buffers were.
thread_local size_t tBytesAllocated = 0;
} // namespace

void *operator new(size_t size)
{
    tBytesAllocated += size;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

// Stands in for storage: notes which file each read was for and on which
// thread, and holds reads of one file until it is let go.
class Storage {
public:
    void read(const std::string &path)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        readers_.insert(std::this_thread::get_id());
        if (seen_.insert(path).second)
            firstReads_.push_back(path);
        if (path == held_) {
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return held_.empty(); });
        }
    }
    void hold(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = path;
    }
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return holding_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    std::vector<std::string> firstReads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstReads_;
    }
    bool readOn(std::thread::id thread)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return readers_.count(thread) != 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    bool holding_ = false;
    std::set<std::string> seen_;
    std::vector<std::string> firstReads_;
    std::set<std::thread::id> readers_;
};

audio::PoolSettings oneWorker(Storage &storage)
{
    audio::PoolSettings s;
    s.workers = 1;
    s.spareWorkers = 0;
    s.ringFrames = 8192;
    s.readyFrames = 2048;
    s.io.beforeRead = [&storage](const std::string &path) { storage.read(path); };
    return s;
}

std::shared_ptr<audio::Stream> stream(const QString &path, bool loop = false)
{
    return std::make_shared<audio::Stream>(path.toStdString(), 8192, loop, 0.5f);
}
} // namespace

class SchedulingTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(dir_.isValid()); }

    // The choice alone, on the pool's shared state without its threads: a
    // damaged file can keep a worker busy opening it for seconds, and the
    // voices that play must not wait behind the files still to be opened.
    void whileAnOpenIsHeldUpPlayingVoicesGoFirst()
    {
        audio::PoolSettings settings;
        audio::DecoderPool::Shared sh(settings);
        sh.wanted = 2;
        audio::Stream open1("/a", 8192, false, 0.5f), open2("/b", 8192, false, 0.5f), open3("/c", 8192, false, 0.5f);
        audio::Stream playing("/p", 8192, false, 0.5f);
        playing.primed = true;

        // Nobody held up: by deadline, and at most two opens at a time.
        sh.push(&open1, 10);
        sh.push(&open2, 20);
        sh.push(&open3, 30);
        sh.push(&playing, 5000);
        QCOMPARE(sh.popUrgent(), &open1);
        QCOMPARE(sh.popUrgent(), &open2);
        QCOMPARE(sh.popUrgent(), &playing); // the third open waits for a free hand
        QCOMPARE(sh.popUrgent(), nullptr);
        QCOMPARE(sh.openingNow, size_t(2));

        // Both opens held up past the mark: the refill comes before the next
        // open, and the held-up opens leave room for it after that.
        for (int i = 0; i < 2; ++i)
            sh.workers.emplace_back().openingSince.store(audio::steadyNs() - 2 * audio::kOpenStallNs);
        sh.push(&playing, 5000);
        QCOMPARE(sh.popUrgent(), &playing);
        QCOMPARE(sh.popUrgent(), &open3);
        QCOMPARE(sh.openingNow, size_t(3));
    }

    // With many rings waiting, each is topped up only once half drained, so
    // that every fill is large; a file to open (a start may wait for it) and
    // a ring about to run dry still go at once.
    void aLongLineIsServedAsItsRingsComeDue()
    {
        audio::Mixer clock(kRate, 1024, 2.0); // at frame 0
        audio::PoolSettings settings;
        settings.clock = &clock;
        audio::DecoderPool::Shared sh(settings);
        std::vector<std::unique_ptr<audio::Stream>> streams;
        const auto waiting = [&](int64_t deadline, bool primed) {
            streams.push_back(std::make_unique<audio::Stream>("/r", 8192, false, 0.5f));
            streams.back()->primed = primed;
            sh.push(streams.back().get(), deadline);
            return streams.back().get();
        };
        for (int i = 0; i < 10; ++i)
            waiting(6000 + i, true);
        for (int i = 0; i < 10; ++i) // a short line: all in one go
            QVERIFY(sh.popUrgent() != nullptr);
        QCOMPARE(sh.popUrgent(), nullptr);
        QCOMPARE(sh.nextDue, INT64_MAX);

        for (int i = 0; i < 100; ++i)
            waiting(6000 + i, true);
        QCOMPARE(sh.popUrgent(), nullptr);
        QCOMPARE(sh.nextDue, int64_t(6000 - 4096)); // the workers sleep until then
        audio::Stream *opening = waiting(9000, false);
        QCOMPARE(sh.popUrgent(), opening);
        audio::Stream *nearlyDry = waiting(3000, true);
        QCOMPARE(sh.popUrgent(), nearlyDry);
        QCOMPARE(sh.popUrgent(), nullptr);
    }

    void theRingThatRunsDrySoonestIsServedFirst()
    {
        for (const char *name : {"held", "late", "soon", "middle", "new"})
            writeWav(dir_.filePath(QString(name) + ".wav"), kRate, 2, sine(kRate, 2, 440, 0.3, 20000));
        Storage storage;
        audio::DecoderPool pool(oneWorker(storage));
        // The only worker is kept in a read while the others ask.
        auto held = stream(dir_.filePath("held.wav"));
        storage.hold(held->path);
        pool.add(held);
        QVERIFY(storage.waitUntilHolding());
        auto late = stream(dir_.filePath("late.wav"));
        auto soon = stream(dir_.filePath("soon.wav"));
        auto middle = stream(dir_.filePath("middle.wav"));
        auto fresh = stream(dir_.filePath("new.wav"));
        // As the output asks: by the frame on which each ring runs dry.
        QVERIFY(pool.refills().note(*late, 6000));
        QVERIFY(pool.refills().note(*middle, 3000));
        QVERIFY(pool.refills().note(*soon, 100));
        QVERIFY(!pool.refills().note(*soon, 50)); // asked once, served once
        pool.refills().wakeForNotes();
        pool.add(fresh); // a start may wait for it: just behind a ring about to run dry
        storage.release();
        for (const auto &s : {late, soon, middle, fresh})
            QTRY_VERIFY_WITH_TIMEOUT(s->ring.readable() > 0, 20000);
        const std::vector<std::string> order = storage.firstReads();
        const std::vector<std::string> expected = {held->path, soon->path, fresh->path, middle->path, late->path};
        QCOMPARE(order, expected);
    }

    // Block by block, the output wakes sleeping workers only once a noted
    // ring would run dry soon, or when many rings wait; a ring far from dry
    // waits for a later block, so that a few voices are filled in one turn.
    void theOutputWakesSleepersForRingsAboutToRunDry()
    {
        audio::RefillQueue queue;
        std::atomic<int> wakes{0};
        std::atomic<bool> stop{false};
        std::thread sleeper([&] {
            while (!stop.load()) {
                queue.signal().beginSleep();
                queue.signal().wait(std::chrono::milliseconds(60000));
                queue.signal().endSleep();
                if (!stop.load())
                    ++wakes;
            }
        });
        QTRY_COMPARE(queue.signal().sleepers(), 1);
        std::vector<std::shared_ptr<audio::Stream>> streams;
        for (int i = 0; i < 40; ++i)
            streams.push_back(stream(QStringLiteral("ring%1.wav").arg(i)));
        const int64_t now = 50000, lead = 3072;

        QVERIFY(queue.note(*streams[0], now + 6000));
        queue.wakeForNotes(now, lead);
        QTest::qWait(50);
        QCOMPARE(wakes.load(), 0);
        // Blocks later that ring is about to run dry.
        queue.wakeForNotes(now + 6000 - lead, lead);
        QTRY_COMPARE(wakes.load(), 1);
        QTRY_COMPARE(queue.signal().sleepers(), 1);

        // Many far from dry at once are enough work to wake for.
        for (int i = 1; i < 40; ++i)
            QVERIFY(queue.note(*streams[size_t(i)], now + 7000));
        queue.wakeForNotes(now, lead);
        QTRY_COMPARE(wakes.load(), 2);

        stop.store(true);
        queue.signal().post();
        sleeper.join();
        audio::RefillNote taken;
        while (queue.take(taken))
            taken.stream->inCare.store(false);
    }

    // A ring that ran dry is refilled after every chunk it plays, but only
    // for a while: after a burst of load had every voice run dry, the workers
    // would otherwise take half again as many turns for good.
    void aRingThatRanDryIsKeptAheadOnlyForAWhile()
    {
        auto s = stream("kept.wav");
        audio::RefillQueue refills;
        audio::Mixer mixer(kRate, 1024, 2.0);
        mixer.setRefills(&refills);
        // The test stands in for the decoder: the ring is filled by hand.
        const auto fillUp = [&] {
            float *at = nullptr;
            while (size_t room = s->ring.writeRegion(at)) {
                std::fill(at, at + room * 2, 0.1f);
                s->ring.commit(room);
            }
            audio::RefillNote note;
            while (refills.take(note))
                note.stream->inCare.store(false);
        };
        std::vector<float> block(2048);
        double now = 1.0;
        std::atomic<std::thread::id> renderer{};
        const auto play = [&] {
            const audio::OutputTurn turn(renderer);
            mixer.render(block.data(), 1024, now);
            now += 1024.0 / kRate;
        };
        // Blocks played from a full ring until it is noted for a refill, and
        // how far ahead of that block's end the note's deadline lay.
        int64_t lead = -1;
        const auto blocksUntilNoted = [&] {
            fillUp();
            for (int n = 1; n <= 8; ++n) {
                play();
                audio::RefillNote note;
                if (refills.take(note)) {
                    note.stream->inCare.store(false);
                    lead = note.deadline - mixer.framesRendered();
                    return n;
                }
            }
            return -1;
        };
        mixer.post({audio::Command::Add, s.get(), nullptr});
        auto *group = new audio::StartGroup;
        group->target = 0;
        group->members = {s.get()};
        mixer.post({audio::Command::Start, nullptr, group});

        QCOMPARE(blocksUntilNoted(), 3); // below three quarters of 8192 frames
        QVERIFY(lead > 4096);            // a long line lets it drain to half first
        for (int i = 0; i < 6; ++i)
            play();
        QVERIFY(mixer.underruns() > 0);
        fillUp();
        play(); // drops what it could not play in time
        QCOMPARE(blocksUntilNoted(), 2); // kept further ahead
        QVERIFY(lead <= 4096);           // and due at once
        for (int i = 0; i < 80; ++i) {   // 1.86 s without running dry
            fillUp();
            play();
        }
        QCOMPARE(blocksUntilNoted(), 2);
        for (int i = 0; i < 10; ++i) {
            fillUp();
            play();
        }
        QCOMPARE(blocksUntilNoted(), 3); // back to normal
    }

    // When the workers fall behind every voice at once, refilling each after
    // every chunk would double their turns and keep them behind for good:
    // only a few voices are kept further ahead, the rest are refilled as
    // usual, in order of when they run dry.
    void whenManyRunDryTogetherFewAreKeptAhead()
    {
        constexpr int kVoices = 200; // at most max(8, 200 / 16) = 12 kept ahead
        std::vector<std::shared_ptr<audio::Stream>> streams;
        audio::RefillQueue refills;
        audio::Mixer mixer(kRate, 1024, 2.0);
        mixer.setRefills(&refills);
        auto *group = new audio::StartGroup;
        group->target = 0;
        for (int i = 0; i < kVoices; ++i) {
            streams.push_back(stream(QString("v%1.wav").arg(i)));
            float *at = nullptr;
            const size_t room = streams.back()->ring.writeRegion(at);
            QVERIFY(room >= 1024);
            std::fill(at, at + 1024 * 2, 0.1f);
            streams.back()->ring.commit(1024);
            mixer.post({audio::Command::Add, streams.back().get(), nullptr});
            group->members.push_back(streams.back().get());
        }
        mixer.post({audio::Command::Start, nullptr, group});
        std::vector<float> block(2048);
        std::atomic<std::thread::id> renderer{};
        double now = 1.0;
        for (int i = 0; i < 6; ++i) { // the one block each holds, then dry
            const audio::OutputTurn turn(renderer);
            mixer.render(block.data(), 1024, now);
            now += 1024.0 / kRate;
            audio::RefillNote note;
            while (refills.take(note))
                note.stream->inCare.store(false);
        }
        QVERIFY(mixer.underruns() >= uint64_t(kVoices));
        const auto kept = std::count_if(streams.begin(), streams.end(), [](const auto &s) { return s->keptAheadUntil != 0; });
        QVERIFY2(kept > 0 && kept <= 12, qPrintable(QString("%1 voices kept ahead").arg(kept)));
        for (const auto &s : streams) {
            if (s->keptAheadUntil == 0)
                QCOMPARE(s->refillBelow, s->ring.capacity() * 3 / 4);
        }
    }

    void sleepingWorkersWakeForEveryKindOfWork()
    {
        writeWav(dir_.filePath("long.wav"), kRate, 2, sine(kRate, 2, 440, 0.3, 30000));
        writeWav(dir_.filePath("short.wav"), kRate, 2, sine(kRate, 2, 440, 0.3, 700));
        Storage storage;
        audio::PoolSettings settings = oneWorker(storage);
        // Without a wake-up a worker would sleep through the test.
        settings.idleSeconds = 3600;
        audio::DecoderPool pool(settings);
        auto asleep = [&] { return pool.refills().signal().sleepers() == 1; };

        // A stream opened while every worker sleeps.
        QTRY_VERIFY_WITH_TIMEOUT(asleep(), 20000);
        auto s = stream(dir_.filePath("long.wav"));
        pool.add(s);
        // Filled to what a start needs, then topped up.
        QTRY_COMPARE_WITH_TIMEOUT(s->ring.readable(), s->ring.capacity(), 20000);

        // The output asking for a ring it played down.
        QTRY_VERIFY_WITH_TIMEOUT(asleep(), 20000);
        std::vector<float> played(6000 * 2);
        QCOMPARE(s->ring.read(played.data(), 6000), size_t(6000));
        QVERIFY(pool.refills().note(*s, 2192));
        pool.refills().wakeForNotes();
        QTRY_COMPARE_WITH_TIMEOUT(s->ring.readable(), s->ring.capacity(), 20000);

        // A play issued for a file that was decoded to its end before it:
        // only now does the worker learn that it loops.
        auto once = stream(dir_.filePath("short.wav"), true);
        pool.add(once);
        QTRY_COMPARE_WITH_TIMEOUT(once->status.load(), int(audio::Parked), 20000);
        QCOMPARE(once->ring.readable(), size_t(700));
        QTRY_VERIFY_WITH_TIMEOUT(asleep(), 20000);
        once->playIssued.store(true);
        pool.playsIssued({once.get()});
        QTRY_COMPARE_WITH_TIMEOUT(once->ring.readable(), once->ring.capacity(), 20000);
        QCOMPARE(once->status.load(), int(audio::Decoding));
    }

    void aThousandOpensLeaveTheControlThreadOnlyCommands()
    {
        writeWav(dir_.filePath("click.wav"), kRate, 2, [] {
            std::vector<float> s(3000 * 2, 0.0f);
            s[0] = s[1] = 0.0001f;
            return s;
        }(), false);
        Storage storage;
        audio::EngineOptions options;
        options.beforeRead = [&storage](const std::string &path) { storage.read(path); };
        audio::Engine engine(options);
        constexpr int kVoices = 1000;
        std::vector<audio::VoiceId> voices;
        voices.reserve(kVoices);
        const size_t before = tBytesAllocated;
        for (int i = 0; i < kVoices; ++i) {
            voices.push_back(engine.createVoice());
            engine.open(voices.back(), dir_.filePath("click.wav").toStdString());
        }
        engine.startAtFrame(voices, -1);
        const size_t allocated = tBytesAllocated - before;
        // A voice's decode-ahead alone is 64 KiB: the control thread made
        // none of it, and read no file.
        QVERIFY2(allocated < size_t(kVoices) * 4096, qPrintable(QString::number(allocated)));
        QVERIFY(!storage.readOn(std::this_thread::get_id()));

        std::vector<float> mix(8192 * 2);
        engine.renderOffline(mix.data(), 8192);
        const long onset = firstSound(mix);
        QVERIFY(onset >= 0);
        QCOMPARE(lastSound(mix), onset);
        for (audio::VoiceId v : voices)
            QCOMPARE(engine.startedAt(v), int64_t(onset));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(SchedulingTest)
#include "tst_scheduling.moc"
