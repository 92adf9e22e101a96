/*
 * Gathers the screens' geometries in the system's order, so an index found among them also picks
 * the right screen.
 */
#include "app/ScreenUnderPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

std::optional<qsizetype> screenUnderPointer(const QList<QRect> &screens, const QPoint &pointer)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Side by side, screens share no pixel: with 1920 columns from x 0, 1919 is inside, 1920
        // next door.
        if (screens.at(i).contains(pointer))
            return i;
    }
    return std::nullopt;
}

QScreen *screenForPointer()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> geometries;
    for (const QScreen *screen : screens)
        geometries << screen->geometry();
    const std::optional<qsizetype> index = screenUnderPointer(geometries, QCursor::pos());
    return index ? screens.at(*index) : QGuiApplication::primaryScreen();
}
