#pragma once

#include <QList>
#include <QtGlobal>
#include <optional>

// A stream's pictures per second from their RTP timestamps (a 90 kHz clock
// for H.264 and H.265): the median step between the latest pictures, so that
// a lost picture or a recording's seam does not move it.
class FrameRate {
public:
    void add(quint32 rtpTimestamp);
    // Absent until two pictures with different timestamps have come.
    std::optional<double> perSecond() const;

private:
    static constexpr qsizetype stepsKept = 64;
    std::optional<quint32> last;
    QList<quint32> steps;
};
