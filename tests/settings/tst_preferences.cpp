// The typed preferences: what each reads as when nothing is stored, when the
// stored text is usable and when it is not, and the exact texts they store
// under the program's keys.
#include "platform/Failure.h"
#include "settings/Preferences.h"
#include "settings/SettingsStore.h"
#include "support/Failures.h"
#include "support/TestEnvironment.h"

#include <QtTest>

using namespace settings;

using testenv::failureOf;

namespace {

QString stored(const QString &key) { return readSetting("Tavenrook", "Chorusdeck", key, "<none>"); }

} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT

private slots:
    void aFreshAccountReadsTheDefaults()
    {
        testenv::IsolatedSettings isolated;
        QCOMPARE(prefs::loopOption().value(), 0);
        QCOMPARE(prefs::delay().text(), QString("0"));
        QCOMPARE(prefs::delay().value(), 0);
        QCOMPARE(prefs::hideStartScreen().value(), false);
        QCOMPARE(prefs::lastFolder().text(), QString());
        // Reads only fall back to defaults: the isolated folder must still hold no file after
        // every preference has been read.
        QVERIFY2(QDir(isolated.folder()).entryList(QDir::Files).isEmpty(), "reading must not create anything");
    }

    void writesTheTextsTheStoreHasAlwaysHeld()
    {
        testenv::IsolatedSettings isolated;
        prefs::loopOption().setValue(1);
        QCOMPARE(stored("Check1"), QString("1"));
        prefs::loopOption().setValue(0);
        QCOMPARE(stored("Check1"), QString("0"));
        // The delay's text is stored verbatim, with its leading blank and its comma, and is only
        // parsed when its value is read.
        prefs::delay().setText(" 2,5");
        QCOMPARE(stored("Text1"), QString(" 2,5")); // exactly as typed
        prefs::hideStartScreen().setValue(true);
        QCOMPARE(stored("ShowAgain"), QString("1"));
        prefs::hideStartScreen().setValue(false);
        QCOMPARE(stored("ShowAgain"), QString("0"));
        prefs::lastFolder().setText("/home/u/Music/Live Set");
        QCOMPARE(stored("LastFolder"), QString("/home/u/Music/Live Set"));
    }

    void loopOptionReadsUnusableTextsAsUnchecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // Unlike the delay, the loop option never fails: every unusable text reads as 0.
        QTest::newRow("checked") << "1" << 1;
        QTest::newRow("grayed") << "2" << 2;
        // Rounding halves to even comes before the range check, so "1.5" gives the grayed state 2
        // and "0.5" gives 0; "3" lies above the states 0 to 2 and "70000" beyond 16 bits, and both
        // read as 0.
        QTest::newRow("half to even") << "1.5" << 2;
        QTest::newRow("half down to even") << "0.5" << 0;
        QTest::newRow("above the states") << "3" << 0;
        QTest::newRow("negative") << "-1" << 0;
        QTest::newRow("not a number") << "yes" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("beyond 16 bits") << "70000" << 0;
    }

    void loopOptionReadsUnusableTextsAsUnchecked()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        testenv::IsolatedSettings isolated;
        write(key::Check1, text);
        QCOMPARE(prefs::loopOption().value(), value);
        QCOMPARE(stored("Check1"), text); // reading repairs nothing
    }

    void delayIsWholeSecondsAndFailsForTheCommandToReport_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("failure");
        QTest::newRow("whole") << "3" << 3 << "";
        QTest::newRow("leading blank") << " 3" << 3 << "";
        QTest::newRow("2.5 to even") << "2.5" << 2 << "";
        QTest::newRow("3.5 to even") << "3.5" << 4 << "";
        // These rows fail: value() throws a platform::Failure with this description, and failureOf
        // turns that into text, giving "" for the rows that succeed.
        QTest::newRow("not a number") << "soon" << 0 << "Type mismatch";
        QTest::newRow("beyond 16 bits") << "40000" << 0 << "Overflow";
    }

    void delayIsWholeSecondsAndFailsForTheCommandToReport()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QFETCH(QString, failure);
        testenv::IsolatedSettings isolated;
        prefs::delay().setText(text);
        QCOMPARE(prefs::delay().text(), text);
        // value starts at -1 and is compared only when no failure was thrown, since a throwing
        // read leaves it unassigned.
        int value = -1;
        QCOMPARE(failureOf([&] { value = prefs::delay().value(); }), failure);
        if (failure.isEmpty())
            QCOMPARE(value, seconds);
    }

    void startScreenIsHiddenByAnyNumberButZero_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        // "0.0" parses to zero and leaves the screen shown, "0.25" is a nonzero number and hides
        // it, and a text that is no number reads as not hidden.
        QTest::newRow("0.0") << "0.0" << false;
        QTest::newRow("2") << "2" << true;
        QTest::newRow("fraction") << "0.25" << true;
        QTest::newRow("not a number") << "maybe" << false;
    }

    void startScreenIsHiddenByAnyNumberButZero()
    {
        QFETCH(QString, text);
        QFETCH(bool, hidden);
        testenv::IsolatedSettings isolated;
        write(key::ShowAgain, text);
        QCOMPARE(prefs::hideStartScreen().value(), hidden);
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
