// Files and folders whose names are not UTF-8 (a name from an old Latin-1
// disk, a download that kept raw bytes): the folder import and a drop list
// them under names that still open, so they play like any other entry; no
// folder is skipped and no entry goes dead without a word.
#include "platform/FileNames.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistCommands.h"
#include "support/MainWindowRig.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool makeFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::stat(platform::encodeFileName(path).constData(), &st) == 0;
}

} // namespace

class OddNamesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QByteArray root_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        root_ = QFile::encodeName(dir_.path());
        QVERIFY(makeFile(root_ + "/good.mp3"));
        QVERIFY(makeFile(root_ + "/bad\xff.mp3"));
        QVERIFY(makeFile(root_ + "/caf\xe9.mp3")); // Latin-1
        QVERIFY(::mkdir((root_ + "/old\xfe").constData(), 0755) == 0);
        QVERIFY(makeFile(root_ + "/old\xfe/inner.mp3"));
    }

    void folderImportListsEveryFileUnderANameThatOpens()
    {
        MainWindowRig rig;
        rig.dialogs().inputAnswers.push_back(QStringLiteral("mp3"));
        rig.dialogs().folderAnswers.push_back(dir_.path());
        rig.form->playlistCommands().importFolder();
        QVERIFY(rig.dialogs().messages.empty());
        QCOMPARE(rig.list().count(), 4);
        QSet<QByteArray> names;
        for (int i = 1; i <= rig.list().count(); ++i) {
            const QString entry = rig.list().item(i);
            QVERIFY2(exists(entry), qPrintable(entry));
            names << platform::encodeFileName(entry);
        }
        QCOMPARE(names, (QSet<QByteArray>{root_ + "/good.mp3", root_ + "/bad\xff.mp3", root_ + "/caf\xe9.mp3",
                                          root_ + "/old\xfe/inner.mp3"}));
    }

    void cleanupTestCase()
    {
        // The temporary folder removes what it can name; these it cannot.
        ::unlink((root_ + "/old\xfe/inner.mp3").constData());
        ::rmdir((root_ + "/old\xfe").constData());
        ::unlink((root_ + "/bad\xff.mp3").constData());
        ::unlink((root_ + "/caf\xe9.mp3").constData());
    }

    void droppedFilesAndFoldersKeepTheirNames()
    {
        MainWindowRig rig;
        QMimeData data;
        data.setUrls({QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString::fromLatin1(root_), "/") +
                                        "/bad%FF.mp3"),
                      QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(QString::fromLatin1(root_), "/") +
                                        "/old%FE")});
        int effect = 1;
        rig.form->playlistCommands().dragOver(data, effect);
        QVERIFY(effect != 0);
        rig.form->playlistCommands().dropPaths(data);
        QCOMPARE(rig.list().count(), 2);
        QCOMPARE(platform::encodeFileName(rig.list().item(1)), root_ + "/bad\xff.mp3");
        QCOMPARE(platform::encodeFileName(rig.list().item(2)), root_ + "/old\xfe/inner.mp3");
    }
};

QTEST_MAIN(OddNamesTest)
#include "tst_oddnames.moc"
