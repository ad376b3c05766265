#include "app/MainWindow.h"
#include "platform/FolderTrees.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistCommands.h"
#include "support/Fakes.h"
#include "support/MainWindowRig.h"
#include "support/TestEnvironment.h"
#include "ui/ErrorReport.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <memory>

using namespace playlist;

namespace {

// The main window over fake dialogs and a fake message loop.
struct Rig : MainWindowRig {
    PlaylistCommands &commands() { return form->playlistCommands(); }
    QStringList entries()
    {
        QStringList all;
        for (int i = 1; i <= list().count(); ++i)
            all << list().item(i);
        return all;
    }
    void select(int position)
    {
        QTreeView *view = form->playlistView();
        view->selectionModel()->select(list().index(position - 1), QItemSelectionModel::ClearAndSelect);
    }
    // Runs the folder import answering the two questions.
    void importFolder(const QString &extension, const QString &folder)
    {
        dialogs().inputAnswers.push_back(extension);
        dialogs().folderAnswers.push_back(folder);
        commands().importFolder();
    }
};

QMimeData *fileList(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private slots:
    void removingEntries();
    void addFilesDialog();
    void folderImportQuestions();
    void folderImportTree();
    void folderImportRulesForNames();
    void folderImportOfLinksAndUnreadableFolders();
    void dragOver();
    void dropMixingFilesAndFolders();
    void sampleFiles();
};

void CommandsTest::removingEntries()
{
    Rig rig;
    QTreeView *view = rig.form->playlistView();
    rig.form->show();

    // An empty list: Delete, double-click and Clear do nothing, silently.
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    rig.commands().doubleClick();
    rig.commands().clearList();
    QCOMPARE(rig.list().count(), 0);
    QVERIFY(rig.dialogs().messages.empty());

    for (const char *p : {"/m/1.mp3", "/m/2.mp3", "/m/3.mp3", "/m/1.mp3"})
        rig.list().append(QString::fromLatin1(p));
    QCOMPARE(rig.list().count(), 4); // duplicates are separate entries

    // Nothing selected: nothing removed.
    view->selectionModel()->clearSelection();
    QTest::keyClick(view, Qt::Key_Delete);
    rig.commands().doubleClick();
    QCOMPARE(rig.list().count(), 4);

    // Delete with every modifier removes the selected entry; the gap closes.
    rig.select(2);
    QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(rig.entries(), QStringList({"/m/1.mp3", "/m/3.mp3", "/m/1.mp3"}));

    // Other keys do nothing.
    rig.select(1);
    rig.commands().keyDown(Qt::Key_Backspace);
    rig.commands().keyDown(Qt::Key_Insert);
    QCOMPARE(rig.list().count(), 3);

    // A real double-click on a row removes that row.
    const QRect row3 = view->visualRect(rig.list().index(2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row3.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row3.center());
    QCOMPARE(rig.entries(), QStringList({"/m/1.mp3", "/m/3.mp3"}));

    rig.commands().clearList();
    QCOMPARE(rig.list().count(), 0);
    QVERIFY(rig.dialogs().messages.empty());
}

void CommandsTest::addFilesDialog()
{
    Rig rig;
    auto &d = rig.dialogs();

    // Cancel: nothing appended, no message.
    rig.commands().addFiles();
    QCOMPARE(rig.list().count(), 0);
    QVERIFY(d.messages.empty());
    QCOMPARE(d.openTitles.back(), QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QCOMPARE(d.openFilters.back(), QStringLiteral("MP3 Files (*.mp3)|*.mp3|"));

    // The picked files in the dialog's order, paths as the dialog gave them.
    d.openAnswers = {{"/music/One.mp3"}, {"/music/c.mp3", "/music/a.mp3", "/music/b c.mp3"}};
    rig.commands().addFiles();
    rig.commands().addFiles();
    QCOMPARE(rig.entries(), QStringList({"/music/One.mp3", "/music/c.mp3", "/music/a.mp3", "/music/b c.mp3"}));

    // Picking a listed file again lists it again.
    rig.list().clear();
    d.openAnswers = {{"/x.mp3", "/y.mp3"}, {"/x.mp3", "/y.mp3"}};
    rig.commands().addFiles();
    rig.commands().addFiles();
    QCOMPARE(rig.entries(), QStringList({"/x.mp3", "/y.mp3", "/x.mp3", "/y.mp3"}));
    QVERIFY(d.messages.empty());
    QCOMPARE(d.openTitles.size(), size_t(5));
}

void CommandsTest::folderImportQuestions()
{
    QTemporaryDir tree;
    trees::make(tree.path(), {"a.mp3"});
    Rig rig;
    auto &d = rig.dialogs();

    // Cancel in the input box: no folder dialog, no pointer change.
    rig.form->setMousePointer(ui::Pointer::Custom);
    rig.commands().importFolder();
    QCOMPARE(d.inputPrompts.back(), QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all "
                                                   "txt files, doc for all doc files, etc.)"));
    QCOMPARE(d.inputDefaults.back(), QStringLiteral("mp3"));
    QCOMPARE(d.inputTitles.back(), QStringLiteral("Chorusdeck"));
    QVERIFY(d.folderTitles.empty());
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Custom);

    // Cancel in the folder dialog: nothing either.
    d.inputAnswers = {QStringLiteral("mp3")};
    rig.commands().importFolder();
    QCOMPARE(d.folderTitles.back(), QStringLiteral("Please select folder:"));
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Custom);
    QCOMPARE(rig.list().count(), 0);

