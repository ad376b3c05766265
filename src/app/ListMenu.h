#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

class QAction;
class QMenu;

namespace app {

class MainWindow;

// The playlist's context menu and the keys of the focused list: one menu
// for the selected rows (play or stop them alone, their level, mute and
// solo, stop and remove them) and the list's own entries (start or stop,
// the program's volume, fade lengths). Every item names its key; the keys
// work while the list has the focus, so the window's buttons keep theirs.
class ListMenu : public QObject {
    Q_OBJECT
public:
    enum Item {
        PlayOrStop,
        PlaySelected,
        StopSelected,
        Louder,
        Softer,
        MuchLouder,
        MuchSofter,
        SetLevel,
        DefaultLevel,
        Mute,
        Solo,
        StopAndRemove,
        StartOrStop,
        VolumeUp,
        VolumeDown,
        FadeIn,
        FadeOut,
        ItemCount
    };

    explicit ListMenu(MainWindow &form);

    // Opens the menu at a point on the screen; forRows: the selected rows'
    // items apply (a row is under the pointer, or the keyboard asked).
    void popup(const QPoint &at, bool forRows);
    // As the keyboard opens it: under the current row, for the selected rows.
    void popupAtCurrentRow();
    QMenu *menu() const { return menu_; }
    QAction *action(Item item) const { return actions_[item]; }
    // Runs an item as its key or a click in the menu does.
    void trigger(Item item);

    // The selected rows, 0-based, in list order.
    QList<int> selectedRows() const;

private:
    QAction *add(Item item, const char *text, const QKeySequence &key);
    void refresh(bool forRows);
    void act(Item item);
    void changeLevel(double db);
    void typeLevel();
    void setLevelOf(const QList<int> &rows, double db);
    void toggleFlag(int role);
    void stepVolume(double db);
    void typeFade(bool fadeIn);
    void stopAndRemove();

    MainWindow &form_;
    QMenu *menu_;
    QAction *actions_[ItemCount] = {};
};

} // namespace app
