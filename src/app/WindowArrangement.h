#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWindow;

// Whether Tovlane may place, raise and activate its own windows. Wayland
// compositors decide all three themselves, and Qt warns at every such request
// there: on Wayland they are skipped, which is said once in the log.
bool mayArrangeWindows();

struct PairPositions {
    QPoint left;
    QPoint right;
};

// Two windows of these sizes side by side, `gap` apart and top-aligned, the
// pair centred in the available area. Where the area is too narrow they go to
// its two edges and overlap as little as it allows.
PairPositions sideBySide(const QSize &left, const QSize &right, const QRect &available, int gap);

// Places the two windows side by side on the screen under the pointer, so that
// neither hides the other; nothing where Tovlane may not arrange windows.
void placeSideBySide(QWindow &left, QWindow &right);
