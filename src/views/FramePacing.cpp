#include "views/FramePacing.h"

#include <algorithm>

qint64 FramePacing::delayFor(qint64 nowMs, qint64 shortestPictureIntervalMs) const
{
    if (!lastFrameMs || shortestPictureIntervalMs <= 0)
        return 0;
    return std::max<qint64>(0, *lastFrameMs + shortestPictureIntervalMs - nowMs);
}

void FramePacing::drew(qint64 nowMs)
{
    lastFrameMs = nowMs;
}
