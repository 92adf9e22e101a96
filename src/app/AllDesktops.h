#pragma once

class QWindow;

// Asks the window manager to show the window on every virtual desktop, so it
// follows the user from one desktop to the next. Only X11 has a way to ask;
// elsewhere, and where the window manager ignores it, nothing changes. Call
// before the window is first shown.
void showOnAllDesktops(QWindow &window);
