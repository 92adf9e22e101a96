#include "app/KeyboardFocus.h"

#include "app/X11Connection.h"

#include <QWindow>

#include <cstdlib>

bool holdsX11KeyboardFocus(const QWindow &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window.handle())
        return false;
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool holds = reply && reply->focus == static_cast<xcb_window_t>(window.winId());
    free(reply);
    return holds;
}
