#include "app/AllDesktops.h"

#include "app/X11Connection.h"

#include <QWindow>

namespace {

// The EWMH desktop number that means "all desktops".
constexpr quint32 allDesktops = 0xFFFFFFFF;

} // namespace

void showOnAllDesktops(QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t desktop = atomNamed(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE)
        return;
    // Set before the window is mapped, the property is the request (EWMH).
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), desktop,
                        XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}
