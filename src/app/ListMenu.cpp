/*
 * Builds the playlist's context menu from one QAction per Item, and gives each action a shortcut
 * that is scoped to the list view, so its key works while the list has the focus. Before the menu
 * shows, popup refreshes which items are enabled and checked for the selected rows; when the menu
 * hides, every item is enabled again. Each triggered action goes through trigger, which swallows
 * platform::Abandoned, and then to act. act dispatches to helpers that change the MainWindow's
 * playlist data, its StartStop, the players' volume or the stored fades. The items that ask for a
 * number check the typed text and report a value they cannot use in a message box.
 */
#include "app/ListMenu.h"

#include "app/MainWindow.h"
#include "platform/Dialogs.h"
#include "platform/Failure.h"
#include "playback/StartStop.h"
#include "players/EntryLevel.h"
#include "players/PlayerArray.h"
#include "playlist/Playlist.h"
#include "settings/Conversions.h"
#include "settings/Preferences.h"
#include "ui/Product.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <optional>

namespace app {

namespace {

// A minus sign typed as the true one (U+2212), as the program writes levels.
std::optional<double> typedNumber(QString text)
{
    // A value written the way levelText and the prompt write it, such as "−3", reaches parseNumber
    // as "-3".
    text.replace(QChar(0x2212), QLatin1Char('-'));
    return settings::parseNumber(text.trimmed());
}

// Whole values get no decimals and others get one: 3.0 gives "3" and -6.5 gives "-6.5", because
// fmod(-6.5, 1.0) is -0.5, which is not zero.
QString levelText(double db)
{
    return QString::number(db, 'f', std::fmod(db, 1.0) == 0.0 ? 0 : 1);
}

} // namespace

// The menu and this object are both children of the window, so they live exactly as long as it
// does; the actions are children of this object.
ListMenu::ListMenu(MainWindow &form) : QObject(&form), form_(form), menu_(new QMenu(&form))
{
    menu_->setObjectName(QStringLiteral("ListMenu"));
    menu_->setAccessibleName(tr("Playlist menu"));
    QTreeView *view = form_.playlistView();

    add(PlayOrStop, QT_TR_NOOP("Play or Stop Selected"), Qt::Key_Space);
    add(PlaySelected, QT_TR_NOOP("Play Selected Alone"), Qt::CTRL | Qt::Key_P);
    add(StopSelected, QT_TR_NOOP("Stop Selected"), Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    menu_->addSeparator();
    add(Louder, QT_TR_NOOP("Louder by 1 dB"), Qt::CTRL | Qt::Key_Up);
    add(Softer, QT_TR_NOOP("Softer by 1 dB"), Qt::CTRL | Qt::Key_Down);
    add(MuchLouder, QT_TR_NOOP("Louder by 6 dB"), Qt::CTRL | Qt::SHIFT | Qt::Key_Up);
    add(MuchSofter, QT_TR_NOOP("Softer by 6 dB"), Qt::CTRL | Qt::SHIFT | Qt::Key_Down);
    add(SetLevel, QT_TR_NOOP("Set Level..."), Qt::CTRL | Qt::Key_L);
    add(DefaultLevel, QT_TR_NOOP("Default Level"), Qt::CTRL | Qt::Key_0);
    // add returns the action so that Mute and Solo can be made checkable; refresh sets their check
    // marks from the selected rows.
    add(Mute, QT_TR_NOOP("Mute"), Qt::Key_M)->setCheckable(true);
    add(Solo, QT_TR_NOOP("Solo"), Qt::Key_S)->setCheckable(true);
    menu_->addSeparator();
    add(StopAndRemove, QT_TR_NOOP("Stop and Remove"), Qt::Key_Backspace);
    menu_->addSeparator();
    add(StartOrStop, QT_TR_NOOP("Start Playing"), Qt::CTRL | Qt::Key_Return);
    add(VolumeUp, QT_TR_NOOP("Volume Up"), Qt::ALT | Qt::Key_Up);
    add(VolumeDown, QT_TR_NOOP("Volume Down"), Qt::ALT | Qt::Key_Down);
    add(FadeIn, QT_TR_NOOP("Fade-In Length..."), Qt::ALT | Qt::Key_I);
    add(FadeOut, QT_TR_NOOP("Fade-Out Length..."), Qt::ALT | Qt::Key_O);

    // The items' states are the menu's: the keys act on whatever is selected.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        // refresh disables the row items when the menu opens away from any row; enabling them
        // again here keeps Space, Ctrl+P and the other row keys working after the menu closes.
        for (QAction *action : actions_)
            action->setEnabled(true);
    });

    // Shift+F10 and the Menu key open it from the keyboard.
    auto *open = new QAction(this);
    open->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    // WidgetShortcut makes both keys fire only while the list view itself has the focus, and not
    // from the buttons.
    open->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(open);
    connect(open, &QAction::triggered, this, &ListMenu::popupAtCurrentRow);
}

