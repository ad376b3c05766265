// What the playlist rows tell about their players while a start is in
// effect: icon, tooltip and screen-reader description, following the entry
// through removals and additions, cleared by the stop, read only while needed.

#include "Rig.h"

#include "playback/PlayerStates.h"
#include "players/PlayerStatus.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QIcon>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

using players::PlayerStatus;
using players::PlayState;
using players::Silence;

namespace {

// Reads what the playlist rows show, namely tooltip, icon and accessible description, by 1-based
// position.
struct StateRig : Rig {
    playback::PlayerStates &states() { return startStop().playerStates(); }

    // Positions count from 1 and model rows from 0, hence position - 1; the tooltip role carries
    // the state text.
    QString tip(int position) const { return form->playlist().index(position - 1).data(Qt::ToolTipRole).toString(); }
    QStringList tips() const
    {
        QStringList all;
        for (int i = 1; i <= form->playlist().count(); ++i)
            all << tip(i);
        return all;
    }
    QIcon icon(int position) const
    {
        return form->playlist().index(position - 1).data(Qt::DecorationRole).value<QIcon>();
    }
    // What a screen reader reads as the row's description.
    QString spoken(int position) const
    {
        // Lays out the items so the accessible table has cells to return, which a shown window
        // would already have done.
        form->playlistView()->doItemsLayout(); // as the shown window has by now
        // Reads through the view's accessible table, so the text checked is what a screen reader
        // gets rather than only the model's data.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(form->playlistView());
        QAccessibleInterface *cell = list->tableInterface()->cellAt(position - 1, 0);
        // A missing cell yields a marker no state text equals, so the comparison fails visibly.
        return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
    }
    // Playlist::remove takes the 1-based position, as the row checks after each removal show.
    void removeEntry(int position) { form->playlist().remove(position); }
};

} // namespace

class PlayerStatesTest : public QObject {
    Q_OBJECT
private slots:
    void idle_rowsShowNoState();
    void start_everyRowTellsItsState();
    void loopOption_readsPlayingLoops();
    void stateTexts_data();
    void stateTexts();
    void staggeredStart_laterEntriesWait();
    void finishedFiles_showFinished_andReadingEnds();
    void stateFollowsEntry_whenRowsAreRemovedOrAdded();
    void clearList_duringPlayback();
    void stop_clearsEveryState();
    void stopDuringWait_leavesNoState();
    void unchangedStates_changeNoRow();
    void rowsKeepTheirHeight();
    void tooltipOfRow_isItsState();
};

// Before any start, no row has text or an icon and no player status is queried.
void PlayerStatesTest::idle_rowsShowNoState()
{
    StateRig rig;
    rig.addEntries(2);
    QCoreApplication::processEvents();
    QCOMPARE(rig.tips(), (QStringList{"", ""}));
    QVERIFY(rig.icon(1).isNull());
    QCOMPARE(rig.spoken(1), QString());
    QVERIFY(!rig.states().reading());
    // statusQueries counts how often the fake players were asked for their status.
    QCOMPARE(rig.players().statusQueries, 0);
}

void PlayerStatesTest::start_everyRowTellsItsState()
{
    StateRig rig;
    rig.addEntries(3);
    rig.press();
    // Shown as soon as the command has handed control back.
    QCoreApplication::processEvents();
    QCOMPARE(rig.tips(), (QStringList{"Playing", "Playing", "Playing"}));
    QCOMPARE(rig.spoken(2), QStringLiteral("Playing"));
    QVERIFY(!rig.icon(1).isNull());
    QVERIFY(rig.states().reading());
    // followed() counts the entries whose player this start still tracks.
    QCOMPARE(rig.states().followed(), 3);
}

// With the loop option on, every row reads "Playing, loops" and all rows share one icon.
void PlayerStatesTest::loopOption_readsPlayingLoops()
{
    StateRig rig;
    rig.addEntries(2);
    rig.form->setLoopOption(1);
    rig.press();
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Playing, loops", "Playing, loops"}));
    // Equal cache keys mean the rows got the same icon, not just one that looks alike.
    QCOMPARE(rig.icon(1).cacheKey(), rig.icon(2).cacheKey());
}

