#pragma once

#include <QList>

// Median and 99th percentile (nearest rank) of picture latencies, in ms.
struct LatencySummary {
    double median = 0;
    double p99 = 0;

    static LatencySummary of(QList<double> samples);
};
