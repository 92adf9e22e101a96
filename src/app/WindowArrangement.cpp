/*
 * Computes where two windows go as a pair and moves them there if the platform lets a client do
 * so. The arithmetic in sideBySide touches no window, and placeSideBySide feeds it the real sizes
 * and screen area.
 */
#include "app/WindowArrangement.h"

#include "app/AppLog.h"
#include "app/ScreenUnderPointer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// Room for the window manager's borders between the two, and some air.
constexpr int pairGap = 24;

} // namespace

bool mayArrangeWindows()
{
    // "wayland", or "wayland-egl" and the like when a client buffer is chosen.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    static bool said = false; // GUI thread only
    if (!std::exchange(said, true))
        qCDebug(appLog, "wayland: the compositor places, raises and activates windows; Tovlane leaves that to it");
    return false;
}

PairPositions sideBySide(const QSize &left, const QSize &right, const QRect &available, int gap)
{
    // For 400x300 and 300x500 with gap 24 in a 1000x800 area at 0,0, the pair is 724 wide and 500
    // high: top is 150, and the windows start at x 138 and 562.
    const int width = left.width() + gap + right.width();
    const int height = std::max(left.height(), right.height());
    const int top = available.top() + std::max(0, (available.height() - height) / 2);
    if (width <= available.width()) {
        const int x = available.left() + (available.width() - width) / 2;
        return { QPoint(x, top), QPoint(x + left.width() + gap, top) };
    }
    // In an area 600 wide the same pair puts the right window at x 300, overlapping by 100. A
    // right window wider than the area starts at its left edge instead of left of it.
    const int rightX = std::max(available.left(), available.left() + available.width() - right.width());
    return { QPoint(available.left(), top), QPoint(rightX, top) };
}

void placeSideBySide(QWindow &left, QWindow &right)
{
    QScreen *screen = screenForPointer();
    if (!screen || !mayArrangeWindows())
        return;
    const PairPositions positions = sideBySide(left.size(), right.size(), screen->availableGeometry(), pairGap);
    left.setScreen(screen);
    right.setScreen(screen);
    left.setPosition(positions.left);
    right.setPosition(positions.right);
}
