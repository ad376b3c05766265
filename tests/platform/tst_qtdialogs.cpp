// The real file and folder dialogs: where they open, what they remember,
// and which files their filters show.

#include "platform/QtDialogs.h"
#include "players/PlayableFormats.h"
#include "support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// Drives the real Qt file dialogs through a poll timer, because each show call returns only once
// its modal dialog has closed.
class QtDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstTimeHomeWithoutMusicFolderThenTheMusicFolder();
    void openDialogRemembersTheFolderOfThePickedFiles();
    void folderDialogRemembersTheChosenFolderAVanishedOneIsForgotten();
    void openFiltersMp3FirstThenAudioFilesThenAllAnyLetterCase();

private:
    // Runs `answer` on the dialog once it is up, while `show` waits for it.
    template <typename Show> auto withDialog(std::function<void(QFileDialog &)> answer, Show show);
    // Returns the names in the dialog's file view, sorted, or an empty list when no child named
    // listView exists.
    QStringList visibleNames(QFileDialog &dialog);

    // Shared by every test, so folders one test makes are still there for the next.
    QTemporaryDir home_;
    // The folder memory both dialogs read and write; tests seed it and inspect it directly instead
    // of going through settings.
    QString remembered_;
    // One FolderMemory serves both dialogs, which is why the folder picked in the open dialog is
    // also where the folder dialog starts.
    platform::QtDialogs dialogs_{platform::FolderMemory{[this] { return remembered_; },
                                                        [this](const QString &f) { remembered_ = f; }}};
};

void QtDialogsTest::initTestCase()
{
    // HOME and XDG_CONFIG_HOME point into the temporary folder before any dialog opens, so start
    // folders are computed from an empty home with a known path.
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral(".config"))));
    // Fails early if Qt did not pick up the new HOME, because every start-folder check below
    // compares against it.
    QCOMPARE(QDir::homePath(), home_.path());
}

void QtDialogsTest::init()
{
    // Each test starts with nothing remembered.
    remembered_.clear();
}

// The 20 ms poll is started before show is called, because show does not return until the dialog
// closes; the result of show is handed back unchanged.
template <typename Show> auto QtDialogsTest::withDialog(std::function<void(QFileDialog &)> answer, Show show)
{
    bool answered = false;
    QString stuck;
    QElapsedTimer since;
    QTimer poll;
    poll.setInterval(20);
    // The lambda captures locals by reference; poll is declared after them and is destroyed first,
    // when withDialog returns.
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        // A refused answer (a name the dialog cannot find) must fail the
        // test, not leave it waiting on a box nobody closes.
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            stuck = QStringLiteral("the dialog said: ") + box->text();
            box->reject();
            return;
        }
        // Ticks before the dialog is up, or while some other modal widget is on top, do nothing.
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return;
        // answer runs only on the first tick that finds the dialog; later ticks only watch whether
        // it stays open too long.
        if (!answered) {
            answered = true;
            since.start();
            answer(*dialog);
        } else if (since.elapsed() > 5000) {
            stuck += QStringLiteral(" (the dialog did not close)");
            dialog->reject();
        }
    });
    poll.start();
    auto result = show();
    // QVERIFY leaves its enclosing function with a plain return; inside this lambda, that return
    // cannot clash with withDialog's deduced return type.
    [&] {
        QVERIFY(answered);
        QVERIFY2(stuck.isEmpty(), qPrintable(stuck));
    }();
    return result;
}