    // The hourglass is up while the scan runs and the default pointer after.
    int hourglassYields = 0;
    rig.platform.loop.onYield = [&] {
        if (rig.form->mousePointer() == ui::Pointer::Hourglass)
            ++hourglassYields;
    };
    rig.importFolder("mp3", tree.path());
    QVERIFY(rig.platform.loop.yields > 0);
    QCOMPARE(hourglassYields, rig.platform.loop.yields);
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    QCOMPARE(rig.entries(), QStringList({tree.path() + "/a.mp3"}));

    // An empty folder: nothing appended, no message, default pointer.
    QTemporaryDir empty;
    rig.importFolder("mp3", empty.path());
    QCOMPARE(rig.list().count(), 1);
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
    QVERIFY(d.messages.empty());
}

void CommandsTest::folderImportTree()
{
    QTemporaryDir dir;
    const QString r = dir.path();
    // R holds B and A (made in that order), A holds A1, B holds B1.
    trees::make(r, {"B/b.mp3", "B/B1/b1.mp3", "A/A1/a1.mp3", "A/a.mp3", "r.mp3", "A/.hidden/h.mp3", "A/x.wav"});
    Rig rig;
    rig.list().append(QStringLiteral("/already.mp3"));
    rig.importFolder("mp3", r);
    QCOMPARE(rig.entries(), QStringList({"/already.mp3", r + "/r.mp3", r + "/A/a.mp3", r + "/B/b.mp3",
                                         r + "/A/A1/a1.mp3", r + "/B/B1/b1.mp3"}));

    // A folder chosen with a doubled separator in front keeps it but at the
    // very start, where the root's doubling is reduced.
    rig.list().clear();
    rig.importFolder("wav", "/" + r);
    QCOMPARE(rig.entries(), QStringList({r + "/A/x.wav"}));
    QVERIFY(rig.dialogs().messages.empty());
}

void CommandsTest::folderImportRulesForNames()
{
    QTemporaryDir dir;
    const QString r = dir.path();
    trees::make(r, {"song.MP3", "~x.mp3", "a~.mp3", ".hidden.mp3", "NoDot", "notes.txt", "a.mp3/in.mp3",
                    "a.mp3/~y.mp3", "Sub/.h/deep.mp3", "Sub/.h2", "Sub/c.Mp3"});
    Rig rig;

    // Extension used as typed, matching ignores case; "~" names skipped;
    // hidden files taken, hidden folders not entered; the folder a.mp3 is
    // searched but is no entry itself.
    rig.importFolder("mp3", r);
    QCOMPARE(rig.entries(), QStringList({r + "/.hidden.mp3", r + "/a~.mp3", r + "/song.MP3", r + "/a.mp3/in.mp3",
                                         r + "/Sub/c.Mp3"}));

    // "*": every file, names without a dot and hidden ones included.
    rig.list().clear();
    rig.importFolder("*", r);
    QCOMPARE(rig.entries(), QStringList({r + "/.hidden.mp3", r + "/a~.mp3", r + "/NoDot", r + "/notes.txt",
                                         r + "/song.MP3", r + "/a.mp3/in.mp3", r + "/Sub/.h2", r + "/Sub/c.Mp3"}));

    // Typed as is: " mp3" and ".mp3" are other patterns.
    rig.list().clear();
    rig.importFolder(" mp3", r);
    rig.importFolder(".mp3", r);
    QCOMPARE(rig.list().count(), 0);
    QVERIFY(rig.dialogs().messages.empty());
}

