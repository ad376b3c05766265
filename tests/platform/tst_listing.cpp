/*
 * Tests folder listing and wildcard matching against real trees built in temporary folders. Each
 * slot makes its own tree with trees::make, lists it through DirListing and compares the whole
 * list, order included, with the expected one. DirListing::next returns one name per call and an
 * empty string at the end; kind describes the entry just returned. A ListingSnapshot scope makes
 * listings reuse one reading of a folder until it ends, and a nested scope reads afresh.
 */
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/FolderTrees.h"

#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

// Stops at the first empty name, so the result holds the names in the listing's own order.
QStringList listAll(const QString &pathPattern, Listed which)
{
    QStringList names;
    DirListing listing(pathPattern, which);
    for (QString n = listing.next(); !n.isEmpty(); n = listing.next())
        names << n;
    return names;
}

} // namespace

class ListingTest : public QObject {
    Q_OBJECT

private slots:
    void wildcards_data();
    void wildcards();
    void masksAndHiddenNames();
    void orderIgnoresCaseTheSameEverywhere();
    void linksCountAsWhatTheyLeadTo();
    void missingAndUnreadableFolders();
    void kindsOfPaths();
    void snapshotReadsEachFolderOnce();
};

// Each row gives a pattern, a name and whether wildcardMatch must accept it. The rows cover case
// folding, '?' needing exactly one character, ".*" matching names without a dot and '*'
// backtracking.
void ListingTest::wildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("case ignored") << "*.mp3" << "song.MP3" << true;
    QTest::newRow("case ignored in pattern") << "*.MP3" << "song.mp3" << true;
    QTest::newRow("star-dot-star without dot") << "*.*" << "README" << true;
    QTest::newRow("star takes all") << "*" << ".hidden" << true;
    QTest::newRow("other extension") << "*.mp3" << "a.mp3.txt" << false;
    QTest::newRow("longer extension") << "*.mp3" << "a.mp3x" << false;
    QTest::newRow("extension alone is no name") << "*.txt" << "txt" << false;
    // The star may be empty, so ".txt" matches while "txt" lacks the dot and does not.
    QTest::newRow("dot-only extension") << "*.txt" << ".txt" << true;
    QTest::newRow("question mark") << "a?c.wav" << "AbC.WAV" << true;
    QTest::newRow("question mark needs a character") << "a?c.wav" << "ac.wav" << false;
    QTest::newRow("closing dot-star without dot") << "abc.*" << "ABC" << true;
    // The first star takes "x", 'a' matches, and the second star must take "xxa" before "b.ogg"
    // lines up; "xaxxa.ogg" has no "b.ogg" to reach.
    QTest::newRow("backtracking stars") << "*a*b.ogg" << "xaxxab.ogg" << true;
    QTest::newRow("backtracking fails") << "*a*b.ogg" << "xaxxa.ogg" << false;
    QTest::newRow("two-part extension") << "*.tar.gz" << "A.TAR.GZ" << true;
    QTest::newRow("two-part extension, other") << "*.tar.gz" << "a.gz" << false;
    // Case folding also covers letters outside ASCII, in both pattern and name.
    QTest::newRow("non-latin case") << "*.mp3" << QString::fromUtf8("ÄÖÜ.Mp3") << true;
    QTest::newRow("non-latin letters fold") << QString::fromUtf8("ä*") << QString::fromUtf8("Ärger") << true;
}

void ListingTest::wildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(wildcardMatch(pattern, name), matches);
}

