#pragma once

#include "rtsp/CameraNotice.h"

#include <QByteArrayView>
#include <QList>
#include <optional>

// Reads the RTP header of each video packet for what a camera does oddly:
// another payload type than announced, or timestamps that jump back.
class VideoPacketWatch {
public:
    // A step back of up to this many ticks (half a second at 90 kHz) is the
    // reordering of B-frames, not a camera going back in time.
    static constexpr qint32 reorderTicks = 45000;

    // A negative payloadType was not announced and matches any.
    explicit VideoPacketWatch(int announcedPayloadType) : announcedPayloadType(announcedPayloadType) { }

    QList<CameraNotice> look(QByteArrayView packet);

private:
    int announcedPayloadType;
    std::optional<quint32> lastTimestamp;
};
