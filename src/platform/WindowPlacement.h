#pragma once

#include <QRect>
#include <functional>

class QWidget;

namespace platform {

// Keeps the order in which the program's windows were shown, so that
// showingWindow() can tell which one is in front. Call once, before the
// first window shows.
void trackShownWindows();

// The program window that a box belongs to: the one in front of the user.
// The active modal box or window if there is one; without a window manager
// nothing is active, and then the window shown most recently that still
// shows (the delay dialog while it hides the main window). Null when no
// window of the program shows.
QWidget *showingWindow();

// Places a top-level window with its outer frame centred on the rectangle
// `area` gives (the screen, or the owner's outer frame), now and each time
// it is shown. Until the window manager has framed a window its outer size
// is not known: it is placed by its size without frame first and placed
// again once the frame is there.
void centreOn(QWidget *window, std::function<QRect()> area);

// Centres the next dialog that `owner` opens (a box or a file dialog shown
// by Qt's own functions) on the owner's outer frame. The watch ends with
// the object.
class CentreNextDialog {
public:
    explicit CentreNextDialog(QWidget *owner);
    ~CentreNextDialog();
    CentreNextDialog(const CentreNextDialog &) = delete;
    CentreNextDialog &operator=(const CentreNextDialog &) = delete;

private:
    class Watch;
    Watch *watch_ = nullptr;
};

} // namespace platform