void ListingTest::masksAndHiddenNames()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    // a.mp3/ is a folder named like a file, .hiddenSub/ is a hidden folder, and Sub/inner.mp3 lies
    // one level down, where no listing here reaches.
    trees::make(dir.path(), {"song.MP3", "b.mp3", ".hidden.mp3", "README", "Sub/", ".hiddenSub/", "a.mp3/",
                             "Sub/inner.mp3"});

    // Every file, hidden ones included, never a folder (a.mp3 is one).
    QCOMPARE(listAll(r + "*.mp3", Listed::Files), QStringList({".hidden.mp3", "b.mp3", "song.MP3"}));
    // "*.*" takes README although it has no dot, and Files includes hidden names.
    QCOMPARE(listAll(r + "*.*", Listed::Files), QStringList({".hidden.mp3", "b.mp3", "README", "song.MP3"}));

    // "." and "..", folders that are not hidden, and ordinary files.
    QCOMPARE(listAll(r, Listed::VisibleFilesAndFolders), QStringList({".", "..", "a.mp3", "b.mp3", "README", "song.MP3", "Sub"}));

    // Files that are not hidden only.
    QCOMPARE(listAll(r + "*", Listed::VisibleFiles), QStringList({"b.mp3", "README", "song.MP3"}));

    // The listing tells folders from files.
    DirListing listing(r, Listed::VisibleFilesAndFolders);
    // kind is read right after next, since it describes the entry just returned.
    QStringList folders;
    for (QString n = listing.next(); !n.isEmpty(); n = listing.next())
        if (listing.kind() == EntryKind::Folder)
            folders << n;
    QCOMPARE(folders, QStringList({".", "..", "a.mp3", "Sub"}));
    QCOMPARE(listing.next(), QString()); // stays at its end

    // Takes the first name in listing order or an empty string; .hidden.mp3 sorts first but
    // VisibleFiles drops it.
    QCOMPARE(firstListed(r + "*.mp3", Listed::VisibleFiles), QStringLiteral("b.mp3"));
    QCOMPARE(firstListed(r + "*.wav", Listed::VisibleFiles), QString());
}

void ListingTest::orderIgnoresCaseTheSameEverywhere()
{
    QTemporaryDir dir;
    // "10.mp3" comes before "9.mp3" because '1' is below '9', with no numeric order. "A.mp3" and
    // "a.mp3" are equal once upper-cased, and 'A' (0x41) is below 'a' (0x61), which puts it first.
    trees::make(dir.path(), {"b.mp3", "A.mp3", "a.mp3", "C.mp3", "_x.mp3", "10.mp3", "9.mp3", "Zz.mp3", "zZ.mp3"});
    // Code order of the upper-cased names (so "_" after the letters, as NTFS
    // keeps them); names equal but for case in code order.
    QCOMPARE(listAll(dir.path() + "/*.mp3", Listed::VisibleFiles),
             QStringList({"10.mp3", "9.mp3", "A.mp3", "a.mp3", "b.mp3", "C.mp3", "Zz.mp3", "zZ.mp3", "_x.mp3"}));
}

void ListingTest::linksCountAsWhatTheyLeadTo()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"Real/", "file.mp3"});
    QVERIFY(trees::link(r + "Real", r + "toFolder"));
    QVERIFY(trees::link(r + "file.mp3", r + "toFile.mp3"));
    // A link to nothing is still listed as a file, as the listing below shows.
    QVERIFY(trees::link(r + "nowhere", r + "broken.mp3"));

    QCOMPARE(listAll(r + "*.mp3", Listed::Files), QStringList({"broken.mp3", "file.mp3", "toFile.mp3"}));
    DirListing listing(r, Listed::VisibleFilesAndFolders);
    QStringList folders;
    for (QString n = listing.next(); !n.isEmpty(); n = listing.next())
        if (listing.kind() == EntryKind::Folder)
            folders << n;
    // A link to a folder counts as a folder and a link to a file as a file.
    QCOMPARE(folders, QStringList({".", "..", "Real", "toFolder"}));

    // A link and its target are the same real folder.
    QVERIFY(!realFolderKey(r + "Real").isEmpty());
    // A link, with or without a closing separator, gives the same key as its target; a missing
    // path gives an empty key.
    QCOMPARE(realFolderKey(r + "toFolder/"), realFolderKey(r + "Real"));
    QVERIFY(realFolderKey(r + "toFolder") != realFolderKey(dir.path()));
    QCOMPARE(realFolderKey(r + "missing"), QString());
}