// Creates the action for one item, files it in actions_ at the item's index and adds it to the
// menu; an item that is never added stays null in actions_. The object name carries the item's
// number, so Louder becomes "ListMenu.3".
QAction *ListMenu::add(Item item, const char *text, const QKeySequence &key)
{
    // The text was marked with QT_TR_NOOP at the call site and is translated here in ListMenu's
    // context.
    auto *action = new QAction(tr(text), this);
    action->setObjectName(QStringLiteral("ListMenu.%1").arg(int(item)));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    // The start button's key works everywhere in the window already: on
    // the list as well it would be ambiguous, and neither would fire. The
    // item names it, and takes it only while the menu is open.
    if (item != StartOrStop)
        form_.playlistView()->addAction(action);
    connect(action, &QAction::triggered, this, [this, item] { trigger(item); });
    menu_->addAction(action);
    actions_[item] = action;
    return action;
}

// The selection model lists its rows in the order the selection was built, so they are sorted to
// match the list's order; a view with no selection model gives an empty list.
QList<int> ListMenu::selectedRows() const
{
    QList<int> rows;
    if (QItemSelectionModel *selection = form_.listSelection()) {
        for (const QModelIndex &index : selection->selectedRows())
            rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ListMenu::refresh(bool forRows)
{
    const QList<int> rows = forRows ? selectedRows() : QList<int>();
    const playlist::Playlist &list = form_.playlist();
    // This relies on the row items taking the enum values from PlayOrStop through StopAndRemove in
    // one run.
    for (int item = PlayOrStop; item <= StopAndRemove; ++item)
        actions_[item]->setEnabled(!rows.isEmpty());
    const auto all = [&](bool (playlist::Playlist::*flag)(int) const) {
        // The isEmpty guard is needed because std::all_of over no rows is true; without it, an
        // empty selection would show Mute and Solo as checked.
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(), [&](int r) { return (list.*flag)(r); });
    };
    actions_[Mute]->setChecked(all(&playlist::Playlist::muted));
    actions_[Solo]->setChecked(all(&playlist::Playlist::solo));
    // What the button says now: "Start Playing" or "Stop".
    actions_[StartOrStop]->setText(form_.startButtonCaption());
    // Up is disabled at full volume (1.0) and Down at silence (0.0), the two ends that stepVolume
    // and setVolume can reach.
    actions_[VolumeUp]->setEnabled(form_.volume() < 1.0);
    actions_[VolumeDown]->setEnabled(form_.volume() > 0.0);
}

void ListMenu::popup(const QPoint &at, bool forRows)
{
    // Refreshing before showing the menu is what makes the states match the rows at the moment it
    // opens.
    refresh(forRows);
    menu_->popup(at);
}

void ListMenu::popupAtCurrentRow()
{
    QTreeView *view = form_.playlistView();
    // With no current row, visualRect returns an invalid rect, so the menu opens at the viewport's
    // top-left corner; its row items apply only when some row is selected.
    const QRect row = view->visualRect(view->currentIndex());
    const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
    popup(view->viewport()->mapToGlobal(at), !selectedRows().isEmpty());
}

void ListMenu::trigger(Item item)
{
    try {
        act(item);
    } catch (const platform::Abandoned &) {
        // The program closed while one of the item's boxes was open: the
        // item is left half-way on purpose, as the buttons' handlers are.
    }
}

void ListMenu::act(Item item)
{
    playback::StartStop &startStop = form_.startStop();
    switch (item) {
    // The three play items pass the whole selection, which may be empty, straight to StartStop.
    case PlayOrStop: startStop.toggleEntries(selectedRows()); break;
    case PlaySelected: startStop.playEntries(selectedRows()); break;
    case StopSelected: startStop.stopEntries(selectedRows()); break;
    case Louder: changeLevel(1); break;
    case Softer: changeLevel(-1); break;
    case MuchLouder: changeLevel(6); break;
    case MuchSofter: changeLevel(-6); break;
    case SetLevel: typeLevel(); break;
    case DefaultLevel: setLevelOf(selectedRows(), 0); break;
    case Mute: toggleFlag(players::kMutedRole); break;
    case Solo: toggleFlag(players::kSoloRole); break;
    case StopAndRemove: stopAndRemove(); break;
    // Clicking the window's start button makes this item run exactly the button's clicked handler,
    // including how that handler treats abandonment.
    case StartOrStop: form_.button(Command::StartOrStop)->click(); break;
    case VolumeUp: stepVolume(3); break;
    case VolumeDown: stepVolume(-3); break;
    case FadeIn: typeFade(true); break;
    case FadeOut: typeFade(false); break;
    // ItemCount is not a real item; its case keeps the switch complete over the enum.
    case ItemCount: break;
    }
}

// Each row moves from its own level, so rows at -2 and +1 become -1 and +2 after Louder; no range
// check is made here.
void ListMenu::changeLevel(double db)
{
    playlist::Playlist &list = form_.playlist();
    for (const int row : selectedRows())
        list.setData(list.index(row), list.level(row) + db, players::kLevelRole);
}

// Every row gets the same absolute level; DefaultLevel passes 0.
void ListMenu::setLevelOf(const QList<int> &rows, double db)
{
    playlist::Playlist &list = form_.playlist();
    for (const int row : rows)
        list.setData(list.index(row), db, players::kLevelRole);
}

void ListMenu::typeLevel()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    platform::Dialogs &dialogs = form_.services().dialogs;
    const QString prompt = tr("Level in dB, from %1 to +%2 (0 is the usual level):")
                               .arg(QString(QChar(0x2212)) + levelText(-players::kMinLevelDb))
                               .arg(levelText(players::kMaxLevelDb));
    // The box proposes the first selected row's level, written as levelText writes it.
    const QString typed = dialogs.inputBox(prompt, ui::kProductName, levelText(form_.playlist().level(rows.first())));
    // An empty answer counts as cancel, so clearing the box and confirming also leaves every row
    // unchanged.
    if (typed.isEmpty())
        return; // cancelled
    const std::optional<double> db = typedNumber(typed);
    // Text that is not a number, and any value outside the range, is refused; both bounds are
    // inclusive.
    if (!db || *db < players::kMinLevelDb || *db > players::kMaxLevelDb) {
        dialogs.messageBox(tr("\"%1\" is not a level the program can set.").arg(typed) + QStringLiteral("\r\r") + prompt,
                           platform::MessageStyle{}, ui::kProductName);
        return;
    }
    setLevelOf(rows, *db);
}

