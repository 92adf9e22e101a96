#include "app/GridWindowPlacement.h"

#include <algorithm>

namespace {

constexpr int smallestSide = 160;

bool mostlyOnAScreen(const QRect &window, const QList<QRect> &screens)
{
    const qint64 area = qint64(window.width()) * window.height();
    return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) {
        const QRect shown = screen.intersected(window);
        return 2 * qint64(shown.width()) * shown.height() >= area;
    });
}

QSize sizeFor(const QRect &available, GridShape shape)
{
    const double aspect = (16.0 * std::max(1, shape.columns)) / (9.0 * std::max(1, shape.rows));
    double width = available.width() * 2.0 / 3.0;
    double height = width / aspect;
    if (height > available.height() * 2.0 / 3.0) {
        height = available.height() * 2.0 / 3.0;
        width = height * aspect;
    }
    return QSize(std::max(smallestSide, int(width)), std::max(smallestSide, int(height)));
}

} // namespace

QRect gridWindowGeometry(const std::optional<QRect> &left, const QList<QRect> &screens, const QRect &underPointer,
                         GridShape shape)
{
    if (left && left->width() >= smallestSide && left->height() >= smallestSide && mostlyOnAScreen(*left, screens))
        return *left;
    QRect placed(QPoint(), sizeFor(underPointer, shape));
    placed.moveCenter(underPointer.center());
    return placed;
}
