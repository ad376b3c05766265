// The player array's rules, held against every implementation: the fake that
// the command tests drive and the engine's array that the program uses. A
// rule that one of them breaks fails here, so the command tests cannot pass
// against a fake that the program would contradict.
#include "audio/Engine.h"
#include "audio/Output.h"
#include "platform/Failure.h"
#include "players/EnginePlayerArray.h"
#include "players/PlayerArray.h"
#include "support/Failures.h"
#include "support/Fakes.h"

#include <QtTest>

#include <functional>
#include <memory>

using testenv::failureOf;

namespace {

// Builds the exact text both implementations must give for an unloaded slot; missing(7), for
// example, yields "Control array element '7' doesn't exist", and the tests compare it for
// equality, so the wording must match to the character.
QString missing(int slot) { return QStringLiteral("Control array element '%1' doesn't exist").arg(slot); }

// These texts are compared exactly against what failureOf reports for both the fake and the engine
// array, so a message changed in one implementation must change here and in the other.
const QString kOverflow = QStringLiteral("Overflow");
const QString kAlreadyLoaded = QStringLiteral("Object already loaded");
const QString kSlotZeroStays =
    QStringLiteral("Can't unload control array element '0': it is part of the window's design");

// Every operation that addresses a slot, by name.
using Operation = std::function<void(players::PlayerArray &, int)>;
// Built once on first call and returned by reference, so every test walks the same list; the file
// name given to open points nowhere, since only the slot check matters here.
const QList<QPair<QString, Operation>> &slotOperations()
{
    static const QList<QPair<QString, Operation>> operations{
        {"load", [](players::PlayerArray &p, int s) { p.load(s); }},
        {"unload", [](players::PlayerArray &p, int s) { p.unload(s); }},
        {"setUrl", [](players::PlayerArray &p, int s) { p.open(s, QStringLiteral("/nowhere/a.mp3")); }},
        {"url", [](players::PlayerArray &p, int s) { p.url(s); }},
        {"play", [](players::PlayerArray &p, int s) { p.play(s, 0.0); }},
        {"stop", [](players::PlayerArray &p, int s) { p.stop(s); }},
        {"setLoop", [](players::PlayerArray &p, int s) { p.setLoop(s, true); }},
    };
    return operations;
}

} // namespace

