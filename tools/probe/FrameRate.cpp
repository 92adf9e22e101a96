#include "probe/FrameRate.h"

#include <algorithm>

namespace {

constexpr double rtpClockHz = 90000;
// Steps of more than half the timestamp range go backwards.
constexpr quint32 largestForwardStep = 0x7fffffff;

} // namespace

void FrameRate::add(quint32 rtpTimestamp)
{
    if (last) {
        const quint32 step = rtpTimestamp - *last; // wraps around with the timestamps
        if (step > 0 && step <= largestForwardStep) {
            steps.append(step);
            if (steps.size() > stepsKept)
                steps.removeFirst();
        }
    }
    last = rtpTimestamp;
}

std::optional<double> FrameRate::perSecond() const
{
    if (steps.isEmpty())
        return std::nullopt;
    QList<quint32> sorted = steps;
    const auto middle = sorted.begin() + sorted.size() / 2;
    std::nth_element(sorted.begin(), middle, sorted.end());
    return rtpClockHz / double(*middle);
}
