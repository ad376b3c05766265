/*
 * Exercises the settings store that sits beneath the typed preferences, together with the
 * text-to-number conversions it relies on. read and write take the program's keys, while
 * readSetting and saveSetting name the application and section outright. Each store test runs in
 * an IsolatedSettings folder and checks four things: reads create no file, values survive a fresh
 * store object, a failed save throws platform::Failure and leaves the file on disk byte for byte,
 * and on Unix a save goes through a symlink, keeps the file's mode and never reads a file that is
 * not ordinary. The conversions round halves to even, must fit 16 bits, and accept the locale's
 * decimal separator as well as the point.
 */
#include <QDir>
#include "platform/Failure.h"
#include "settings/Conversions.h"
#include "settings/SettingsStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTest>

#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace settings;

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void freshAccountGivesDefaultsAndCreatesNothing()
    {
        testenv::IsolatedSettings isolated;
        QCOMPARE(read(key::Check1, "0"), QString("0"));
        QCOMPARE(read(key::Text1, "0"), QString("0"));
        QCOMPARE(readSetting("Tavenrook", "Chorusdeck", "ShowAgain", "0"), QString("0"));
        // An unknown application and section give back the caller's default.
        QCOMPARE(readSetting("Nobody", "Nothing", "Never", "fallback"), QString("fallback"));
        QVERIFY2(QDir(isolated.folder()).entryList(QDir::Files).isEmpty(), "reading must not create anything");
    }

    void valuesSurviveARestartOfTheStore()
    {
        testenv::IsolatedSettings isolated;
        // Text1 is written with a leading blank, so the reads below also prove that blanks are
        // kept on disk.
        write(key::Check1, "1");
        write(key::Text1, " 2.5");
        saveSetting("Tavenrook", "Chorusdeck", "ShowAgain", "1");
        // A second writer replaces the earlier value.
        write(key::Check1, "0");
        write(key::Check1, "1");

        // Nothing cached: a new store object reads what is on disk.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, isolated.folder());
        // Check1 must read as the later of its last two writes, and Text1 with its blank intact.
        QCOMPARE(read(key::Check1, "0"), QString("1"));
        QCOMPARE(read(key::Text1, "0"), QString(" 2.5"));
        QCOMPARE(read(key::ShowAgain, "0"), QString("1"));

        // The values lie under the application and section the program uses.
#ifdef Q_OS_WIN
        QSettings raw("HKEY_CURRENT_USER\\Software\\Tavenrook\\Chorusdeck", QSettings::NativeFormat);
        QCOMPARE(raw.value("Text1").toString(), QString(" 2.5"));
        QCOMPARE(raw.value("Check1").toString(), QString("1"));
        QCOMPARE(raw.value("ShowAgain").toString(), QString("1"));
#else
        // Outside Windows the native store is a file named after the organization, with the
        // application as a group, so the key carries the section as a prefix.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, "Tavenrook");
        QCOMPARE(raw.value("Chorusdeck/Text1").toString(), QString(" 2.5"));
#endif
        // Another application's section is separate.
        QCOMPARE(readSetting("Other", "Chorusdeck", "Check1", "none"), QString("none"));
    }

    void aWriteThatCannotBeSavedFailsAndTheStoredFileStaysAsItWas()
    {
#ifdef Q_OS_UNIX
        testenv::IsolatedSettings isolated;
        write(key::Check1, "1");
        // 6000 characters make the file larger than the 4096-byte limit set below, so rewriting
        // the whole file must fail.
        write(key::Text1, QString(6000, QLatin1Char('7'))); // a stored file of more than 6 KB
        QFile file(isolated.folder() + "/Tavenrook.conf");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(before.size() > 6000);

        // No room for a file of that size (as on a full disk; root ignores
        // permissions, a size limit holds for everyone).
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 4096;
        // SIGXFSZ is ignored so that writing past the limit gives a write error instead of ending
        // the test process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString failure;
        try {
            write(key::Check1, "0");
        } catch (const platform::Failure &f) {
            failure = f.description();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(failure.contains("\"Check1\" could not be saved"), qPrintable(failure));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The failed save must neither truncate the file nor rewrite part of it.
        QCOMPARE(file.readAll(), before);
#else
        QSKIP("POSIX file size limits");
#endif
    }

    void quickSuccessiveWritesAreEachReadBack()
    {
        testenv::IsolatedSettings isolated;
        write(key::ShowAgain, "1");
        // Alternates 0 and 1 fifty times; each read must see the write just made, and ShowAgain,
        // written once before the loop, must stay.
        for (int i = 0; i < 50; ++i) {
            const QString value = QString::number(i % 2);
            write(key::Check1, value);
            QCOMPARE(read(key::Check1, "x"), value);
            QCOMPARE(read(key::ShowAgain, "x"), QString("1")); // the other values stay
        }
    }

    void aWriteWhereTheFileIsAFolderFails()
    {
        testenv::IsolatedSettings isolated;
        // A folder in the file's place makes the save throw, and the key keeps reading as its
        // default.
        QVERIFY(QDir(isolated.folder()).mkpath("Tavenrook.conf"));
        QVERIFY_THROWS_EXCEPTION(platform::Failure, write(key::Text1, "3"));
        QCOMPARE(read(key::Text1, "0"), QString("0"));
    }

#ifdef Q_OS_UNIX
    // The user keeps the store in a folder of dotfiles, linked into place,
    // private to them: a save writes through the link and keeps the mode.
    void aSaveKeepsTheLinkAndTheFilesMode()
    {
        testenv::IsolatedSettings isolated;
        const QString real = isolated.folder() + "/dotfiles/Tavenrook.conf";
        testenv::writeFile(real, "[Chorusdeck]\nShowAgain=1\n");
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0600), 0);
        const QString link = isolated.folder() + "/Tavenrook.conf";
        // The link target is relative, so it resolves from the link's own folder into dotfiles.
        QVERIFY(QFile::link("dotfiles/Tavenrook.conf", link));

        write(key::Check1, "1");
        write(key::Text1, "2");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &st), 0);
        // The mask keeps all the permission bits, so a save that recreated the file with the
        // default mode would show here.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QSettings back(real, QSettings::IniFormat);
        QCOMPARE(back.value("Chorusdeck/Check1").toString(), QString("1"));
        QCOMPARE(back.value("Chorusdeck/ShowAgain").toString(), QString("1"));
        QCOMPARE(read(key::Text1, "0"), QString("2"));
        // Nothing of the save is left beside either name.
        QCOMPARE(QDir(isolated.folder() + "/dotfiles").entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A pipe, device or oversized file in the store's place is never read
    // (a read would block or take ages): every value reads as its default,
    // and a save fails and leaves it as it is.
    void aStoreThatIsNoOrdinaryFileGivesDefaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("device") << "device";
        QTest::newRow("2 MB file") << "large";
    }
    void aStoreThatIsNoOrdinaryFileGivesDefaults()
    {
        QFETCH(QString, kind);
        testenv::IsolatedSettings isolated;
        const QString file = isolated.folder() + "/Tavenrook.conf";
        // 2 << 20 is 2 MiB of '7', which is the oversized case; the same bytes are compared after
        // the failed save.
        const QByteArray large = "[Chorusdeck]\nCheck1=1\nText1=" + QByteArray(2 << 20, '7') + "\n";
        // The pipe is made with mkfifo and the device is a symlink to /dev/zero; opening either
        // for a read would block or never end.
        if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == "device")
            QVERIFY(QFile::link("/dev/zero", file));
        else
            testenv::writeFile(file, large);
        QCOMPARE(read(key::Check1, "0"), QString("0"));
        QCOMPARE(read(key::Text1, "0"), QString("0"));
        QVERIFY_THROWS_EXCEPTION(platform::Failure, write(key::Check1, "1"));
        // Only the large file can be read back to prove that the failed save left it as it was.
        if (kind == "large") {
            QFile back(file);
            QVERIFY(back.open(QIODevice::ReadOnly));
            QCOMPARE(back.readAll(), large);
        }
    }