void PlayerStatesTest::stateTexts_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("silence");
    QTest::addColumn<QString>("text");
    // States are kept as ints, so the data table needs no registered enum types.
    auto row = [](const char *name, PlayState s, Silence q, const char *text) {
        QTest::newRow(name) << int(s) << int(q) << QString::fromUtf8(text);
    };
    row("waiting", PlayState::Waiting, Silence::None, "Waiting to start");
    row("playing", PlayState::Playing, Silence::None, "Playing");
    row("looping", PlayState::Looping, Silence::None, "Playing, loops");
    row("finished", PlayState::Finished, Silence::None, "Finished");
    row("stopped", PlayState::Stopped, Silence::None, "Stopped");
    row("not audio", PlayState::Finished, Silence::NotAudio, "Silent: not an audio file");
    row("missing", PlayState::Finished, Silence::FileNotFound, "Silent: file not found");
    row("unreadable", PlayState::Finished, Silence::CannotRead, "Silent: cannot be read");
    row("undecodable", PlayState::Finished, Silence::CannotDecode, "Silent: cannot be decoded");
    row("open-file limit", PlayState::Finished, Silence::TooManyOpenFiles, "Silent: too many open files");
    row("slow open", PlayState::Finished, Silence::OpeningTookTooLong, "Silent: opening took too long");
    // The clock runs on without a device: "Playing" would be untrue.
    row("no device", PlayState::Playing, Silence::NoOutputDevice, "Silent: no sound output device");
}

// Gives the second entry each state in turn and checks its tooltip and description while the first
// entry still plays.
void PlayerStatesTest::stateTexts()
{
    QFETCH(int, state);
    QFETCH(int, silence);
    QFETCH(QString, text);
    StateRig rig;
    rig.addEntries(3);
    rig.press();
    // setStatus takes the zero-based player slot, so slot 1 is entry 2.
    rig.players().setStatus(1, {PlayState(state), Silence(silence)});
    // refresh() makes the rows pick up the new status at once.
    rig.states().refresh();
    QCOMPARE(rig.tip(2), text);
    QCOMPARE(rig.spoken(2), text);
    QCOMPARE(rig.tip(1), QStringLiteral("Playing"));
    QVERIFY(!rig.icon(2).isNull());
    // Each kind of state has a picture of its own; all silent ones share one.
    const bool samePicture = rig.icon(2).cacheKey() == rig.icon(1).cacheKey();
    // Only a plain Playing status shares entry 1's icon; every other state, silent Playing
    // included, has a different one.
    QCOMPARE(samePicture, state == int(PlayState::Playing) && silence == int(Silence::None));
}

// With a 1 s delay, at 1.5 s entries 1 and 2 have started and entry 3 waits; once press returns,
// all three play.
void PlayerStatesTest::staggeredStart_laterEntriesWait()
{
    StateRig rig;
    rig.addEntries(3);
    rig.setDelay("1");
    QStringList during;
    // The fake loop runs this callback while press() is still issuing the staggered starts.
    rig.loop().at(rig.loop().now() + 1.5, [&] {
        rig.states().refresh();
        during = rig.tips();
    });
    rig.press();
    QCOMPARE(during, (QStringList{"Playing", "Playing", "Waiting to start"}));
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Playing", "Playing", "Playing"}));
}

// Rows show finished and silent states; reading stops once no player can change any more, while
// the states stay until the stop.
void PlayerStatesTest::finishedFiles_showFinished_andReadingEnds()
{
    StateRig rig;
    rig.addEntries(3);
    rig.press();
    rig.states().refresh();
    rig.players().finish(0);
    rig.players().setStatus(2, {PlayState::Finished, Silence::NotAudio});
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Finished", "Playing", "Silent: not an audio file"}));
    QVERIFY(rig.states().reading()); // entry 2 still plays
    rig.players().finish(1);
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Finished", "Finished", "Silent: not an audio file"}));
    // Nothing left that could change before the next start.
    QVERIFY(!rig.states().reading());
    // The states stay until the stop.
    QCOMPARE(rig.caption(), QStringLiteral("Stop"));
}

// A state stays with its entry, not its row number, as rows are removed and added during playback.
void PlayerStatesTest::stateFollowsEntry_whenRowsAreRemovedOrAdded()
{
    StateRig rig;
    rig.addEntries(4);
    rig.press();
    rig.states().refresh();
    rig.players().finish(2); // entry 3
    rig.players().setStatus(3, {PlayState::Finished, Silence::FileNotFound}); // entry 4
    rig.states().refresh();

    rig.removeEntry(2); // entries 3 and 4 move up
    QCOMPARE(rig.tips(), (QStringList{"Playing", "Finished", "Silent: file not found"}));
    rig.players().finish(0);
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Finished", "Finished", "Silent: file not found"}));

    // An entry added during playback has no player: no state, but its path
    // lines up with the others.
    rig.list().append(QStringLiteral("/music/new.mp3"));
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Finished", "Finished", "Silent: file not found", ""}));
    QCOMPARE(rig.spoken(4), QString());
    QVERIFY(!rig.icon(4).isNull());
    // The centre pixel of a 12-pixel rendering is fully transparent: an icon is present but draws
    // nothing.
    QCOMPARE(rig.icon(4).pixmap(12).toImage().pixelColor(6, 6).alpha(), 0);

    rig.removeEntry(1);
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Finished", "Silent: file not found", ""}));
    // Two entries remain followed; the entry added during playback never had a player.
    QCOMPARE(rig.states().followed(), 2);
}

