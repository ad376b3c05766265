#pragma once

// The X server as a window manager or a user's tools see it, through a
// connection of the test's own (not Qt's): window titles, owners, icons and
// frames, and the close request of a title bar's close button.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

struct xcb_connection_t;

namespace x11 {

class Connection {
public:
    Connection(); // to $DISPLAY
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool ok() const { return c_ != nullptr; }
    // True when a window manager runs (it announces itself on the root window).
    bool windowManager();

    // _NET_WM_NAME, else WM_NAME: what a title bar shows.
    QString title(std::uint32_t window);
    // The window a dialog belongs to (WM_TRANSIENT_FOR), 0 for none.
    std::uint32_t transientFor(std::uint32_t window);
    bool hasIcon(std::uint32_t window);
    // The client area in root coordinates, and with the frame the window
    // manager put around it (_NET_FRAME_EXTENTS; none on a bare server).
    QRect clientRect(std::uint32_t window);
    QRect outerRect(std::uint32_t window);
    bool framed(std::uint32_t window);
    QRect screen();

    // WM_DELETE_WINDOW, as a title bar's close button sends it; returns once
    // the server has taken it.
    void requestClose(std::uint32_t window);

    // What the window manager lets the user do with the window
    // (_NET_WM_ALLOWED_ACTIONS), as atom names such as "_NET_WM_ACTION_FULLSCREEN".
    QStringList allowedActions(std::uint32_t window);
    // _MOTIF_WM_HINTS: flags, functions, decorations; empty when not set.
    QList<std::uint32_t> motifHints(std::uint32_t window);
    // The window's _NET_WM_STATE atoms by name.
    QStringList states(std::uint32_t window);
    // Asks the window manager to add a state ("_NET_WM_STATE_FULLSCREEN"),
    // as its keys and menus do; returns once the server has taken it.
    void requestState(std::uint32_t window, const char *state);
    // Iconifies the window as the window manager's minimise button does.
    void requestIconify(std::uint32_t window);

private:
    std::uint32_t atom(const char *name);
    QString atomName(std::uint32_t atom);
    QStringList atomList(std::uint32_t window, const char *property);
    void sendToRoot(std::uint32_t window, std::uint32_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2);
    QByteArray property(std::uint32_t window, std::uint32_t name, std::uint32_t type, std::uint32_t longs);

    xcb_connection_t *c_ = nullptr;
    std::uint32_t root_ = 0;
};

} // namespace x11
