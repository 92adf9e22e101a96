#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a popover of the given size goes for an anchor (the tray icon, or a
// one-pixel rectangle at the pointer): centred under it, above it when the
// screen has no room below, and always inside the available area.
QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &available);
