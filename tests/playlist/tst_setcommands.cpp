// Saving and opening sets through the main window: what comes back after a
// restart, what the user is asked, and what a refused list leaves alone.
#include "platform/FileNames.h"
#include "players/EntryLevel.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistCommands.h"
#include "playlist/SetFile.h"
#include "settings/Preferences.h"
#include "support/MainWindowRig.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

namespace {

// Reads the playlist in order; item() counts positions from 1 to count(), while index(), level()
// and muted() in this file take rows from 0.
QStringList entries(MainWindowRig &rig)
{
    QStringList paths;
    for (int i = 1; i <= rig.list().count(); ++i)
        paths << rig.list().item(i);
    return paths;
}

// A failed QVERIFY here returns only from this helper, so the calling test goes on; the file is
// flushed and closed when the QFile leaves scope.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// One temporary folder serves every test in the class, so each test writes files under its own
// names.
class SetCommandsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Joins the folder and the name with one slash; at("a.mp3") gives "<temporary folder>/a.mp3".
    QString at(const QString &name) const { return dir_.path() + QLatin1Char('/') + name; }

private slots:
    void aSavedSetComesBackAfterARestart()
    {
        const QString file = at(QStringLiteral("evening.m3u8"));
        // The four paths cover a file in the set's folder, a path that does not exist, a name
        // decoded from a non-UTF-8 byte, and a repeat of the first; the check of entries(rig)
        // below expects all four back in this order.
        const QStringList paths{at(QStringLiteral("rain.mp3")), QStringLiteral("/gone/wind.ogg"),
                                platform::decodeFileName("/old/caf\xe9.mp3"), at(QStringLiteral("rain.mp3"))};
        {
            MainWindowRig rig;
            rig.form->startUp();
            rig.list().appendMany(paths);
            // Row 2 gets no level, so after opening it must read 0.0; row 3 gets a level and solo,
            // but only the level is expected back.
            rig.list().setData(rig.list().index(0), -7.5, players::kLevelRole);
            rig.list().setData(rig.list().index(1), true, players::kMutedRole);
            rig.list().setData(rig.list().index(3), 3.0, players::kLevelRole);
            rig.list().setData(rig.list().index(3), true, players::kSoloRole); // not part of the set
            // The loop option and the delay text go into the set, and opening it must restore both
            // on the form and in the preferences.
            rig.form->setLoopOption(1);
            settings::prefs::delay().setText(QStringLiteral("3"));
            rig.dialogs().fileAnswers.push_back(file);
            rig.form->playlistCommands().sets().saveListAs();
            QVERIFY(rig.dialogs().messages.empty());
            QCOMPARE(rig.dialogs().fileChoices.back(), platform::Dialogs::FileChoice::Save);

            // The next program run starts with other options and an empty list.
            rig.form->setLoopOption(0);
            settings::prefs::delay().setText(QStringLiteral("0"));
            // With the list empty, opening it asks no question, so no message answer is queued and
            // the message list must stay empty.
            rig.list().clear();
            rig.dialogs().fileAnswers.push_back(file);
            rig.form->playlistCommands().sets().openList();
            QVERIFY2(rig.dialogs().messages.empty(), qPrintable(rig.dialogs().messageTexts().join('\n')));
            QCOMPARE(entries(rig), paths);
            QCOMPARE(rig.list().level(0), -7.5);
            QVERIFY(rig.list().muted(1) && !rig.list().muted(0));
            QCOMPARE(rig.list().level(2), 0.0);
            QCOMPARE(rig.list().level(3), 3.0);
            QVERIFY(!rig.list().anySolo());
            QCOMPARE(rig.form->loopOption(), 1);
            QCOMPARE(settings::prefs::loopOption().value(), 1);
            QCOMPARE(settings::prefs::delay().text(), QStringLiteral("3"));
            // The file was saved and then opened, yet it is listed once.
            QCOMPARE(rig.form->playlistCommands().sets().recentLists(), QStringList{file});
        }
    }

