/*
 * Checks one RTP header a call against the announced payload type and the timestamp of the packet
 * before, and returns at most one notice.
 */
#include "rtsp/VideoPacketWatch.h"

#include <QtEndian>

namespace {
constexpr qsizetype rtpHeaderLength = 12;
constexpr int rtpVersion = 2;
} // namespace

QList<CameraNotice> VideoPacketWatch::look(QByteArrayView packet)
{
    if (packet.size() < rtpHeaderLength || (quint8(packet[0]) >> 6) != rtpVersion)
        return {};
    const int payloadType = quint8(packet[1]) & 0x7F;
    // Returns before lastTimestamp is touched, so the clock of another payload type does not
    // become the reference for the next comparison.
    if (announcedPayloadType >= 0 && payloadType != announcedPayloadType)
        return { CameraNotice::unexpectedPayloadType(payloadType, announcedPayloadType) };

    const quint32 timestamp = qFromBigEndian<quint32>(packet.data() + 4);
    const std::optional<quint32> previous = std::exchange(lastTimestamp, timestamp);
    // The difference modulo 2^32, so that the wrap-around of the clock counts as going on.
    if (previous && qint32(timestamp - *previous) < -reorderTicks)
        return { CameraNotice::timestampsBackwards(*previous, timestamp) };
    return {};
}
