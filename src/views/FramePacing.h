#pragma once

#include <QtGlobal>
#include <optional>

// When a window that shows several streams draws its next frame. Each frame
// shows every stream's newest picture, so cameras out of step need not each
// make the window draw: it draws at once when its last frame is older than
// the shortest time between two pictures of one stream (a little less, so
// that no picture waits for the next but one), else when it will be. A window
// with one stream, or none timed yet, draws at once.
class FramePacing {
public:
    // How long after `nowMs` the next frame is to be drawn.
    qint64 delayFor(qint64 nowMs, qint64 shortestPictureIntervalMs) const;
    void drew(qint64 nowMs);

private:
    std::optional<qint64> lastFrameMs;
};
