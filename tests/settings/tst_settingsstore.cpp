#include <QDir>
#include "platform/Failure.h"
#include "settings/Conversions.h"
#include "settings/SettingsStore.h"
#include "support/TestEnvironment.h"

#include <QLocale>
#include <QSettings>
#include <QTest>

using namespace settings;

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void freshAccountGivesDefaultsAndCreatesNothing()
    {
        testenv::IsolatedSettings isolated;
        QCOMPARE(read(key::Check1, "0"), QString("0"));
        QCOMPARE(read(key::Text1, "0"), QString("0"));
        QCOMPARE(GetSetting("Tavenrook", "Chorusdeck", "ShowAgain", "0"), QString("0"));
        QCOMPARE(GetSetting("Nobody", "Nothing", "Never", "fallback"), QString("fallback"));
        QVERIFY2(QDir(isolated.folder()).entryList(QDir::Files).isEmpty(), "reading must not create anything");
    }

    void valuesSurviveARestartOfTheStore()
    {
        testenv::IsolatedSettings isolated;
        write(key::Check1, "1");
        write(key::Text1, " 2.5");
        SaveSetting("Tavenrook", "Chorusdeck", "ShowAgain", "1");
        // A second writer replaces the earlier value.
        write(key::Check1, "0");
        write(key::Check1, "1");

        // Nothing cached: a new store object reads what is on disk.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, isolated.folder());
        QCOMPARE(read(key::Check1, "0"), QString("1"));
        QCOMPARE(read(key::Text1, "0"), QString(" 2.5"));
        QCOMPARE(read(key::ShowAgain, "0"), QString("1"));

        // The values lie under the application and section the program uses.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Tavenrook");
        QCOMPARE(raw.value("Chorusdeck/Text1").toString(), QString(" 2.5"));
        // Another application's section is separate.
        QCOMPARE(GetSetting("Other", "Chorusdeck", "Check1", "none"), QString("none"));
    }

    void wholeNumbersRoundHalvesToEven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("2.5") << "2.5" << 2;
        QTest::newRow("3.5") << "3.5" << 4;
        QTest::newRow("-2.5") << "-2.5" << -2;
        QTest::newRow("2.51") << "2.51" << 3;
        QTest::newRow("blanks") << "  5 " << 5;
        QTest::newRow("sign") << "-3" << -3;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("top") << "32767" << 32767;
        QTest::newRow("bottom") << "-32768" << -32768;
        QTest::newRow("rounds into range") << "32767.4" << 32767;
    }
    void wholeNumbersRoundHalvesToEven()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(int(toInt16(text)), expected);
    }

    void wholeNumbersFailWithTheRightDescription_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        QTest::newRow("40000") << "40000" << "Overflow";
        QTest::newRow("-32769") << "-32769" << "Overflow";
        QTest::newRow("rounds out of range") << "32767.5" << "Overflow";
        QTest::newRow("empty") << "" << "Type mismatch";
        QTest::newRow("letters") << "abc" << "Type mismatch";
        QTest::newRow("blank") << "   " << "Type mismatch";
        QTest::newRow("inf") << "inf" << "Type mismatch";
        QTest::newRow("nan") << "nan" << "Type mismatch";
        QTest::newRow("two numbers") << "1 2" << "Type mismatch";
    }
    void wholeNumbersFailWithTheRightDescription()
    {
        QFETCH(QString, text);
        QFETCH(QString, description);
        try {
            toInt16(text);
            QFAIL("no failure");
        } catch (const platform::Failure &e) {
            QCOMPARE(e.description(), description);
        }
    }

    void numbersFollowTheUsersDecimalSeparator()
    {
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(parseNumber("2,5", german).value_or(-1), 2.5);
        QCOMPARE(parseNumber(" -2,5 ", german).value_or(-1), -2.5);
        // The point is understood everywhere, and never as a thousands separator.
        QCOMPARE(parseNumber("2.5", german).value_or(-1), 2.5);
        QCOMPARE(parseNumber("1.000", german).value_or(-1), 1.0);
        QVERIFY(!parseNumber("", german));
        QVERIFY(!parseNumber("zwei", german));
        QVERIFY(!parseNumber("2,5", QLocale::c()));
        QCOMPARE(toDouble(" 1 "), 1.0);
        QVERIFY_THROWS_EXCEPTION(platform::Failure, toDouble("yes"));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settingsstore.moc"