void CommandsTest::folderImportOfLinksAndUnreadableFolders()
{
    QTemporaryDir dir;
    const QString r = dir.path();
    trees::make(r, {"a.mp3", "A/b.mp3", "A/Locked/secret.mp3", "A/Locked/L/deep.mp3", "B/c.mp3", "B/B1/d.mp3"});
    QVERIFY(trees::link(r, r + "/A/up"));
    Rig rig;

    // A link back up the tree: the import ends, every file once.
    rig.importFolder("mp3", r);
    QCOMPARE(rig.entries(), QStringList({r + "/a.mp3", r + "/A/b.mp3", r + "/B/c.mp3", r + "/A/Locked/secret.mp3",
                                         r + "/B/B1/d.mp3", r + "/A/Locked/L/deep.mp3"}));

    trees::PermissionsApply permissions;
    if (!permissions.active())
        QSKIP("permission bits do not apply to this test process");
    trees::LockedFolder locked(r + "/A/Locked");
    rig.list().clear();
    rig.importFolder("mp3", r);
    // One report at 116 naming the folder; everything else imported.
    QCOMPARE(rig.dialogs().messages.size(), size_t(1));
    const auto &box = rig.dialogs().messages.front();
    QCOMPARE(box.title, QStringLiteral("Application Error"));
    QVERIFY(box.style == (platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}));
    QVERIFY2(box.text.contains(r + "/A/Locked"), qPrintable(box.text));
    QVERIFY2(box.text.endsWith(QStringLiteral("\r\nin Chorusdeck11/7/2013.Form1.PushButton3_Click at line 116\r\r"
                                              "Please email screenshot of this message to ") +
                               ui::kSupportEmail),
             qPrintable(box.text));
    QCOMPARE(rig.entries(), QStringList({r + "/a.mp3", r + "/A/b.mp3", r + "/B/c.mp3", r + "/B/B1/d.mp3"}));
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);

    // The chosen folder itself unreadable: the report, nothing appended.
    rig.list().clear();
    rig.dialogs().messages.clear();
    rig.importFolder("mp3", r + "/A/Locked");
    QCOMPARE(rig.dialogs().messages.size(), size_t(1));
    QCOMPARE(rig.list().count(), 0);
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);
}

void CommandsTest::dragOver()
{
    Rig rig;
    QMimeData text;
    text.setText(QStringLiteral("/m/a.mp3"));
    int effect = int(Qt::CopyAction);
    rig.commands().dragOver(text, effect);
    QCOMPARE(effect, 0);

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.mp3"))});
    effect = int(Qt::CopyAction);
    rig.commands().dragOver(web, effect);
    QCOMPARE(effect, 0);

    std::unique_ptr<QMimeData> files(fileList({"/m/a.mp3"}));
    effect = int(Qt::MoveAction);
    rig.commands().dragOver(*files, effect);
    QCOMPARE(effect, int(Qt::MoveAction)); // the platform's proposal stands

    // Through the window: text is refused, files are taken.
    QWidget *viewport = rig.form->playlistView()->viewport();
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &textEnter);
    QVERIFY(!textEnter.isAccepted());
    QDragEnterEvent filesEnter(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &filesEnter);
    QVERIFY(filesEnter.isAccepted());
    QCOMPARE(filesEnter.dropAction(), Qt::CopyAction);
}

