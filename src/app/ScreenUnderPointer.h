#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

class QScreen;

// Which of the screens (their geometries, in the system's order) holds the
// pointer: the first that contains it; absent when none does.
std::optional<qsizetype> screenUnderPointer(const QList<QRect> &screens, const QPoint &pointer);

// The screen the pointer is on, the primary screen when it is on none.
QScreen *screenForPointer();