void ListingTest::missingAndUnreadableFolders()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"Locked/inside.mp3", "plain.mp3"});

    // A folder that is not there lists nothing, without failing.
    DirListing missing(r + "Missing/*.*", Listed::Files);
    QVERIFY(!missing.folderFound());
    QCOMPARE(missing.next(), QString());
    // A file named as if it were a folder lists nothing.
    QVERIFY(DirListing(r + "plain.mp3/", Listed::VisibleFilesAndFolders).next().isEmpty());

    // Declared before locked, so the folder gets its mode back before the capabilities are raised
    // again.
    trees::PermissionsApply permissions;
    if (!permissions.active())
        QSKIP("permission bits do not apply to this test process");
    trees::LockedFolder locked(r + "Locked");
    // Constructing a listing of an unreadable folder throws a Failure naming the folder, while
    // firstListed on the same pattern returns an empty string.
    try {
        DirListing listing(r + "Locked/*.*", Listed::Files);
        QFAIL("an unreadable folder listed without failing");
    } catch (const Failure &e) {
        QVERIFY2(e.description().contains(r + "Locked"), qPrintable(e.description()));
    }
    QCOMPARE(firstListed(r + "Locked/*.*", Listed::VisibleFiles), QString());
    // Its parent still lists it.
    QCOMPARE(listAll(r, Listed::VisibleFilesAndFolders), QStringList({".", "..", "Locked", "plain.mp3"}));
}

void ListingTest::kindsOfPaths()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"f.mp3", ".h.mp3", "D/", ".HD/"});
    QVERIFY(entryKind(r + "f.mp3") == EntryKind::File);
    QVERIFY(entryKind(r + "D") == EntryKind::Folder);
    QVERIFY(entryKind(r + "D/") == EntryKind::Folder);
    QVERIFY(entryKind(r + ".HD") == EntryKind::Folder);
    QVERIFY(entryKind(r + "D/.") == EntryKind::Folder);
    QVERIFY(entryKind(QStringLiteral("/")) == EntryKind::Folder);
    // A missing path gives a kind that tests false.
    QVERIFY(!entryKind(r + "gone.mp3"));
}

void ListingTest::snapshotReadsEachFolderOnce()
{
    QTemporaryDir dir;
    const QString r = dir.path() + QLatin1Char('/');
    trees::make(dir.path(), {"a.mp3", "Sub/"});
    {
        // While the snapshot lives, the folder's first reading is reused for every mask and
        // pattern, so files made afterwards stay unseen.
        ListingSnapshot snapshot;
        QCOMPARE(listAll(r, Listed::VisibleFilesAndFolders), QStringList({".", "..", "a.mp3", "Sub"}));
        trees::make(dir.path(), {"b.mp3", ".h.mp3"});
        // Other masks and patterns come from the same reading.
        QCOMPARE(listAll(r + "*.mp3", Listed::Files), QStringList({"a.mp3"}));
        {
            ListingSnapshot inner; // a command nested in a yield reads afresh
            QCOMPARE(listAll(r + "*.mp3", Listed::Files), QStringList({".h.mp3", "a.mp3", "b.mp3"}));
        }
        // After the inner scope ends, the outer reading is used again, even though the inner one
        // saw the newer files.
        QCOMPARE(listAll(r + "*.mp3", Listed::VisibleFiles), QStringList({"a.mp3"}));
    }
    // With no snapshot the folder is read again: b.mp3 appears, and .h.mp3 is left out as hidden.
    QCOMPARE(listAll(r + "*.mp3", Listed::VisibleFiles), QStringList({"a.mp3", "b.mp3"}));
}

// Runs without a GUI, since only files and strings are involved.
QTEST_GUILESS_MAIN(ListingTest)
#include "tst_listing.moc"
