#include "app/PopoverPlacement.h"

#include <algorithm>

namespace {

int clampInto(int start, int length, int areaStart, int areaLength)
{
    // A popover larger than the area keeps its top-left corner visible.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &available)
{
    const int x = anchor.center().x() - size.width() / 2;
    const bool roomBelow = anchor.bottom() + 1 + size.height() <= available.bottom() + 1;
    const int y = roomBelow ? anchor.bottom() + 1 : anchor.top() - size.height();
    return { clampInto(x, size.width(), available.left(), available.width()),
             clampInto(y, size.height(), available.top(), available.height()) };
}
