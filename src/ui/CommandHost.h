#pragma once

#include <QString>

class QItemSelectionModel;

namespace ui {

class Window;
struct Services;

// What the commands in playlist/, playback/ and startscreen/ may use of the
// main window. The window itself lives in app/, above them; they reach it
// only through this, so a feature can be tested and changed without the
// window's controls and the window without the features' internals.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    virtual Services &services() = 0;

    // The window as a window: the owner of dialogs, its mouse pointer,
    // hidden behind the delay dialog and shown again.
    virtual Window &window() = 0;

    // The playlist as the start command reads it: the count, and the text of
    // the entry at a position 1..count (platform::Failure outside that).
    virtual int playlistCount() const = 0;
    virtual QString playlistItem(int position) const = 0;

    // The list's selection, for the commands that act on the selected entry.
    virtual QItemSelectionModel *listSelection() const = 0;

    // The caption of "Start Playing" ("Stop" while a start is in effect).
    virtual QString startButtonCaption() const = 0;
    virtual void setStartButtonCaption(const QString &caption) = 0;

    // The loop option as the check box's value: 0 unchecked, 1 checked, 2 grayed.
    virtual int loopOption() const = 0;
    // Sets the check box, which stores the option as a click on it does.
    virtual void setLoopOption(int value) = 0;

protected:
    CommandHost() = default;
    CommandHost(const CommandHost &) = delete;
    CommandHost &operator=(const CommandHost &) = delete;
};

} // namespace ui
