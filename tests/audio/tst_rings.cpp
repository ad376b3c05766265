// The two lock-free hand-overs between threads on their own: the frame ring
// from a decoder worker to the output, the queue of commands and retired
// records. Each is run alone for its edges, then by two threads at once,
// which must see every item once, in order, whatever the interleaving.
#include "audio/FrameRing.h"
#include "audio/SpscQueue.h"

#include <QtTest>

#include <thread>
#include <vector>

using audio::FrameRing;
using audio::SpscQueue;

namespace {

// Stereo frames whose samples say where they belong: frame n is (n, -n).
std::vector<float> framesFrom(uint64_t first, size_t count)
{
    std::vector<float> v(count * 2);
    for (size_t i = 0; i < count; ++i) {
        v[2 * i] = float(first + i);
        v[2 * i + 1] = -float(first + i);
    }
    return v;
}

} // namespace

class RingsTest : public QObject {
    Q_OBJECT

private slots:
    void frameRingKeepsFramesInOrderAcrossTheWrap()
    {
        FrameRing ring(100); // rounded up to 128
        QCOMPARE(ring.capacity(), size_t(128));
        QCOMPARE(ring.readable(), size_t(0));
        std::vector<float> out(256 * 2);
        QCOMPARE(ring.read(out.data(), 10), size_t(0)); // nothing yet, no storage either

        // Fill to the brim: what does not fit is refused, not overwritten.
        const auto first = framesFrom(0, 200);
        QCOMPARE(ring.write(first.data(), 200), size_t(128));
        QCOMPARE(ring.writable(), size_t(0));
        QCOMPARE(ring.read(out.data(), 100), size_t(100));
        QCOMPARE(ring.read(out.data(), 100), size_t(28));
        QCOMPARE(out[0], 100.0f);
        QCOMPARE(out[55], -127.0f);

        // A write across the end of the storage, then one in place up to it.
        const auto more = framesFrom(128, 60);
        QCOMPARE(ring.write(more.data(), 60), size_t(60)); // positions 0 to 59
        QCOMPARE(ring.read(out.data(), 30), size_t(30));
        const auto across = framesFrom(188, 100);
        QCOMPARE(ring.write(across.data(), 100), size_t(98)); // 60 to 127, then 0 to 29
        QCOMPARE(ring.read(out.data(), 100), size_t(100));
        for (size_t i = 0; i < 100; ++i)
            QCOMPARE(out[2 * i], float(158 + i));
        float *at = nullptr;
        const size_t room = ring.writeRegion(at);
        QCOMPARE(room, size_t(128 - 30)); // all the free room, up to the end of the storage
        for (size_t i = 0; i < room; ++i) {
            at[2 * i] = float(286 + i);
            at[2 * i + 1] = -float(286 + i);
        }
        ring.commit(room);
        const size_t n = ring.read(out.data(), 256);
        QCOMPARE(n, size_t(28 + room));
        for (size_t i = 0; i < n; ++i) {
            QCOMPARE(out[2 * i], float(258 + i));
            QCOMPARE(out[2 * i + 1], -float(258 + i));
        }
    }

    void frameRingMixesWithGainAndConsumes()
    {
        FrameRing ring(64);
        const auto in = framesFrom(1, 40);
        ring.write(in.data(), 40);
        std::vector<float> out(40 * 2, 1.0f);
        QCOMPARE(ring.mixInto(out.data(), 50, 0.5f), size_t(40));
        for (size_t i = 0; i < 40; ++i)
            QCOMPARE(out[2 * i], 1.0f + 0.5f * float(1 + i));
        QCOMPARE(ring.readable(), size_t(0));
        QCOMPARE(ring.mixInto(out.data(), 10, 0.5f), size_t(0));
    }

    void frameRingBetweenTwoThreads()
    {
        // A small ring and uneven pieces on both sides, so the two meet at
        // every position of the storage many times over.
        constexpr uint64_t kFrames = 2'000'000;
        FrameRing ring(256);
        std::thread producer([&] {
            uint64_t next = 0;
            size_t piece = 1;
            while (next < kFrames) {
                const size_t want = size_t(std::min<uint64_t>(piece, kFrames - next));
                const auto frames = framesFrom(next, want);
                next += ring.write(frames.data(), want);
                piece = piece % 97 + 1;
                if (ring.writable() == 0)
                    std::this_thread::yield();
            }
        });
        uint64_t expected = 0;
        uint64_t wrong = 0;
        std::vector<float> out(300 * 2);
        size_t piece = 3;
        while (expected < kFrames) {
            const size_t n = ring.read(out.data(), piece);
            for (size_t i = 0; i < n; ++i, ++expected) {
                if (out[2 * i] != float(expected) || out[2 * i + 1] != -float(expected))
                    ++wrong;
            }
            piece = piece % 293 + 3;
            if (n == 0)
                std::this_thread::yield();
        }
        producer.join();
        QCOMPARE(wrong, uint64_t(0));
        QCOMPARE(ring.readable(), size_t(0));
    }

    void queueRefusesWhenFullAndGivesItemsInOrder()
    {
        SpscQueue<int> queue(8);
        QCOMPARE(queue.freeSpace(), size_t(8));
        int item = -1;
        QVERIFY(!queue.pop(item));
        for (int i = 0; i < 8; ++i)
            QVERIFY(queue.push(i));
        QVERIFY(!queue.push(8)); // full: refused, nothing overwritten
        QCOMPARE(queue.freeSpace(), size_t(0));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(queue.pop(item));
            QCOMPARE(item, i);
        }
        for (int i = 8; i < 13; ++i)
            QVERIFY(queue.push(i));
        for (int i = 5; i < 13; ++i) {
            QVERIFY(queue.pop(item));
            QCOMPARE(item, i);
        }
        QVERIFY(!queue.pop(item));
    }

    void queueBetweenTwoThreads()
    {
        struct Record {
            uint64_t serial;
            uint64_t check;
        };
        constexpr uint64_t kItems = 1'000'000;
        SpscQueue<Record> queue(16);
        std::thread producer([&] {
            for (uint64_t i = 0; i < kItems;) {
                if (queue.push({i, ~i}))
                    ++i;
                else
                    std::this_thread::yield();
            }
        });
        uint64_t expected = 0;
        uint64_t wrong = 0;
        Record r{};
        while (expected < kItems) {
            if (!queue.pop(r)) {
                std::this_thread::yield();
                continue;
            }
            if (r.serial != expected || r.check != ~expected)
                ++wrong;
            ++expected;
        }
        producer.join();
        QCOMPARE(wrong, uint64_t(0));
        QVERIFY(!queue.pop(r));
    }
};

QTEST_GUILESS_MAIN(RingsTest)
#include "tst_rings.moc"
