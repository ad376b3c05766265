// The playlist's menu and keys over fake players: levels, mute and solo
// reach the playing instances, entries play and stop alone, the volume and
// the fades are kept, and each row says what it does and where it is.

#include "app/ListMenu.h"
#include "app/MainWindow.h"
#include "playback/StartStop.h"
#include "players/EntryLevel.h"
#include "playlist/Playlist.h"
#include "settings/Preferences.h"
#include "settings/SettingsStore.h"
#include "support/MainWindowRig.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <cmath>

using Item = app::ListMenu::Item;

// Each slot runs on a fresh rig built by init, with four entries and the playlist focused. The
// helpers drive the window only through its selection, its keys and its start button, and read the
// results back from the list model and the fake players.
class ListMenuTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void levelKeysShapeTheSelectedRowsAndTheirPlayingInstances();
    void typedLevelIsCheckedAndKept();
    void muteAndSoloSilenceExactlyTheRightInstances();
    void entriesPlayAndStopAloneAndStopEndsThemAll();
    void stopAndRemoveStopsOnlyThatEntryAndItsStateGoesWithIt();
    void volumeAndFadesAreStoredAndGivenToThePlayers();
    void rowsTellTheirPositionWhenAsked();
    void menuOpensFromMouseMenuKeyAndShiftF10WithEachItemsKey();

private:
    void select(const QList<int> &rows);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QString description(int row) const;
    // Clicks the start button, which toggles: a second call stops what the first started, so each
    // test counts its calls to know whether things are playing.
    void start() { form().button(app::Command::StartOrStop)->click(); }
    app::MainWindow &form() const { return *rig_->form; }
    fakes::PlayerArray &players() { return rig_->platform.players; }

    // Owned here and reset in cleanup, so no player, setting or queued dialog answer carries over
    // from one test into the next.
    std::unique_ptr<MainWindowRig> rig_;
};

void ListMenuTest::init()
{
    rig_ = std::make_unique<MainWindowRig>();
    // Everything below needs the rig's window up and active; if it is not, the test fails here
    // before any entry is added.
    QVERIFY(rig_->startActive());
    // Four entries, /music/1.mp3 to /music/4.mp3, at rows 0 to 3; when playback starts, player
    // index 2 plays row 2's file, as checked in the play-and-stop test.
    for (int i = 1; i <= 4; ++i)
        rig_->list().append(QStringLiteral("/music/%1.mp3").arg(i));
    // Key clicks go to the playlist view, so it holds the focus for the list's shortcuts to fire.
    form().playlistView()->setFocus();
}

void ListMenuTest::cleanup() { rig_.reset(); }

void ListMenuTest::select(const QList<int> &rows)
{
    QItemSelectionModel *selection = form().listSelection();
    // The old selection is cleared first, so exactly the rows passed end up selected; an empty
    // list leaves nothing selected and the current index where it was.
    selection->clearSelection();
    for (int row : rows)
        selection->select(rig_->list().index(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!rows.isEmpty())
        selection->setCurrentIndex(rig_->list().index(rows.first()), QItemSelectionModel::NoUpdate);
}

void ListMenuTest::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(form().playlistView(), Qt::Key(key), modifiers);
}

QString ListMenuTest::description(int row) const
{
    // The accessible description is where the tests read each row's state, level, position and
    // mute.
    return rig_->list().data(rig_->list().index(row), Qt::AccessibleDescriptionRole).toString();
}

