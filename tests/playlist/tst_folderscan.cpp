#include "platform/Failure.h"
#include "platform/FolderTrees.h"
#include "playlist/FolderScan.h"
#include "support/Fakes.h"

#include <QTemporaryDir>
#include <QTest>

using playlist::collectSubfolders;
using playlist::listFolderFiles;

namespace {

// The folder list relative to `root`, for readable comparisons.
QStringList relative(const QStringList &folders, const QString &root)
{
    QStringList result;
    for (const QString &f : folders)
        result << (f.startsWith(root) ? f.mid(root.size()) : f);
    return result;
}

} // namespace

class FolderScanTest : public QObject {
    Q_OBJECT

private slots:
    void levelByLevel();
    void hiddenFoldersAndNamesThatLookLikeFiles();
    void linksBackUpTheTreeEnd();
    void yieldsAsItScans();
    void unreadableAndVanishedFoldersAreSkipped();
    void folderFiles();
};

void FolderScanTest::levelByLevel()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    // B made before A: the listing, not creation, decides the order.
    trees::make(dir.path(), {"B/B1/B1a/", "A/A1/", "A/a2/", "B/f.mp3"});
    fakes::EventLoop loop;

    QStringList folders{r};
    collectSubfolders(folders, true, loop);
    QCOMPARE(relative(folders, r), QStringList({"", "A/", "B/", "A/A1/", "A/a2/", "B/B1/", "B/B1/B1a/"}));

    QStringList direct{r};
    collectSubfolders(direct, false, loop);
    QCOMPARE(relative(direct, r), QStringList({"", "A/", "B/"}));

    // Several folders to start with: their sub-folders follow them all.
    QStringList two{r + "B/", r + "A/"};
    collectSubfolders(two, true, loop);
    QCOMPARE(relative(two, r), QStringList({"B/", "A/", "B/B1/", "A/A1/", "A/a2/", "B/B1/B1a/"}));

    QTemporaryDir empty;
    QStringList none{empty.path() + "/"};
    collectSubfolders(none, true, loop);
    QCOMPARE(none, QStringList({empty.path() + "/"}));
}

void FolderScanTest::hiddenFoldersAndNamesThatLookLikeFiles()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {".git/objects/", "a.mp3/deep/", "what?/", "song.mp3", ".hidden.mp3"});
    fakes::EventLoop loop;
    QStringList folders{r};
    collectSubfolders(folders, true, loop);
    // "?" is an ordinary character in names here.
    QCOMPARE(relative(folders, r), QStringList({"", "a.mp3/", "what?/", "a.mp3/deep/"}));
}

void FolderScanTest::linksBackUpTheTreeEnd()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"A/A1/", "B/"});
    QVERIFY(trees::link(r, r + "A/A1/up"));      // back to the top
    QVERIFY(trees::link(r + "A", r + "A/self")); // to itself
    QVERIFY(trees::link(r + "B", r + "C"));      // a second way to a sibling
    QVERIFY(trees::link(r + "nowhere", r + "D")); // broken: no folder
    fakes::EventLoop loop;
    QStringList folders{r};
    collectSubfolders(folders, true, loop);
    QCOMPARE(relative(folders, r), QStringList({"", "A/", "B/", "A/A1/"}));

    // Starting at the link itself, the folder behind it is scanned once.
    QStringList viaLink{r + "C/"};
    collectSubfolders(viaLink, true, loop);
    QCOMPARE(viaLink, QStringList({r + "C/"}));
}

void FolderScanTest::yieldsAsItScans()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"A/x.mp3", "A/y.mp3", "B/", "z.mp3"});
    fakes::EventLoop loop;
    QStringList seenAtYield;
    int nested = 0;
    loop.onYield = [&] { ++nested; };
    QStringList folders{r};
    collectSubfolders(folders, true, loop);
    // Once per folder listing started, once per name listed (".", ".." and
    // files included), once per folder handed back:
    //   R: 1 + 5 (., .., A, B, z.mp3) ; A: 1 + 4 ; B: 1 + 2 ; handed back: 2
    QCOMPARE(loop.yields, 16);
    QCOMPARE(nested, 16);

    // A program that closes during the scan abandons it.
    fakes::EventLoop closing;
    closing.onYield = [&] { closing.beginClosing(); };
    QStringList again{r};
    QVERIFY_THROWS_EXCEPTION(platform::Abandoned, collectSubfolders(again, true, closing));
}

void FolderScanTest::unreadableAndVanishedFoldersAreSkipped()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"A/A1/", "A/Locked/L1/", "B/B1/", "Gone/G1/"});
    fakes::EventLoop loop;

    // "Gone" vanishes after the top folder's listing has found it
    // (1 + 6 yields: ., .., A, B, Gone... see yieldsAsItScans).
    loop.onYield = [&] {
        if (loop.yields == 6)
            QDir(r + "Gone").removeRecursively();
    };
    QStringList folders{r};
    try {
        collectSubfolders(folders, true, loop);
        QFAIL("a vanished folder went unreported");
    } catch (const platform::Failure &e) {
        QVERIFY2(e.description().contains(r + "Gone/"), qPrintable(e.description()));
    }
    QCOMPARE(relative(folders, r), QStringList({"", "A/", "B/", "A/A1/", "A/Locked/", "B/B1/", "A/Locked/L1/"}));

    trees::PermissionsApply permissions;
    if (!permissions.active())
        QSKIP("permission bits do not apply to this test process");
    trees::LockedFolder locked(r + "A/Locked");
    loop.onYield = nullptr;
    QStringList tree{r};
    try {
        collectSubfolders(tree, true, loop);
        QFAIL("an unreadable folder went unreported");
    } catch (const platform::Failure &e) {
        QVERIFY2(e.description().contains(r + "A/Locked"), qPrintable(e.description()));
        QVERIFY2(!e.description().contains(r + "B"), qPrintable(e.description()));
    }
    // Everything else, also deeper than the locked folder, is in the list.
    QCOMPARE(relative(tree, r), QStringList({"", "A/", "B/", "A/A1/", "B/B1/"}));

    // The chosen folder itself unreadable: nothing left to import.
    trees::LockedFolder top(r + "B");
    QStringList only{r + "B/"};
    QVERIFY_THROWS_EXCEPTION(platform::Failure, collectSubfolders(only, true, loop));
    QVERIFY(only.isEmpty());
}

void FolderScanTest::folderFiles()
{
    QTemporaryDir dir;
    const QString r = dir.path();
    trees::make(r, {"song.MP3", "~x.mp3", "a~.mp3", ".h.mp3", "a.mp3/inner.mp3", "notes.txt", "NoDot"});
    QCOMPARE(listFolderFiles(r, "*.mp3"), QStringList({".h.mp3", "a~.mp3", "song.MP3", "~x.mp3"}));
    QCOMPARE(listFolderFiles(r + "/", "*.mp3"), listFolderFiles(r, "*.mp3"));
    QCOMPARE(listFolderFiles(r, "*.*"),
             QStringList({".h.mp3", "a~.mp3", "NoDot", "notes.txt", "song.MP3", "~x.mp3"}));
    QCOMPARE(listFolderFiles(r, "*.wav"), QStringList());
    QCOMPARE(listFolderFiles(r + "/missing", "*.*"), QStringList());

    // More names than the first reservation.
    QTemporaryDir many;
    QStringList made;
    for (int i = 0; i < 260; ++i)
        made << QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
    trees::make(many.path(), made);
    QCOMPARE(listFolderFiles(many.path(), "*.mp3"), made);
}

QTEST_GUILESS_MAIN(FolderScanTest)
#include "tst_folderscan.moc"