#endif

    void wholeNumbersRoundHalvesToEven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("2.5") << "2.5" << 2;
        QTest::newRow("3.5") << "3.5" << 4;
        // -2.5 lies halfway and rounds to the even -2, while 2.51 is past the half and rounds up
        // to 3.
        QTest::newRow("-2.5") << "-2.5" << -2;
        QTest::newRow("2.51") << "2.51" << 3;
        QTest::newRow("blanks") << "  5 " << 5;
        QTest::newRow("sign") << "-3" << -3;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("top") << "32767" << 32767;
        QTest::newRow("bottom") << "-32768" << -32768;
        // 32767.4 rounds down into range, while 32767.5 rounds to the even 32768 and overflows, as
        // a row below shows.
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
        // Text that is no finite single number is a type mismatch; a number that rounds outside
        // -32768 to 32767 is an overflow.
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
        // Under the German locale "1.000" is one, not a thousand, because the point is always read
        // as a decimal separator.
        QCOMPARE(parseNumber("1.000", german).value_or(-1), 1.0);
        QVERIFY(!parseNumber("", german));
        QVERIFY(!parseNumber("zwei", german));
        // The C locale does not accept the comma, so the comma is only understood where the user's
        // locale uses it.
        QVERIFY(!parseNumber("2,5", QLocale::c()));
        QCOMPARE(toDouble(" 1 "), 1.0);
        QVERIFY_THROWS_EXCEPTION(platform::Failure, toDouble("yes"));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settingsstore.moc"