void ListMenu::toggleFlag(int role)
{
    // On for all unless all have it already, as a check box for several.
    const QList<int> rows = selectedRows();
    playlist::Playlist &list = form_.playlist();
    // Worked case: with two rows, one muted and one not, not all are muted, so both become muted;
    // pressing again with both muted turns both off.
    const bool on = !std::all_of(rows.begin(), rows.end(), [&](int r) { return list.data(list.index(r), role).toBool(); });
    for (const int row : rows)
        list.setData(list.index(row), on, role);
}

void ListMenu::stepVolume(double db)
{
    // In steps of 3 dB; below -60 dB it is silence, and up from silence
    // it starts at -60 dB.
    const double volume = form_.volume();
    // -63 is one 3 dB step below the silence line, so stepping up from silence lands exactly on
    // -60 dB.
    const double current = volume > 0 ? 20 * std::log10(volume) : -63.0;
    // The result is snapped to a multiple of 3 dB. From 0.5 (about -6.02 dB), +3 gives -3.02,
    // which rounds to -3 dB, about 0.708. -3 gives -9.02, which rounds to -9 dB, about 0.355. At
    // 1.0, +3 is capped back to 1.0.
    const double next = std::round((current + db) / 3.0) * 3.0;
    form_.setVolume(next < -60.0 ? 0.0 : std::min(1.0, std::pow(10.0, next / 20.0)));
}

void ListMenu::typeFade(bool fadeIn)
{
    platform::Dialogs &dialogs = form_.services().dialogs;
    // Only the chosen fade is asked for; the box proposes its stored value.
    const auto &pref = fadeIn ? settings::prefs::fadeIn() : settings::prefs::fadeOut();
    const QString prompt =
        (fadeIn ? tr("Fade-in at each start, in seconds (0 for none):") : tr("Fade-out at each stop, in seconds (0 for none):"));
    const QString typed = dialogs.inputBox(prompt, ui::kProductName, QString::number(pref.value()));
    if (typed.isEmpty())
        return;
    const std::optional<double> seconds = typedNumber(typed);
    // Accepts from 0 through kMaxFadeSeconds inclusive; text that is not a number is refused with
    // the same message.
    if (!seconds || *seconds < 0 || *seconds > settings::prefs::kMaxFadeSeconds) {
        dialogs.messageBox(tr("Please type a number of seconds from 0 to %1.").arg(settings::prefs::kMaxFadeSeconds),
                           platform::MessageStyle{}, ui::kProductName);
        return;
    }
    // The fade that was not edited is passed on from its stored preference, so setFades changes
    // and stores just one of the two.
    form_.setFades(fadeIn ? *seconds : settings::prefs::fadeIn().value(),
                   fadeIn ? settings::prefs::fadeOut().value() : *seconds);
}

void ListMenu::stopAndRemove()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // The rows are stopped before any is removed. remove gets row + 1, so with rows 1 and 3
    // selected it removes 4 and then 2.
    form_.startStop().stopEntries(rows);
    // From the last, so that the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        form_.playlist().remove(*it + 1);
}

} // namespace app
