#include "views/FramePacing.h"

#include <algorithm>

namespace {

// Room for the jitter of pictures on the network.
constexpr double intervalShare = 1.0;

} // namespace

qint64 FramePacing::delayFor(qint64 nowMs, qint64 shortestPictureIntervalMs) const
{
    if (!lastFrameMs || shortestPictureIntervalMs <= 0)
        return 0;
    const auto spacing = qint64(shortestPictureIntervalMs * intervalShare);
    return std::max<qint64>(0, *lastFrameMs + spacing - nowMs);
}

void FramePacing::drew(qint64 nowMs)
{
    lastFrameMs = nowMs;
}
