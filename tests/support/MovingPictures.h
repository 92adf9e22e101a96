#pragma once

#include <QImage>

// Pixels that changed between two pictures of the same area and are not black now.
inline int movingPixels(const QImage &before, const QImage &after)
{
    int moving = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb now = after.pixel(x, y);
            if (now != before.pixel(x, y) && qGray(now) > 40)
                ++moving;
        }
    return moving;
}

// Whether a tile of the All Cameras window shows a moving picture between two
// looks. Only above and below its middle, clear of its name at the bottom and
// of the focus frame at its edges: the compact overlay (spinner,
// "Connecting…", the failure) sits in the middle, and its fading in changes
// pixels too, as a frame that comes with the focus does.
inline bool tilePictureMoving(const QImage &before, const QImage &after)
{
    constexpr int edge = 4;
    const int width = after.width() - 2 * edge;
    const int height = after.height();
    const QRect above(edge, edge, width, height * 3 / 10 - edge);
    const QRect below(edge, height * 7 / 10, width, height * 3 / 10 - 30);
    return movingPixels(before.copy(above), after.copy(above)) + movingPixels(before.copy(below), after.copy(below))
        > 300;
}
