#pragma once

#include "views/GridShape.h"

#include <QList>
#include <QRect>
#include <optional>

// Where the All Cameras window opens: where the user left it, while that is
// still mostly on one of the screens; else centred in the available area of
// the screen under the pointer, its tiles 16:9, as large as two thirds of
// that area allows.
QRect gridWindowGeometry(const std::optional<QRect> &left, const QList<QRect> &screens, const QRect &underPointer,
                         GridShape shape);
