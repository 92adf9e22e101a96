#pragma once

#include "media/AccessUnit.h"
#include "media/VideoCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <functional>
#include <optional>

// Rebuilds the H.264 (RFC 6184) or H.265 (RFC 7798) NAL units of one video track
// from its RTP packets and hands out one access unit per picture. Accepts single
// NAL unit packets, STAP-A / AP without interleaving fields and FU-A / FU; anything
// else is dropped silently. Not thread-safe: all calls come from one thread.
class RTPDepacketizer {
public:
    // Bounds the picture under construction, so a camera that never ends a fragment
    // or never changes the timestamp cannot exhaust memory: each collected NAL unit
    // is charged its size plus naluOverheadBytes (its own buffer and list slot, so a
    // flood of tiny units is bounded too), the open fragment its size. Data that
    // would push the total past maxUnitBytes is dropped together with the collected
    // NAL units and the fragment; collecting starts afresh with the next data.
    static constexpr qsizetype maxUnitBytes = 16 * 1024 * 1024;
    static constexpr qsizetype naluOverheadBytes = 64;

    // A negative payloadType accepts every payload type.
    RTPDepacketizer(VideoCodec codec, int payloadType);

    // Called synchronously from process() for each finished access unit.
    std::function<void(const AccessUnit &)> onAccessUnit;

    // One complete RTP packet, header included. The packet's bytes are copied
    // where needed, so the caller may release them as soon as this returns.
    void process(QByteArrayView packet);

private:
    void flush();
    void depacketizeH264(QByteArrayView payload);
    void depacketizeH265(QByteArrayView payload);
    void appendAggregated(QByteArrayView payload, qsizetype headerLength);

    void depacketizeFragment(quint8 fuHeader, QByteArrayView naluHeader, QByteArrayView data);
    void startFragment(QByteArrayView naluHeader, QByteArrayView data);
    void appendToFragment(QByteArrayView data);
    void finishFragment();
    void collect(QByteArray nalu);
    bool fitsInUnit(qsizetype extraBytes) const;
    void discardUnit();

    const VideoCodec codec;
    const int payloadType;
    QList<QByteArray> nalus;
    qsizetype collectedBytes = 0; // charged size of nalus, see maxUnitBytes
    std::optional<QByteArray> fragment;
    std::optional<quint32> currentTimestamp;
    std::optional<quint16> lastSequence;
};
