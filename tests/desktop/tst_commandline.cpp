// The command line as launches from a terminal and from a file manager
// ("Open With", which passes paths or file: addresses) give it.

#include "desktop/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// Each slot feeds a hand-made argument list to the parser and checks what comes back; the first
// element of every list stands for the program name, as argv[0] does.
class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpAndVersionAreFoundBeforeTheEndOfOptions();
    void pathsRelativeOnesResolvedAgainstTheLaunchFolderAbsoluteOnesAsGiven();
    void fileAddressesNameLocalFilesOtherAddressesAreRefused();
    void optionsUnknownOnesReportedAfterDoubleDashEverythingIsAPath();
    void missingPathsAreReportedAndLeftOut();
    void textsNameTheProgramAndItsVersion();

private:
    // Deleted with everything in it when the test object goes, so nothing the tests create
    // outlives the run.
    QTemporaryDir dir_;
    // Absolute paths of a folder with a space in its name, a file whose name has a space and a
    // '#', and a file that begins with '-' so it looks like an option.
    QString folder_, song_, odd_;
};

void CommandLineTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    folder_ = dir_.filePath(QStringLiteral("Live Set"));
    QVERIFY(QDir().mkpath(folder_));
    song_ = dir_.filePath(QStringLiteral("a song #1.mp3"));
    odd_ = dir_.filePath(QStringLiteral("-dash.mp3"));
    // Opening for writing creates each file empty; the QFile closes it when it goes out of scope
    // at the end of each pass.
    for (const QString &f : {song_, odd_, folder_ + QStringLiteral("/b.mp3")}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

namespace {
// The vector is taken by value so the program name can be put in front, and it outlives the call
// that reads its data; the const_cast only matches the char ** signature that main's argv has.
desktop::Request requestOf(std::vector<const char *> args)
{
    args.insert(args.begin(), "chorusdeck");
    return desktop::requestOf(int(args.size()), const_cast<char **>(args.data()));
}
} // namespace

void CommandLineTest::helpAndVersionAreFoundBeforeTheEndOfOptions()
{
    QCOMPARE(requestOf({}), desktop::Request::Run);
    // Help is found even after a path, but after "--" it is not, and "--helpful" is not taken as a
    // prefix of "--help"; with "-v --help" the first option met decides.
    QCOMPARE(requestOf({"a.mp3", "--help"}), desktop::Request::Help);
    QCOMPARE(requestOf({"-h"}), desktop::Request::Help);
    QCOMPARE(requestOf({"--version"}), desktop::Request::Version);
    QCOMPARE(requestOf({"-v", "--help"}), desktop::Request::Version);
    QCOMPARE(requestOf({"--", "--help"}), desktop::Request::Run);
    QCOMPARE(requestOf({"--helpful"}), desktop::Request::Run);
}

void CommandLineTest::pathsRelativeOnesResolvedAgainstTheLaunchFolderAbsoluteOnesAsGiven()
{
    // The second argument is the folder relative paths resolve against, here the temporary folder,
    // not the test's working folder.
    const desktop::Arguments a = desktop::parseArguments(
        {QStringLiteral("chorusdeck"), QStringLiteral("a song #1.mp3"), QStringLiteral("./Live Set/"),
         QStringLiteral("Live Set/../a song #1.mp3"), song_, folder_ + QStringLiteral("/")},
        dir_.path());
    QVERIFY2(a.errors.isEmpty(), qPrintable(a.errors.join('\n')));
    // "./Live Set/" and "Live Set/../a song #1.mp3" come back cleaned, as folder_ and song_, while
    // the absolute folder_ + "/" keeps its trailing slash.
    const QStringList expected = {QDir::toNativeSeparators(song_), QDir::toNativeSeparators(folder_),
                                  QDir::toNativeSeparators(song_), QDir::toNativeSeparators(song_),
                                  QDir::toNativeSeparators(folder_ + QStringLiteral("/"))};
    QCOMPARE(a.paths, expected);
}

void CommandLineTest::fileAddressesNameLocalFilesOtherAddressesAreRefused()
{
    // Fully encoded, the space becomes %20, so only a decoded address can name the existing file.
    const QString address = QUrl::fromLocalFile(song_).toString(QUrl::FullyEncoded);
    QVERIFY(address.contains(QStringLiteral("%20")));
    const desktop::Arguments a = desktop::parseArguments(
        {QStringLiteral("chorusdeck"), address, QStringLiteral("https://example.org/x.mp3"),
         QStringLiteral("file://otherhost/x.mp3")},
        dir_.path());
    QCOMPARE(a.paths, QStringList{QDir::toNativeSeparators(song_)});
    // One error each for the https address and the file address on another host, and the https
    // one, given first, is reported first.
    QCOMPARE(a.errors.size(), 2);
    QVERIFY(a.errors.at(0).contains(QStringLiteral("https://example.org/x.mp3")));
}

void CommandLineTest::optionsUnknownOnesReportedAfterDoubleDashEverythingIsAPath()
{
    const desktop::Arguments a = desktop::parseArguments(
        {QStringLiteral("chorusdeck"), QStringLiteral("--shuffle"), QStringLiteral("--"),
         QStringLiteral("-dash.mp3"), QStringLiteral("--")},
        dir_.path());
    QCOMPARE(a.errors.size(), 2); // --shuffle, and the second "--" names no file
    QVERIFY(a.errors.at(0).contains(QStringLiteral("--shuffle")));
    QVERIFY(a.unknownOption);
    QVERIFY(!a.verbose);
    // "-dash.mp3" after "--" is a path, resolved against the temporary folder to odd_.
    QCOMPARE(a.paths, QStringList{QDir::toNativeSeparators(odd_)});

    // --verbose is an option of ours, not a file; after "--" it is a file.
    const desktop::Arguments v = desktop::parseArguments(
        {QStringLiteral("chorusdeck"), QStringLiteral("--verbose"), song_, QStringLiteral("--"),
         QStringLiteral("--verbose")},
        dir_.path());
    QVERIFY(v.verbose);
    QVERIFY(!v.unknownOption);
    QCOMPARE(v.paths, QStringList{QDir::toNativeSeparators(song_)});
    QCOMPARE(v.errors.size(), 1); // no file named "--verbose"
}

void CommandLineTest::missingPathsAreReportedAndLeftOut()
{
    const desktop::Arguments a = desktop::parseArguments(
        {QStringLiteral("chorusdeck"), QStringLiteral("gone.mp3"), song_}, dir_.path());
    QCOMPARE(a.paths, QStringList{QDir::toNativeSeparators(song_)});
    // A missing file is an error of its own and does not count as an unknown option.
    QVERIFY(!a.unknownOption);
    QCOMPARE(a.errors.size(), 1);
    QVERIFY(a.errors.first().contains(QStringLiteral("gone.mp3")));
}

void CommandLineTest::textsNameTheProgramAndItsVersion()
{
    QVERIFY(desktop::helpText(QStringLiteral("chorusdeck")).startsWith(QStringLiteral("Usage: chorusdeck ")));
    QVERIFY(desktop::helpText(QStringLiteral("chorusdeck")).contains(QStringLiteral("--version")));
    QVERIFY(desktop::helpText(QStringLiteral("chorusdeck")).contains(QStringLiteral("--verbose")));
    QVERIFY(desktop::versionText().startsWith(QStringLiteral("Chorusdeck ")));
    QVERIFY(desktop::versionText().contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+"))));
}

// Runs with a core application and no GUI, since the parser needs neither windows nor a display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
