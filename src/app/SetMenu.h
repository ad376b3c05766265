#pragma once

#include <QKeySequence>
#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace playback {
class RenderCommand;
class SleepTimer;
} // namespace playback

namespace app {

class MainWindow;

// The list menu's items for whole sets: open and save the list, the lists
// used last, the mix rendered to a file and the sleep timer. Each names its
// key; the keys for lists work anywhere in the window.
class SetMenu : public QObject {
    Q_OBJECT
public:
    enum Item { OpenList, SaveList, RenderMix, StopAfterTyped, CancelTimer, ItemCount };

    SetMenu(MainWindow &form, QMenu &menu, playback::SleepTimer &timer, playback::RenderCommand &render);

    QAction *action(Item item) const { return actions_[item]; }
    QMenu *recentMenu() const { return recent_; }
    QMenu *timerMenu() const { return timer_; }

private:
    QAction *add(QMenu *into, Item item, const QString &text, const QKeySequence &key, Qt::ShortcutContext where);
    void refresh();

    MainWindow &form_;
    playback::SleepTimer &sleepTimer_;
    QMenu *recent_;
    QMenu *timer_;
    QAction *actions_[ItemCount] = {};
};

} // namespace app
