// Saved sets on disk: what one program run writes the next reads back whole,
// other players' lists open, and a list from outside that names anything
// but files on this computer is refused with the lines to look at.
#include "platform/DataFile.h"
#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "playlist/SetFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using playlist::SavedSet;
using playlist::SetEntry;

namespace {

// Also checks that every byte was written, not just that the file opened.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The failure's description, or "" when the list opened.
QString refusal(const QByteArray &bytes, const QString &folder)
{
    // The folder resolves relative entries and the name is the one shown in messages; a parsed set
    // is thrown away and only a Failure's description is kept.
    try {
        playlist::parseSet(bytes, folder, QStringLiteral("hostile.m3u8"));
    } catch (const platform::Failure &failure) {
        return failure.description();
    }
    return {};
}

} // namespace

class SetFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sets_; // the folder the lists lie in

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        sets_ = dir_.path() + QStringLiteral("/sets");
        // Creates both sets and sets/rain. Because "rain" is a real folder, the "folder" row names
        // one and the "climbing out" row starts inside one.
        QVERIFY(QDir().mkpath(sets_ + QStringLiteral("/rain")));
    }

    void aSetComesBackWithEveryEntryLevelAndOption()
    {
        SavedSet set;
        set.loopOption = 1;
        set.delayText = QStringLiteral("2");
        // Each entry gives a path, a level and a muted flag; the comparison after reading needs
        // all three back, along with the loop option and the delay text.
        set.entries = {{sets_ + QStringLiteral("/rain/drops.mp3"), -6, false},
                       {QStringLiteral("/elsewhere/wind.flac"), 0, true},
                       {sets_ + QStringLiteral("/#hash.wav"), 3.5, true},
                       {sets_ + QStringLiteral("/rain/drops.mp3"), 0, false}, // twice, as the list allows
                       {platform::decodeFileName(QFile::encodeName(sets_) + "/caf\xe9 \xff.mp3"), -1.25, false}};
        const QString file = sets_ + QStringLiteral("/evening.m3u8");
        playlist::writeSetFile(file, set);
        QCOMPARE(playlist::readSetFile(file), set);

        // What other players read: the header, plain paths, relative under
        // the list's folder, the name's own bytes where they are not UTF-8.
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // Lines are split on '\n' only. "#hash.wav" is written as "./#hash.wav" so the line does
        // not start with '#', which M3U uses for comments and directives.
        const QList<QByteArray> lines = raw.readAll().split('\n');
        QCOMPARE(lines.first(), QByteArray("#EXTM3U"));
        QVERIFY(lines.contains("rain/drops.mp3"));
        QVERIFY(lines.contains("/elsewhere/wind.flac"));
        QVERIFY(lines.contains("./#hash.wav"));
        QVERIFY(lines.contains("caf\xe9 \xff.mp3"));
    }

    void otherPlayersListsOpen()
    {
        // A byte-order mark, CRLF endings, blank lines, EXTINF and VLC option lines, an unknown
        // CHORUSDECK directive and a last line with no newline all appear; only the four path
        // lines become entries.
        const QByteArray list = "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:123,Artist - Rain\r\nrain/drops.mp3\r\n\r\n"
                                "#EXTVLCOPT:network-caching=1000\r\n"
                                "file:///music/Caf%C3%A9.mp3\r\n/music/plain.ogg\r\n"
                                "#CHORUSDECK-FUTURE:whatever\r\nnot/here.mp3";
        const SavedSet set = playlist::parseSet(list, sets_, QStringLiteral("vlc.m3u"));
        QCOMPARE(set.entries.size(), 4);
        QCOMPARE(set.entries.at(0).path, sets_ + QStringLiteral("/rain/drops.mp3"));
        // The file address is percent-decoded as UTF-8, so %C3%A9 becomes é.
        QCOMPARE(set.entries.at(1).path, QString::fromUtf8("/music/Café.mp3"));
        QCOMPARE(set.entries.at(2).path, QStringLiteral("/music/plain.ogg"));
        // A missing file stays an entry: it says "file not found" when played.
        QCOMPARE(set.entries.at(3).path, sets_ + QStringLiteral("/not/here.mp3"));
        // A list without the program's own directives leaves both options unset.
        QVERIFY(!set.loopOption && !set.delayText);
    }

    void hostileListsOpenNothingAndSayWhichLine_data()
    {
        // Each row gives the list's bytes and the parts the refusal message must contain.
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("address") << QByteArray("#EXTM3U\nok.mp3\nhttps://example.com/a.mp3\n")
                                 << QStringList{"Line 3", "https://example.com/a.mp3", "Internet address"};
        QTest::newRow("remote share") << QByteArray("smb://server/share/a.mp3") << QStringList{"Line 1"};
        QTest::newRow("data address") << QByteArray("a.mp3\ndata:audio/mp3;base64,AAAA")
                                      << QStringList{"Line 2", "Internet address"};
        QTest::newRow("device") << QByteArray("#EXTM3U\n/dev/zero\n") << QStringList{"Line 2", "/dev/zero"};
        QTest::newRow("climbing out") << QByteArray("rain/../../../../etc/passwd")
                                      << QStringList{"Line 1", "\"..\""};
        QTest::newRow("process memory") << QByteArray("/proc/self/mem") << QStringList{"Line 1", "system file"};
        QTest::newRow("folder") << QByteArray("rain") << QStringList{"Line 1", "folder"};
        QTest::newRow("level") << QByteArray("#CHORUSDECK-LEVEL:loud\na.mp3") << QStringList{"Line 1", "loud"};
        // 1e308 reads as a number but is outside the allowed level range.
        QTest::newRow("level out of range") << QByteArray("#CHORUSDECK-LEVEL:1e308\na.mp3") << QStringList{"Line 1"};
        QTest::newRow("delay") << QByteArray("#CHORUSDECK-DELAY:-4\n") << QStringList{"Line 1"};
        // The length is given because the bytes contain zeros; the message names binary data, not
        // a line.
        QTest::newRow("binary") << QByteArray("ID3\x03\x00\x00\x00\x00\x0f\x76\xff\xfb", 12)
                                << QStringList{"binary data"};
        // A single line of 100000 bytes with no newline.
        QTest::newRow("endless line") << QByteArray(100000, 'a') << QStringList{"Line 1", "too long"};
        QByteArray many;
        for (int i = 0; i < 40; ++i)
            many += "http://x/" + QByteArray::number(i) + "\n";
        QTest::newRow("many") << many << QStringList{"Line 5", "35 more"};
    }

    void hostileListsOpenNothingAndSayWhichLine()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, told);
        const QString message = refusal(list, sets_);
        QVERIFY2(!message.isEmpty(), "the list opened");
        for (const QString &part : told)
            QVERIFY2(message.contains(part), qPrintable(message));
    }

    void aPipeIsRefusedWithoutWaitingOnIt()
    {
        const QString fifo = sets_ + QStringLiteral("/pipe.mp3");
        // A FIFO is created under a sound-file name; opening a FIFO for reading would block until
        // a writer appears.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(refusal("pipe.mp3", sets_).contains(QStringLiteral("pipe")));
        // The list file itself a pipe: refused before anything blocks on it.
        QVERIFY_THROWS_EXCEPTION(platform::Failure, playlist::readSetFile(fifo));
        // /dev/zero never reaches end of file, so it has to be refused as a device rather than
        // read.
        QVERIFY_THROWS_EXCEPTION(platform::Failure, playlist::readSetFile(QStringLiteral("/dev/zero")));
    }

    void aHugeFileIsRefusedUnread()
    {
        const QString big = sets_ + QStringLiteral("/big.m3u8");
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is grown by resize without writing data, one byte over the limit, so only a
        // refusal that never reads it can finish quickly.
        QVERIFY(file.resize(playlist::kMaxSetFileBytes + 1));
        file.close();
        try {
            playlist::readSetFile(big);
            QFAIL("a huge file was read");
        } catch (const platform::Failure &failure) {
            QVERIFY(failure.description().contains(QStringLiteral("too large")));
        }
    }

    void aSaveThatCannotFinishLeavesTheOldFileWhole()
    {
        const QString file = sets_ + QStringLiteral("/kept.m3u8");
        writeBytes(file, "#EXTM3U\nold.mp3\n");
        SavedSet set;
        // Two thousand entries are far more than the 4096-byte cap set below.
        for (int i = 0; i < 2000; ++i)
            set.entries << SetEntry{sets_ + QStringLiteral("/layer%1.mp3").arg(i)};

        // A full disk as the writer meets it: a write refused part-way.
        struct rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        // By default, going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process; ignoring it
        // makes the write fail with an error instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        try {
            playlist::writeSetFile(file, set);
        } catch (const platform::Failure &failure) {
            message = failure.description();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);

        QVERIFY2(message.contains(QStringLiteral("unchanged")), qPrintable(message));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("#EXTM3U\nold.mp3\n"));
        // The pattern catches any file left beside the set whose name starts with "kept.m3u8".
        const QStringList beside = QDir(sets_).entryList({QStringLiteral("kept.m3u8*")}, QDir::Files);
        QCOMPARE(beside, QStringList{QStringLiteral("kept.m3u8")});
    }

    void aNameNoListCanHoldIsNotHalfSaved()
    {
        const QString file = sets_ + QStringLiteral("/broken.m3u8");
        SavedSet set;
        // A name holding a newline cannot fit on one line of the list, so the save must fail
        // before the file exists.
        set.entries = {{QStringLiteral("/a.mp3")}, {QStringLiteral("/two\nlines.mp3")}};
        QVERIFY_THROWS_EXCEPTION(platform::Failure, playlist::writeSetFile(file, set));
        QVERIFY(!QFile::exists(file));
    }
};

// No window is needed, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(SetFileTest)
#include "tst_setfile.moc"