// Clearing the list during playback drops every followed entry; entries added afterwards show
// nothing, and the next press still stops.
void PlayerStatesTest::clearList_duringPlayback()
{
    StateRig rig;
    rig.addEntries(3);
    rig.press();
    rig.states().refresh();
    rig.form->playlist().clear();
    rig.states().refresh();
    QCOMPARE(rig.states().followed(), 0);
    // New entries after the clear have no player of this start.
    rig.addEntries(2);
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"", ""}));
    QVERIFY(rig.icon(1).isNull());
    rig.press(); // stop
    QCOMPARE(rig.caption(), QStringLiteral("Start Playing"));
}

// The stop clears texts, descriptions and icons and ends reading and following; statuses are no
// longer queried until the next start brings the states back.
void PlayerStatesTest::stop_clearsEveryState()
{
    StateRig rig;
    rig.addEntries(3);
    rig.press();
    rig.states().refresh();
    rig.players().finish(1);
    rig.states().refresh();
    rig.press();
    QCOMPARE(rig.tips(), (QStringList{"", "", ""}));
    QCOMPARE(rig.spoken(1), QString());
    QVERIFY(rig.icon(1).isNull()); // no room kept for an icon either
    QVERIFY(!rig.states().reading());
    QCOMPARE(rig.states().followed(), 0);
    // Nothing is read while nothing plays.
    const int queries = rig.players().statusQueries;
    QCoreApplication::processEvents();
    QCOMPARE(rig.players().statusQueries, queries);

    // The next start shows states again.
    rig.press();
    rig.states().refresh();
    QCOMPARE(rig.tips(), (QStringList{"Playing", "Playing", "Playing"}));
}

// Stopping 1 s into a 2 s delay, while later entries still wait, leaves no state on any row.
void PlayerStatesTest::stopDuringWait_leavesNoState()
{
    StateRig rig;
    rig.addEntries(3);
    rig.setDelay("2");
    rig.loop().at(rig.loop().now() + 1, [&] {
        rig.states().refresh();
        rig.press(); // stop
    });
    rig.press();
    QCoreApplication::processEvents();
    QCOMPARE(rig.tips(), (QStringList{"", "", ""}));
    QVERIFY(!rig.states().reading());
}

// A refresh that finds nothing new emits no dataChanged; one changed player emits a single signal
// covering just its row.
void PlayerStatesTest::unchangedStates_changeNoRow()
{
    StateRig rig;
    rig.addEntries(5);
    rig.press();
    rig.states().refresh();
    QSignalSpy changes(&rig.form->playlist(), &QAbstractItemModel::dataChanged);
    rig.states().refresh();
    QCOMPARE(changes.count(), 0);

    rig.players().finish(3);
    rig.states().refresh();
    QCOMPARE(changes.count(), 1);
    const auto top = changes.at(0).at(0).value<QModelIndex>();
    const auto bottom = changes.at(0).at(1).value<QModelIndex>();
    // finish(3) is the fourth entry, model row 3, so the signal's first and last index are both
    // row 3.
    QCOMPARE(top.row(), 3);
    QCOMPARE(bottom.row(), 3);
}

// Showing states must keep row 3's top and height the same, and the icon size must fit within the
// row.
void PlayerStatesTest::rowsKeepTheirHeight()
{
    StateRig rig;
    rig.addEntries(3);
    rig.form->show();
    QTreeView *view = rig.form->playlistView();
    const QRect before = view->visualRect(rig.list().index(2));
    rig.press();
    rig.states().refresh();
    QCoreApplication::processEvents();
    const QRect during = view->visualRect(rig.list().index(2));
    QCOMPARE(during.top(), before.top());
    QCOMPARE(during.height(), before.height());
    QVERIFY(view->iconSize().height() <= during.height());
}

// A real tooltip event on the second entry's row, sent to the viewport, makes the view show that
// entry's state text.
void PlayerStatesTest::tooltipOfRow_isItsState()
{
    StateRig rig;
    rig.addEntries(2);
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    QTreeView *view = rig.form->playlistView();
    rig.press();
    rig.players().finish(1);
    rig.states().refresh();
    const QPoint at = view->visualRect(rig.list().index(1)).center();
    // The event carries the viewport point and its global position, as a hovering mouse would.
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &help);
    // QTRY_COMPARE allows time for the tooltip to come up.
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Finished"));
}

QTEST_MAIN(PlayerStatesTest)
#include "tst_playerstates.moc"
