#include "onvif/EventSchedule.h"

#include <QtGlobal>

namespace EventSchedule {

int renewAfterMs(const OnvifEvents::Lifetime &lifetime, int askedSeconds)
{
    // A day at most: a camera may grant a far-off end.
    constexpr qint64 longestMs = 24 * 3600 * 1000;
    qint64 leftMs = qint64(askedSeconds) * 1000;
    if (lifetime.currentTime && lifetime.terminationTime)
        leftMs = lifetime.currentTime->msecsTo(*lifetime.terminationTime);
    leftMs = qBound<qint64>(0, leftMs, longestMs);
    return int(qMax(leftMs / 2, qMin(leftMs * 4 / 5, leftMs - 10000)));
}

int retryAfterMs(int failures)
{
    return failures >= 4 ? 15000 : 1000 << qMax(failures, 0);
}

} // namespace EventSchedule