    // No keeps the list and makes openListFile return false; Yes replaces the list rather than
    // adding to it, so "/kept.mp3" is gone and the relative names resolve against the set's
    // folder.
    void openingOverEntriesAsksFirst()
    {
        const QString file = at(QStringLiteral("two.m3u8"));
        writeBytes(file, "#EXTM3U\na.mp3\nb.mp3\n");
        MainWindowRig rig;
        rig.list().append(QStringLiteral("/kept.mp3"));
        rig.dialogs().messageAnswers.push_back(platform::MessageAnswer::No);
        QVERIFY(!rig.form->playlistCommands().sets().openListFile(file));
        QCOMPARE(entries(rig), QStringList{QStringLiteral("/kept.mp3")});
        QVERIFY(rig.dialogs().messages.back().text.contains(file));

        rig.dialogs().messageAnswers.push_back(platform::MessageAnswer::Yes);
        QVERIFY(rig.form->playlistCommands().sets().openListFile(file));
        QCOMPARE(entries(rig), (QStringList{at(QStringLiteral("a.mp3")), at(QStringLiteral("b.mp3"))}));
    }

    void aRefusedListChangesNothingAndSaysWhy()
    {
        const QString file = at(QStringLiteral("hostile.m3u8"));
        writeBytes(file, "#EXTM3U\n#CHORUSDECK-LOOP:1\nfine.mp3\nhttp://example.com/x.mp3\n");
        MainWindowRig rig;
        rig.form->startUp();
        rig.list().append(QStringLiteral("/kept.mp3"));
        QVERIFY(!rig.form->playlistCommands().sets().openListFile(file));
        // The refusal comes before the question about replacing the existing entry, so only one
        // message is shown.
        QCOMPARE(rig.dialogs().messages.size(), size_t(1)); // no question before the refusal
        QVERIFY(rig.dialogs().messages.back().text.contains(QStringLiteral("Line 4")));
        QCOMPARE(entries(rig), QStringList{QStringLiteral("/kept.mp3")});
        QCOMPARE(rig.form->loopOption(), 0);
        QVERIFY(rig.form->playlistCommands().sets().recentLists().isEmpty());
    }

    void aListDroppedOrGivenOnTheCommandLineOpens()
    {
        // The upper-case extension is still taken as a list; its entries come first, then the
        // dropped file. The list starts empty, so no question is asked.
        const QString file = at(QStringLiteral("dropped.M3U"));
        writeBytes(file, "one.mp3\n");
        // Any content is enough; the file only has to exist.
        writeBytes(at(QStringLiteral("extra.mp3")), "ID3");
        MainWindowRig rig;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(at(QStringLiteral("extra.mp3")))});
        rig.form->playlistCommands().dropPaths(data);
        QCOMPARE(entries(rig), (QStringList{at(QStringLiteral("one.mp3")), at(QStringLiteral("extra.mp3"))}));

        rig.dialogs().messageAnswers.push_back(platform::MessageAnswer::Yes);
        // Now the list has entries, so the Yes answer lets the opened list replace them.
        rig.form->openPaths({file}); // a later launch with the list
        QCOMPARE(entries(rig), QStringList{at(QStringLiteral("one.mp3"))});
    }

    void theFiveListsUsedLastAreOffered()
    {
        MainWindowRig rig;
        // Built from raw bytes and then decoded, so the name must survive the recent-lists store;
        // it is removed by those same bytes at the end.
        const QString odd = platform::decodeFileName(QFile::encodeName(dir_.path()) + "/caf\xe9.m3u8");
        QStringList saved;
        for (int i = 0; i < 6; ++i) {
            const QString file = i == 3 ? odd : at(QStringLiteral("set%1.m3u8").arg(i));
            rig.dialogs().fileAnswers.push_back(file);
            rig.form->playlistCommands().sets().saveListAs();
            saved.prepend(file);
        }
        // Saving one again brings it to the front without a second mention.
        rig.dialogs().fileAnswers.push_back(saved.at(2));
        rig.form->playlistCommands().sets().saveListAs();
        // After six saves, saved holds set5, set4, odd, set2, set1, set0, newest first. Saving odd
        // again gives odd, set5, set4, set2, set1: five kept, and set0 dropped.
        const QStringList expected{saved.at(2), saved.at(0), saved.at(1), saved.at(3), saved.at(4)};
        QCOMPARE(rig.form->playlistCommands().sets().recentLists(), expected);
        QVERIFY(expected.contains(odd));
        ::unlink((QFile::encodeName(dir_.path()) + "/caf\xe9.m3u8").constData());
    }
};

QTEST_MAIN(SetCommandsTest)
#include "tst_setcommands.moc"
