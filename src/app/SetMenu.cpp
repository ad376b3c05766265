/*
 * Builds the list menu's set items and connects each to the playlist's set commands, the render
 * command or the sleep timer. Every keyed item goes through add, which also puts it on the main
 * window so its shortcut works while the menu is closed. refresh rebuilds the recent-lists submenu
 * and the timer submenu's title each time the menu is about to show. Handlers that can be
 * abandoned while the program closes are wrapped by guarded.
 */
#include "app/SetMenu.h"

#include "app/MainWindow.h"
#include "platform/Failure.h"
#include "playback/RenderCommand.h"
#include "playback/SleepTimer.h"
#include "playlist/PlaylistCommands.h"
#include "playlist/SetCommands.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

namespace app {

namespace {

// A command left half-way because the program is closing ends quietly.
template <typename F> auto guarded(F command)
{
    // The lambda holds its own copy of the command. Only platform::Abandoned is swallowed; any
    // other exception passes on.
    return [command] {
        try {
            command();
        } catch (const platform::Abandoned &) {
        }
    };
}

} // namespace

SetMenu::SetMenu(MainWindow &form, QMenu &menu, playback::SleepTimer &timer, playback::RenderCommand &render)
    : QObject(&form), form_(form), sleepTimer_(timer)
{
    // The handlers below capture this reference, so the SetCommands object it names has to outlive
    // this menu's connections.
    playlist::SetCommands &sets = form_.playlistCommands().sets();
    menu.addSeparator();
    add(&menu, OpenList, tr("Open List…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), Qt::WindowShortcut);
    recent_ = menu.addMenu(tr("Recent Lists"));
    recent_->setObjectName(QStringLiteral("ListMenu.RecentLists"));
    add(&menu, SaveList, tr("Save List As…"), QKeySequence(Qt::CTRL | Qt::Key_S), Qt::WindowShortcut);
    add(&menu, RenderMix, tr("Render to File…"), QKeySequence(Qt::CTRL | Qt::Key_R), Qt::WindowShortcut);
    timer_ = menu.addMenu(tr("Stop After"));
    timer_->setObjectName(QStringLiteral("ListMenu.StopAfter"));
    // The preset's minutes are captured by value and turned into seconds for start: a preset of 30
    // gives 1800.0.
    for (const int minutes : playback::SleepTimer::kPresetMinutes) {
        QAction *preset = timer_->addAction(tr("%1 Minutes").arg(minutes));
        preset->setObjectName(QStringLiteral("ListMenu.StopAfter%1").arg(minutes));
        connect(preset, &QAction::triggered, this, [this, minutes] { sleepTimer_.start(minutes * 60.0); });
    }
    // These two sit in the submenu but still go through add, so their keys reach the window as
    // well.
    add(timer_, StopAfterTyped, tr("Other Time…"), QKeySequence(Qt::ALT | Qt::Key_T), Qt::WindowShortcut);
    add(timer_, CancelTimer, tr("Cancel Timer"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_T), Qt::WindowShortcut);

    connect(actions_[OpenList], &QAction::triggered, this, guarded([&sets] { sets.openList(); }));
    connect(actions_[SaveList], &QAction::triggered, this, guarded([&sets] { sets.saveListAs(); }));
    connect(actions_[RenderMix], &QAction::triggered, this, guarded([&render] { render.renderToFile(); }));
    connect(actions_[StopAfterTyped], &QAction::triggered, this, guarded([this] { sleepTimer_.askAndStart(); }));
    // This handler is connected without guarded, so an Abandoned thrown by cancel is not caught
    // here.
    connect(actions_[CancelTimer], &QAction::triggered, this, [this] { sleepTimer_.cancel(); });
    // Running refresh before every showing keeps the recent lists and the timer title current.
    connect(&menu, &QMenu::aboutToShow, this, &SetMenu::refresh);
    // The keys act whatever the menu showed last.
    connect(&menu, &QMenu::aboutToHide, this, [this] { actions_[CancelTimer]->setEnabled(true); });
}

QAction *SetMenu::add(QMenu *into, Item item, const QString &text, const QKeySequence &key,
                      Qt::ShortcutContext where)
{
    auto *action = into->addAction(text);
    // The object name carries the item's enum number; SaveList, for example, gives "SetMenu.1".
    action->setObjectName(QStringLiteral("SetMenu.%1").arg(int(item)));
    action->setShortcut(key);
    action->setShortcutContext(where);
    // Keys work with the menu closed, as long as the window has the focus.
    form_.addAction(action);
    // Stored by item so the constructor can connect by item and action() can return it.
    actions_[item] = action;
    return action;
}

void SetMenu::refresh()
{
    // Drops the previous showing's entries so the submenu is rebuilt from empty each time.
    recent_->clear();
    const QStringList lists = form_.playlistCommands().sets().recentLists();
    int number = 0;
    for (const QString &path : lists) {
        // "&1 /home/…/evening.m3u8": the number is the item's key in the menu.
        QString shown = path;
        // Doubled so that an '&' in a path is shown as itself and not taken as a key marker.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // number is increased before use, so entries count from 1 and the third path is shown as
        // "&3 …".
        QAction *item = recent_->addAction(QStringLiteral("&%1 %2").arg(++number).arg(shown));
        item->setObjectName(QStringLiteral("ListMenu.Recent%1").arg(number));
        // path is captured by value, so each entry opens its own file after lists is gone.
        connect(item, &QAction::triggered, this,
                guarded([this, path] { form_.playlistCommands().sets().openListFile(path); }));
    }
    recent_->setEnabled(!lists.isEmpty());
    // The timer counts as running when it is active or still reports a remaining time of zero or
    // more.
    const bool running = sleepTimer_.active() || sleepTimer_.remainingSeconds() >= 0;
    actions_[CancelTimer]->setEnabled(running);
    // While the timer runs, its note is added in brackets, as in "Stop After (note)".
    timer_->setTitle(running ? tr("Stop After") + QStringLiteral(" (") + sleepTimer_.note() + QLatin1Char(')')
                             : tr("Stop After"));
}

} // namespace app
