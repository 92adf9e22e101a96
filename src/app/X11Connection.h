#pragma once

#include <xcb/xcb.h>

// The application's X11 connection; null on any other platform (the offscreen
// platform can answer for X11 too, without being it).
xcb_connection_t *x11Connection();
// The atom with the name, XCB_ATOM_NONE when the server gives none.
xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name);
