#pragma once

#include <QtGlobal>
#include <optional>

// When a window that shows several streams draws its next frame. Each frame
// shows every stream's newest picture, so cameras out of step need not each
// make the window draw: it draws at once when its last frame is at least the
// shortest time between two pictures of one stream old, else when it will be,
// so no picture waits longer than that. A window with one stream, or none
// timed yet, draws at once.
class FramePacing {
public:
    // How long after `nowMs` the next frame is to be drawn.
    qint64 delayFor(qint64 nowMs, qint64 shortestPictureIntervalMs) const;
    void drew(qint64 nowMs);

private:
    std::optional<qint64> lastFrameMs;
};