class PlayerArrayContractTest : public QObject {
    Q_OBJECT

private slots:
    // Each row makes every test below run once per implementation; make() reads the current row
    // through QFETCH_GLOBAL.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("implementation");
        QTest::newRow("fake") << QStringLiteral("fake");
        QTest::newRow("engine") << QStringLiteral("engine");
    }

    // A slot that was unloaded can be loaded again, and kMaxSlot is the highest slot that still
    // loads without failing.
    void slotZeroExistsAndOthersFromLoadToUnload()
    {
        auto players = make();
        QVERIFY(players->exists(0));
        QVERIFY(!players->exists(1));
        players->load(1);
        QVERIFY(players->exists(1));
        players->unload(1);
        QVERIFY(!players->exists(1));
        // Loaded again after its unload.
        QCOMPARE(failureOf([&] { players->load(1); }), QString());
        QCOMPARE(failureOf([&] { players->load(players::kMaxSlot); }), QString());
        QVERIFY(players->exists(players::kMaxSlot));
        QCOMPARE(failureOf([&] { players->unload(players::kMaxSlot); }), QString());
    }

    void aSlotOutsideTheRangeOverflows()
    {
        auto players = make();
        // Each value is tried with every slot operation, load included, and each must fail with
        // the same overflow text.
        for (const int slot : {-1, players::kMaxSlot + 1, -32769, 65535}) {
            for (const auto &[name, operation] : slotOperations())
                QVERIFY2(failureOf([&] { operation(*players, slot); }) == kOverflow,
                         qPrintable(QStringLiteral("%1(%2)").arg(name).arg(slot)));
            // The range check comes first, so a refused load must leave nothing behind that
            // exists.
            QVERIFY(!players->exists(slot));
        }
    }

    void loadingALoadedSlotFails()
    {
        auto players = make();
        // Slot 0 exists from the start, so loading it fails just like a second load of slot 5.
        QCOMPARE(failureOf([&] { players->load(0); }), kAlreadyLoaded);
        players->load(5);
        QCOMPARE(failureOf([&] { players->load(5); }), kAlreadyLoaded);
    }

    void everyOtherCallOnAMissingSlotFails()
    {
        auto players = make();
        players->load(6);
        for (const auto &[name, operation] : slotOperations()) {
            // Load is skipped because on a missing slot it succeeds instead of failing.
            if (name == QLatin1String("load"))
                continue;
            // Slot 6 being loaded does not make its neighbour 7 exist.
            QVERIFY2(failureOf([&] { operation(*players, 7); }) == missing(7), qPrintable(name));
        }
        // Once unloaded, slot 6 fails exactly as a slot that was never loaded.
        players->unload(6);
        QCOMPARE(failureOf([&] { players->url(6); }), missing(6));
    }

    void slotZeroStaysWithTheWindow()
    {
        auto players = make();
        QCOMPARE(failureOf([&] { players->unload(0); }), kSlotZeroStays);
        QVERIFY(players->exists(0));
    }

    void aNewInstanceHasNoFile()
    {
        auto players = make();
        QCOMPARE(players->url(0), QString());
        players->load(3);
        QCOMPARE(players->url(3), QString());
        players->open(3, QStringLiteral("/nowhere/b.mp3"));
        // The unload and reload must drop the path that open set on slot 3.
        players->unload(3);
        players->load(3);
        QCOMPARE(players->url(3), QString()); // nothing of the earlier instance
    }

    void theFileStaysThroughStopAndPlay()
    {
        auto players = make();
        players->load(1);
        players->open(1, QStringLiteral("/nowhere/c.mp3"));
        players->stop(1);
        players->setLoop(1, true);
        players->play(1, 0.0);
        players->stop(1);
        QCOMPARE(players->url(1), QStringLiteral("/nowhere/c.mp3"));
        // Opening an empty path clears the file rather than failing.
        players->open(1, QString());
        QCOMPARE(players->url(1), QString());
    }

    void shutdownReleasesAllButSlotZero()
    {
        auto players = make();
        players->open(0, QStringLiteral("/nowhere/d.mp3"));
        for (int slot = 1; slot <= 3; ++slot) {
            players->load(slot);
            players->open(slot, QStringLiteral("/nowhere/d.mp3"));
        }
        // Afterwards slot 1 loads again without the already-loaded failure, which shows the others
        // were unloaded, not just cleared.
        players->shutdown();
        QVERIFY(players->exists(0));
        QCOMPARE(players->url(0), QString()); // back to its design settings
        for (int slot = 1; slot <= 3; ++slot)
            QVERIFY(!players->exists(slot));
        QCOMPARE(failureOf([&] { players->load(1); }), QString());
    }

    void statusNeverFailsAndIsEmptyWithoutAFile()
    {
        auto players = make();
        // Asked for every entry several times a second: no slot makes it throw.
        for (const int slot : {-1, 0, 7, players::kMaxSlot + 1})
            QVERIFY(players->status(slot) == players::PlayerStatus{});
        // A file that does not exist still gives a Stopped state, not the empty status.
        players->open(0, QStringLiteral("/nowhere/e.mp3"));
        players->stop(0);
        QCOMPARE(players->status(0).state, players::PlayState::Stopped);
        players->load(2);
        players->open(2, QStringLiteral("/nowhere/e.mp3"));
        // The unloaded slot reports the default status again, not what it held before.
        players->unload(2);
        QVERIFY(players->status(2) == players::PlayerStatus{});
    }

private:
    // Returns a fresh array on every call, so no test sees another's slots; the engine variant
    // gets no output and renders offline.
    std::unique_ptr<players::PlayerArray> make()
    {
        QFETCH_GLOBAL(QString, implementation);
        if (implementation == QLatin1String("fake"))
            return std::make_unique<fakes::PlayerArray>();
        return std::make_unique<players::EnginePlayerArray>(std::make_unique<audio::Engine>(), nullptr);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(PlayerArrayContractTest)
#include "tst_playerarray.moc"