void CommandsTest::dropMixingFilesAndFolders()
{
    QTemporaryDir dir;
    const QString r = dir.path();
    trees::make(r, {"x/a.mp3", "x/b.wav", "x/notes.txt", "x/~t.mp3", "Music/a.mp3", "Music/~tmp.mp3",
                    "Music/Live/b.mp3", "Music/.cache/c.mp3", "Music/.h.mp3", "Empty/", "Other/z", ".Hidden/y.mp3"});
    QVERIFY(trees::link(r + "/Music", r + "/Music/Live/loop"));
    Rig rig;
    int yieldsWithListShown = 0;
    rig.platform.loop.onYield = [&] {
        // The entries of items before a folder are listed while it is scanned.
        if (rig.list().count() >= 2)
            ++yieldsWithListShown;
    };

    std::unique_ptr<QMimeData> data(fileList({r + "/x/a.mp3", r + "/x/b.wav", r + "/Music", r + "/gone.mp3",
                                              r + "/x/notes.txt", r + "/x/~t.mp3", r + "/Empty", r + "/Other/",
                                              r + "/.Hidden"}));
    rig.commands().dropPaths(*data);

    QCOMPARE(rig.entries(), QStringList({r + "/x/a.mp3", r + "/x/b.wav", r + "/Music/.h.mp3", r + "/Music/a.mp3",
                                         r + "/Music/Live/b.mp3", r + "/x/notes.txt", r + "/x/~t.mp3",
                                         r + "/Other/z", r + "/.Hidden/y.mp3"}));
    QVERIFY(yieldsWithListShown > 0);
    QVERIFY(rig.dialogs().messages.empty());
    QCOMPARE(rig.form->mousePointer(), ui::Pointer::Default);

    // Two folders together, then the same file in a second drop.
    rig.list().clear();
    std::unique_ptr<QMimeData> two(fileList({r + "/Other", r + "/x"}));
    rig.commands().dropPaths(*two);
    std::unique_ptr<QMimeData> again(fileList({r + "/Other/z"}));
    rig.commands().dropPaths(*again);
    QCOMPARE(rig.entries(), QStringList({r + "/Other/z", r + "/x/a.mp3", r + "/x/b.wav", r + "/x/notes.txt",
                                         r + "/Other/z"}));

    // A folder with an unreadable sub-folder: the rest of it, silently.
    trees::PermissionsApply permissions;
    if (!permissions.active())
        QSKIP("permission bits do not apply to this test process");
    trees::LockedFolder locked(r + "/Music/Live");
    rig.list().clear();
    std::unique_ptr<QMimeData> music(fileList({r + "/Music", r + "/Music/Live", r + "/x/a.mp3"}));
    rig.commands().dropPaths(*music);
    QCOMPARE(rig.entries(), QStringList({r + "/Music/.h.mp3", r + "/Music/a.mp3", r + "/x/a.mp3"}));
    QVERIFY(rig.dialogs().messages.empty());
}

void CommandsTest::sampleFiles()
{
    Rig rig;
    const QString program = rig.programFolder.path();
    auto &d = rig.dialogs();
    const QString question = QStringLiteral("Would you like this software to open the folder where these sample "
                                            "files are stored (so that you can view them before working with them)?");

    // No sample folder: nothing appended, no report, the question all the same.
    d.messageAnswers = {platform::MessageAnswer::Yes};
    rig.commands().addSamples();
    QCOMPARE(rig.list().count(), 0);
    QCOMPARE(d.messages.size(), size_t(1));
    QCOMPARE(d.messages[0].text, question);
    QVERIFY(d.messages[0].style.buttons == platform::MessageButtons::YesNo);
    QCOMPARE(d.messages[0].title, QStringLiteral("Chorusdeck"));
    QCOMPARE(rig.platform.shell.openedFolders, QStringList({program + "/Samples/"}));

    trees::make(program, {"Samples/two.mp3", "Samples/one.mp3", "Samples/~read me.txt", "Samples/.h",
                          "Samples/Sub/not.mp3"});
    rig.list().append(QStringLiteral("/first.mp3"));
    d.messageAnswers = {platform::MessageAnswer::No, platform::MessageAnswer::No};
    rig.commands().addSamples();
    rig.commands().addSamples();
    const QStringList once = {program + "/Samples/.h", program + "/Samples/one.mp3", program + "/Samples/two.mp3",
                              program + "/Samples/~read me.txt"};
    QCOMPARE(rig.entries(), QStringList({"/first.mp3"}) + once + once);
    QCOMPARE(d.messages.size(), size_t(3));
    QCOMPARE(rig.platform.shell.openedFolders.size(), 1); // No opens nothing
}

QTEST_MAIN(CommandsTest)
#include "tst_playlistcommands.moc"