QStringList QtDialogsTest::visibleNames(QFileDialog &dialog)
{
    // listView is the object name of the file list inside Qt's own, non-native file dialog.
    auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    QStringList names;
    if (!view)
        return names;
    // The listing fills in from a worker thread.
    QTest::qWait(300);
    const QModelIndex root = view->rootIndex();
    // Only the rows under the view's root, the folder being shown, are read.
    for (int r = 0; r < view->model()->rowCount(root); ++r)
        names << view->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

// With nothing remembered and no Music folder, the open dialog starts in home; once home/Music
// exists, the folder dialog starts there instead.
void QtDialogsTest::firstTimeHomeWithoutMusicFolderThenTheMusicFolder()
{
    QString seen;
    withDialog([&](QFileDialog &d) { seen = d.directory().absolutePath(); d.reject(); },
               [&] { return dialogs_.showOpen(nullptr, QStringLiteral("t"), QStringLiteral("MP3 Files (*.mp3)|*.mp3|")); });
    // Both sides go through absolutePath, so separators and relative forms compare equal.
    QCOMPARE(seen, QDir(home_.path()).absolutePath());

    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Music")));
    withDialog([&](QFileDialog &d) { seen = d.directory().absolutePath(); d.reject(); },
               [&] { return dialogs_.browseForFolder(nullptr, QStringLiteral("Please select folder:")); });
    QCOMPARE(seen, QDir(home_.filePath(QStringLiteral("Music"))).absolutePath());
    // The check stays false only as long as no test before this one writes to remembered_ without
    // clearing it.
    QVERIFY(remembered_.isEmpty()); // a cancelled dialog remembers nothing
}

// Picking files stores their folder with native separators, and both the next open dialog and the
// folder dialog start from it.
void QtDialogsTest::openDialogRemembersTheFolderOfThePickedFiles()
{
    const QString folder = home_.filePath(QStringLiteral("Songs"));
    testenv::writeFile(folder + QStringLiteral("/a.mp3"));
    testenv::writeFile(folder + QStringLiteral("/b.mp3"));
    QStringList answer = withDialog(
        [&](QFileDialog &d) {
            d.setDirectory(folder);
            QTest::qWait(300); // the listing fills in from a worker thread
            // Picked as a user picks them, in the file view.
            auto *view = d.findChild<QListView *>(QStringLiteral("listView"));
            // Selecting rows in the view makes the dialog return the picked paths the same way a
            // user's click would; the view check skips the loop when no list exists.
            for (int r = 0; view && r < view->model()->rowCount(view->rootIndex()); ++r) {
                const QModelIndex row = view->model()->index(r, 0, view->rootIndex());
                if (row.data().toString().endsWith(QLatin1String(".mp3")))
                    view->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            static_cast<QDialog &>(d).accept();
        },
        [&] { return dialogs_.showOpen(nullptr, QStringLiteral("t"), QStringLiteral("MP3 Files (*.mp3)|*.mp3|")); });
    answer.sort();
    // Returned paths use native separators, so the expected paths are converted the same way
    // before comparing.
    QCOMPARE(answer, QStringList({QDir::toNativeSeparators(folder + QStringLiteral("/a.mp3")),
                                  QDir::toNativeSeparators(folder + QStringLiteral("/b.mp3"))}));
    QCOMPARE(remembered_, QDir::toNativeSeparators(folder));

    QString seen;
    withDialog([&](QFileDialog &d) { seen = d.directory().absolutePath(); d.reject(); },
               [&] { return dialogs_.showOpen(nullptr, QStringLiteral("t"), QStringLiteral("MP3 Files (*.mp3)|*.mp3|")); });
    QCOMPARE(seen, QDir(folder).absolutePath());
    // One memory for both dialogs.
    withDialog([&](QFileDialog &d) { seen = d.directory().absolutePath(); d.reject(); },
               [&] { return dialogs_.browseForFolder(nullptr, QStringLiteral("Please select folder:")); });
    QCOMPARE(seen, QDir(folder).absolutePath());
}

// The folder dialog returns and remembers the folder it was accepted in; once that folder is
// deleted, the next dialog starts where it would with nothing remembered.
void QtDialogsTest::folderDialogRemembersTheChosenFolderAVanishedOneIsForgotten()
{
    const QString folder = home_.filePath(QStringLiteral("Sets/Live"));
    QVERIFY(QDir().mkpath(folder));
    const QString chosen = withDialog(
        [&](QFileDialog &d) {
            d.setDirectory(folder);
            static_cast<QDialog &>(d).accept();
        },
        [&] { return dialogs_.browseForFolder(nullptr, QStringLiteral("Please select folder:")); });
    QCOMPARE(chosen, QDir::toNativeSeparators(folder));
    QCOMPARE(remembered_, QDir::toNativeSeparators(folder));

    QVERIFY(QDir(folder).removeRecursively());
    QString seen;
    withDialog([&](QFileDialog &d) { seen = d.directory().absolutePath(); d.reject(); },
               [&] { return dialogs_.browseForFolder(nullptr, QStringLiteral("Please select folder:")); });
    // dialogStartFolder(QString()) gives the start folder for an empty memory, so this check holds
    // whether or not home/Music exists.
    QCOMPARE(seen, QDir(platform::dialogStartFolder(QString())).absolutePath());
}

// With the playable extensions offered, the open dialog lists three filters: the caller's MP3
// filter, then audio files, then all files, each matching extensions in any letter case.
void QtDialogsTest::openFiltersMp3FirstThenAudioFilesThenAllAnyLetterCase()
{
    const QString folder = home_.filePath(QStringLiteral("Mixed"));
    // The names mix letter cases and include one non-audio file and one with no extension, so each
    // of the three filters lists a different set.
    for (const char *name : {"a.mp3", "B.MP3", "c.Mp3", "d.wav", "e.FLAC", "f.txt", "g"})
        testenv::writeFile(folder + QLatin1Char('/') + QLatin1String(name));
    // Seeding the memory makes the dialog open in this folder.
    remembered_ = folder;
    dialogs_.offerPlayable(players::playableExtensions());

    QStringList filters, shown, mp3, audio, all;
    withDialog(
        [&](QFileDialog &d) {
            filters = d.nameFilters();
            auto *combo = d.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            for (int i = 0; combo && i < combo->count(); ++i)
                shown << combo->itemText(i);
            mp3 = visibleNames(d);
            // value() gives an empty string past the end, so a short filter list fails the size
            // checks below instead of crashing here.
            d.selectNameFilter(filters.value(1));
            audio = visibleNames(d);
            d.selectNameFilter(filters.value(2));
            all = visibleNames(d);
            d.reject();
        },
        [&] { return dialogs_.showOpen(nullptr, QStringLiteral("t"), QStringLiteral("MP3 Files (*.mp3)|*.mp3|")); });

    // The combo texts are checked separately from nameFilters, because the label shown can differ
    // from the filter string the dialog matches with.
    QCOMPARE(filters.size(), 3);
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0), QStringLiteral("MP3 Files (*.mp3)"));
    QVERIFY2(shown.at(1).startsWith(QStringLiteral("Audio files (*.mp3 ")), qPrintable(shown.at(1)));
    QCOMPARE(shown.at(2), QStringLiteral("All files (*)"));
    // The sort puts B.MP3 first because upper-case letters sort before lower-case ones.
    QCOMPARE(mp3, QStringList({"B.MP3", "a.mp3", "c.Mp3"}));
    QCOMPARE(audio, QStringList({"B.MP3", "a.mp3", "c.Mp3", "d.wav", "e.FLAC"}));
    QCOMPARE(all, QStringList({"B.MP3", "a.mp3", "c.Mp3", "d.wav", "e.FLAC", "f.txt", "g"}));
}

QTEST_MAIN(QtDialogsTest)
#include "tst_qtdialogs.moc"