void ListMenuTest::levelKeysShapeTheSelectedRowsAndTheirPlayingInstances()
{
    start();
    select({1, 2});
    key(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier); // -6 dB
    key(Qt::Key_Up, Qt::ControlModifier);                        // +1 dB
    // −6 then +1 gives −5 dB on both selected rows; row 0 was not selected, so it stays at 0 dB
    // and its player at the unchanged gain of 0.5.
    QCOMPARE(rig_->list().level(1), -5.0);
    QCOMPARE(rig_->list().level(2), -5.0);
    QCOMPARE(rig_->list().level(0), 0.0);
    QCOMPARE(players().gain(1), players::gainFor(-5, true));
    QCOMPARE(players().gain(0), 0.5f);
    // The text uses U+2212, the minus sign, not an ASCII hyphen, so the expected string is built
    // from that character.
    QVERIFY(description(1).contains(QString(QChar(0x2212)) + QStringLiteral("5 dB")));
    // Kept through a stop and a start, and given to the new instances.
    start();
    start();
    // Row 2's player is a new instance after the restart, so its −5 dB can only have come from the
    // level kept in the list.
    QCOMPARE(players().gain(2), players::gainFor(-5, true));
    // Never beyond what the program offers.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    // Four 6 dB steps from −5 would reach +19 dB; the check expects them to stop at kMaxLevelDb
    // instead.
    QCOMPARE(rig_->list().level(1), players::kMaxLevelDb);
    // Ctrl+0 puts the level back to 0 dB, and the player's gain back to the plain 0.5.
    key(Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(rig_->list().level(1), 0.0);
    QCOMPARE(players().gain(1), 0.5f);
    // QTRY waits for the description to show Playing again; at 0 dB the description names no level
    // at all.
    QTRY_VERIFY(description(1).startsWith(QStringLiteral("Playing")));
    QVERIFY(!description(1).contains(QStringLiteral("dB")));
}

void ListMenuTest::typedLevelIsCheckedAndKept()
{
    // Answers are queued in order; each Ctrl+L prompt takes the next one.
    select({3});
    rig_->dialogs().inputAnswers = {QStringLiteral("loud"), QString(QChar(0x2212)) + QStringLiteral("12.5")};
    key(Qt::Key_L, Qt::ControlModifier);
    // "loud" is refused with exactly one message, and row 3 keeps its 0 dB.
    QCOMPARE(rig_->dialogs().messages.size(), size_t(1)); // not a number: said so, nothing changed
    QCOMPARE(rig_->list().level(3), 0.0);
    key(Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(rig_->list().level(3), -12.5);
    // The prompt is filled with the row's level at that moment, still 0 after the refused answer.
    QCOMPARE(rig_->dialogs().inputDefaults.back(), QStringLiteral("0"));
    // Cancel changes nothing; outside the range is refused.
    rig_->dialogs().inputAnswers = {QString(), QStringLiteral("40")};
    key(Qt::Key_L, Qt::ControlModifier);
    key(Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(rig_->list().level(3), -12.5);
    QCOMPARE(rig_->dialogs().messages.size(), size_t(2));
}

void ListMenuTest::muteAndSoloSilenceExactlyTheRightInstances()
{
    start();
    select({0});
    // M toggles mute on the selected rows: the muted row's player drops to gain 0, while row 1
    // keeps 0.5.
    key(Qt::Key_M);
    QCOMPARE(players().gain(0), 0.0f);
    QCOMPARE(players().gain(1), 0.5f);
    QVERIFY(description(0).endsWith(QStringLiteral("muted")));
    select({1, 2});
    // S solos rows 1 and 2, so row 3 falls silent; row 0 stays silent because it is muted, not
    // because of the solo.
    key(Qt::Key_S);
    QCOMPARE(players().gain(0), 0.0f);
    QCOMPARE(players().gain(1), 0.5f);
    QCOMPARE(players().gain(2), 0.5f);
    QCOMPARE(players().gain(3), 0.0f);
    // Mute wins over solo; unmuted, the solo entry sounds again.
    select({1});
    // Pressed twice, M mutes and then unmutes row 1, which sounds again because it is still
    // soloed.
    key(Qt::Key_M);
    QCOMPARE(players().gain(1), 0.0f);
    key(Qt::Key_M);
    QCOMPARE(players().gain(1), 0.5f);
    // The solo entries leave the list: the others sound again.
    select({1});
    // After the first Delete, the other solo entry moves up to row 1, so the same row is selected
    // and deleted again.
    key(Qt::Key_Delete);
    select({1});
    key(Qt::Key_Delete);
    QVERIFY(!rig_->list().anySolo());
    // The list now has two rows, yet player 3 is still addressed: players keep their own indices
    // while rows shift. The fourth file's player sounds again now that no solo is left.
    QCOMPARE(players().gain(3), 0.5f);
    QCOMPARE(players().gain(0), 0.0f); // still muted
}

void ListMenuTest::entriesPlayAndStopAloneAndStopEndsThemAll()
{
    // Saved before anything plays, so the caption after the final stop can be compared with it.
    const QString startCaption = form().startButtonCaption();
    select({2});
    // Space plays only the selected entry, and the start button switches to offering Stop.
    key(Qt::Key_Space);
    QCOMPARE(form().startButtonCaption(), QStringLiteral("Stop"));
    QVERIFY(players().exists(2));
    QVERIFY(players().playing(2));
    QVERIFY(!players().playing(0));
    QCOMPARE(players().url(2), QStringLiteral("/music/3.mp3"));
    // The pad again: it stops, the button still offers the stop of the rest.
    key(Qt::Key_Space);
    QVERIFY(!players().playing(2));
    select({0, 2});
    // Ctrl+P plays every selected row at once.
    key(Qt::Key_P, Qt::ControlModifier);
    QVERIFY(players().playing(0));
    QVERIFY(players().playing(2));
    select({0});
    // Ctrl+Shift+P stops only the selected row 0; row 2 keeps playing.
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!players().playing(0));
    QVERIFY(players().playing(2));
    // "Stop" ends everything, back to the caption before.
    start();
    QCOMPARE(form().startButtonCaption(), startCaption);
    // Stopping removes the player instances, not only their sound.
    QVERIFY(!players().exists(2));
    QVERIFY(!players().playing(0));
}

void ListMenuTest::stopAndRemoveStopsOnlyThatEntryAndItsStateGoesWithIt()
{
    start();
    // Waits until row 2 shows Playing, so later checks start from a settled state.
    QTRY_VERIFY(description(2).startsWith(QStringLiteral("Playing")));
    select({1});
    // Backspace removes row 1 and stops its player, while the other three keep playing.
    key(Qt::Key_Backspace);
    QCOMPARE(rig_->list().count(), 3);
    QVERIFY(!players().playing(1));
    QVERIFY(players().playing(0) && players().playing(2) && players().playing(3));
    // The rows behind moved up with their states; no row shows the stopped one.
    QCOMPARE(rig_->list().item(2), QStringLiteral("/music/3.mp3"));
    // After the shift, rows 0 to 2 hold the first, third and fourth files, all still described as
    // playing.
    for (int row = 0; row < 3; ++row)
        QVERIFY(description(row).startsWith(QStringLiteral("Playing")));
    // A plain Delete keeps the sound, as ever.
    select({0});
    key(Qt::Key_Delete);
    QVERIFY(players().playing(0));
}

void ListMenuTest::volumeAndFadesAreStoredAndGivenToThePlayers()
{
    // Counts every volumeChanged the window emits, whether from keys or from the mixer.
    QSignalSpy changed(&form(), &app::MainWindow::volumeChanged);
    key(Qt::Key_Down, Qt::AltModifier);
    key(Qt::Key_Down, Qt::AltModifier);
    // Two Alt+Down presses give 10^(−6/20), about 0.501, so each press lowers the volume by 3 dB.
    QVERIFY(std::fabs(players().volume() - std::pow(10.0, -6.0 / 20)) < 1e-9);
    QCOMPARE(changed.size(), 2);
    QVERIFY(std::fabs(settings::prefs::volume().value() - players().volume()) < 1e-5);
    key(Qt::Key_Up, Qt::AltModifier);
    key(Qt::Key_Up, Qt::AltModifier);
    key(Qt::Key_Up, Qt::AltModifier); // at the top already
    QCOMPARE(players().volume(), 1.0);
    // The third Alt+Up changes nothing and emits nothing, leaving four signals, not five.
    QCOMPARE(changed.size(), 4);
    // Set in the desktop's mixer: kept and told as well.
    QVERIFY(players().volumeListener);
    // Calls the listener that the window handed to the fake players, just as a change in the mixer
    // would.
    players().volumeListener(0.25);
    QCOMPARE(changed.size(), 5);
    QCOMPARE(changed.last().first().toDouble(), 0.25);
    QCOMPARE(settings::prefs::volume().value(), 0.25);

    // Taken in order: 2 for Alt+O, −1 for the first Alt+I, and 0.5 for the second.
    rig_->dialogs().inputAnswers = {QStringLiteral("2"), QStringLiteral("-1"), QStringLiteral("0.5")};
    key(Qt::Key_O, Qt::AltModifier);
    // The pair is fade-in, then fade-out; fade-in is still 0 here.
    QCOMPARE(players().fades, std::make_pair(0.0, 2.0));
    key(Qt::Key_I, Qt::AltModifier); // refused
    key(Qt::Key_I, Qt::AltModifier);
    QCOMPARE(players().fades, std::make_pair(0.5, 2.0));
    // Kept for the next run, which gives them to its players at start-up.
    QCOMPARE(settings::prefs::fadeIn().value(), 0.5);
    QCOMPARE(settings::prefs::fadeOut().value(), 2.0);
}

void ListMenuTest::rowsTellTheirPositionWhenAsked()
{
    // Loop option 1 makes every playing row's description end with "loops".
    rig_->form->setLoopOption(1);
    start();
    // Each position is elapsed seconds, length in seconds and pass number: 42.4 s shows as 0:42,
    // 190 s shows as 3:10, and pass 1 is not named.
    players().positions[1] = {42.4, 190.0, 1};
    QTRY_COMPARE(description(1), QStringLiteral("Playing, 0:42 of 3:10, loops"));
    players().positions[1] = {5.0, 190.0, 3};
    // No wait is needed here, because the description follows a new position as soon as it is
    // asked.
    QCOMPARE(description(1), QStringLiteral("Playing, 0:05 of 3:10, loops, pass 3"));
    select({1});
    key(Qt::Key_M);
    QCOMPARE(description(1), QStringLiteral("Playing, 0:05 of 3:10, loops, pass 3, muted"));
    // A length of 0 leaves out the "of" part, and 3725 s runs past an hour, so it is shown as
    // 1:02:05.
    players().positions[0] = {3725.0, 0.0, 1};
    QCOMPARE(description(0), QStringLiteral("Playing, 1:02:05, loops"));
}

void ListMenuTest::menuOpensFromMouseMenuKeyAndShiftF10WithEachItemsKey()
{
    app::ListMenu &menu = form().listMenu();
    QCOMPARE(menu.menu()->accessibleName(), QStringLiteral("Playlist menu"));
    // Every item the menu can hold must have a key; a failure names the item that lacks one.
    for (int i = 0; i < Item::ItemCount; ++i) {
        QAction *action = menu.action(Item(i));
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
    }
    QTreeView *view = form().playlistView();
    // Right button on a row: its items.
    const QPoint onRow = view->visualRect(rig_->list().index(1)).center();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, onRow);
    QContextMenuEvent onRowEvent(QContextMenuEvent::Mouse, onRow, view->viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(view->viewport(), &onRowEvent);
    QTRY_VERIFY(menu.menu()->isVisible());
    QVERIFY(menu.action(Item::Mute)->isEnabled());
    // Opening on row 1 selects that row, and the Start item copies the button's caption and uses
    // Ctrl+Return.
    QCOMPARE(menu.selectedRows(), QList<int>{1});
    QCOMPARE(menu.action(Item::StartOrStop)->text(), form().startButtonCaption());
    QCOMPARE(menu.action(Item::StartOrStop)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    menu.menu()->hide();
    // Below the last row: the list's own items only.
    const QPoint below(5, view->viewport()->height() - 3);
    QContextMenuEvent belowEvent(QContextMenuEvent::Mouse, below, view->viewport()->mapToGlobal(below));
    QApplication::sendEvent(view->viewport(), &belowEvent);
    QTRY_VERIFY(menu.menu()->isVisible());
    // With no row under the point, the row items are disabled while list-wide items such as the
    // volume stay enabled.
    QVERIFY(!menu.action(Item::Mute)->isEnabled());
    QVERIFY(menu.action(Item::VolumeDown)->isEnabled());
    menu.menu()->hide();
    // The keys act again once it is closed.
    QVERIFY(menu.action(Item::Mute)->isEnabled());
    // The Menu key, and Shift+F10.
    QContextMenuEvent keyEvent(QContextMenuEvent::Keyboard, QPoint(), view->mapToGlobal(QPoint()));
    QApplication::sendEvent(view, &keyEvent);
    QTRY_VERIFY(menu.menu()->isVisible());
    QVERIFY(menu.action(Item::Solo)->isEnabled());
    menu.menu()->hide();
    key(Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu.menu()->isVisible());
    menu.menu()->hide();
}

QTEST_MAIN(ListMenuTest)
#include "tst_listmenu.moc"
