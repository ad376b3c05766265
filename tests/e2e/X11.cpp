/*
 * Wraps a raw xcb connection to the X server named by DISPLAY and reads window properties that
 * window managers set or read, and it sends the client messages that window-manager buttons and
 * keys send. Most queries go through property(), which fetches one property's raw bytes. atom()
 * interns a name on every call, and the typed readers decode 32-bit values from those bytes. Each
 * sending method ends with a GetInputFocus round trip, so it returns only after the server has
 * processed the request. Apart from ok() and the destructor, every method uses c_ and assumes the
 * connection opened, which ok() reports.
 */
#include "X11.h"

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace x11 {

Connection::Connection()
{
    int screenNumber = 0;
    // A null display name uses DISPLAY, and screenNumber receives that display's default screen.
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_)) {
        // A failed connection still has to be disconnected to free it. c_ left null makes ok()
        // false.
        xcb_disconnect(c_);
        c_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // Steps the root iterator to the chosen screen, whose root window all root-relative queries
    // use.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
}

Connection::~Connection()
{
    if (c_)
        xcb_disconnect(c_);
}

std::uint32_t Connection::atom(const char *name)
{
    // only_if_exists is 0, so a missing name is created. An error gives no reply and 0. Each call
    // is a blocking round trip.
    auto *reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const std::uint32_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
}

QByteArray Connection::property(std::uint32_t window, std::uint32_t name, std::uint32_t type, std::uint32_t longs)
{
    // `longs` is the length in 32-bit units, and delete is 0, so reading leaves the property in
    // place.
    auto *reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, name, type, 0, longs), nullptr);
    QByteArray value;
    // A missing property comes back with type NONE. A type mismatch returns no value bytes. Both,
    // like an error, give an empty array.
    if (reply && reply->type != XCB_NONE)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply)); // in bytes
    std::free(reply);
    return value;
}

bool Connection::windowManager()
{
    return !property(root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1).isEmpty();
}

QString Connection::title(std::uint32_t window)
{
    // 1024 units allow up to 4096 bytes of title. An empty _NET_WM_NAME falls through to WM_NAME.
    const QByteArray name = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 1024);
    if (!name.isEmpty())
        return QString::fromUtf8(name);
    return QString::fromLatin1(property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1024));
}

std::uint32_t Connection::transientFor(std::uint32_t window)
{
    const QByteArray v = property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    std::uint32_t owner = 0;
    // The value arrives in the client's byte order, so a plain copy of the first four bytes gives
    // the window id.
    if (v.size() >= 4)
        std::memcpy(&owner, v.constData(), 4);
    return owner;
}

bool Connection::hasIcon(std::uint32_t window)
{
    // Asks for 4 units, so the answer is true only when at least 16 bytes of icon data exist.
    return property(window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 4).size() >= 16;
}

QRect Connection::clientRect(std::uint32_t window)
{
    auto *g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    // Translating the window's (0, 0) to the root gives the client area's top-left corner in root
    // coordinates. If either reply fails, the result is a null QRect.
    auto *t = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
    QRect r;
    if (g && t)
        r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return r;
}

bool Connection::framed(std::uint32_t window)
{
    return property(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4).size() == 16;
}

QRect Connection::outerRect(std::uint32_t window)
{
    QRect r = clientRect(window);
    const QByteArray v = property(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    if (v.size() == 16) {
        std::uint32_t e[4];
        std::memcpy(e, v.constData(), 16); // left, right, top, bottom
        // Example: client (100, 100, 640x480) with extents left 2, right 2, top 24, bottom 2 gives
        // (98, 76, 644x506).
        r.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    }
    return r;
}

QRect Connection::screen()
{
    auto *g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr);
    QRect r;
    if (g)
        r = QRect(0, 0, g->width, g->height);
    std::free(g);
    return r;
}

void Connection::requestClose(std::uint32_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the window itself with an empty event mask, so it reaches the client that created
    // the window, as a window manager's close request does.
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip: the server has the request before this returns.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

QString Connection::atomName(std::uint32_t a)
{
    auto *reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr);
    QString name;
    if (reply)
        name = QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

QStringList Connection::atomList(std::uint32_t window, const char *name)
{
    const QByteArray v = property(window, atom(name), XCB_ATOM_ATOM, 64);
    QStringList names;
    // Each 4-byte value is one atom, and atomName costs a round trip per atom. Asking for 64 units
    // caps the list at 64 atoms.
    for (qsizetype at = 0; at + 4 <= v.size(); at += 4) {
        std::uint32_t a;
        std::memcpy(&a, v.constData() + at, 4);
        names << atomName(a);
    }
    return names;
}

QStringList Connection::allowedActions(std::uint32_t window) { return atomList(window, "_NET_WM_ALLOWED_ACTIONS"); }

QStringList Connection::states(std::uint32_t window) { return atomList(window, "_NET_WM_STATE"); }

QList<std::uint32_t> Connection::motifHints(std::uint32_t window)
{
    const std::uint32_t motif = atom("_MOTIF_WM_HINTS");
    const QByteArray v = property(window, motif, motif, 5);
    QList<std::uint32_t> hints;
    // Reads 5 units but keeps at most the first three values.
    for (qsizetype at = 0; at + 4 <= v.size() && hints.size() < 3; at += 4) {
        std::uint32_t h;
        std::memcpy(&h, v.constData() + at, 4);
        hints << h;
    }
    return hints;
}

void Connection::sendToRoot(std::uint32_t window, std::uint32_t type, std::uint32_t d0, std::uint32_t d1,
                            std::uint32_t d2)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = 2; // from a pager or the user, not the program
    // Window-manager requests go to the root window with the substructure redirect and notify
    // masks, so the running window manager receives them.
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Connection::requestState(std::uint32_t window, const char *state)
{
    // The third data value is 0 because only one state is added.
    sendToRoot(window, atom("_NET_WM_STATE"), 1 /* add */, atom(state), 0);
}

void Connection::requestIconify(std::uint32_t window)
{
    sendToRoot(window, atom("WM_CHANGE_STATE"), 3 /* IconicState */, 0, 0);
}

} // namespace x11
