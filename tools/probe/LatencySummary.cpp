/*
 * Sorts its own copy of the samples once, then reads both percentiles from it by rank.
 */
#include "probe/LatencySummary.h"

#include <algorithm>
#include <cmath>

namespace {

double nearestRank(const QList<double> &sorted, double fraction)
{
    // Ranks count from 1: 0.99 of 10 samples gives 9.9, so rank 10, index 9.
    const auto rank = qsizetype(std::ceil(fraction * double(sorted.size())));
    return sorted[std::clamp<qsizetype>(rank - 1, 0, sorted.size() - 1)];
}

} // namespace

LatencySummary LatencySummary::of(QList<double> samples)
{
    if (samples.isEmpty())
        return {};
    std::sort(samples.begin(), samples.end());
    return { nearestRank(samples, 0.5), nearestRank(samples, 0.99) };
}
