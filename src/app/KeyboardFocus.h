#pragma once

class QWindow;

// Whether the X server has the keyboard focus on the window. Qt's xcb platform
// can lose track of it when windows are hidden and shown in quick succession
// (a stale focus-out wins over the newer focus-in), so a window that Qt calls
// inactive may still hold it. False on any other platform.
bool holdsX11KeyboardFocus(const QWindow &window);
