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
// NAL unit packets, STAP-A / AP and FU-A / FU, with H.265's decoding order numbers
// (DONL, DOND) when announced, which are stripped; anything else is dropped
// silently. NAL units stay in the order they arrived. A picture that lost part of
// a fragmented NAL unit (its start, or any piece to a gap in the sequence) is not
// handed out. Not thread-safe: all calls come from one thread.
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

    // What the camera sends oddly that the depacketizer copes with.
    enum class Sighting {
        fragmentWithoutStart, // dropped with the rest of its picture
        aggregationPacket, // H.265 only: common in H.264, rare in H.265
    };

    // A negative payloadType accepts every payload type. maxDonDiff is H.265's
    // sprop-max-don-diff: above 0, packets carry decoding order numbers.
    RTPDepacketizer(VideoCodec codec, int payloadType, int maxDonDiff = 0);

    // Called synchronously from process() for each finished access unit.
    std::function<void(const AccessUnit &)> onAccessUnit;
    // Called synchronously from process() the first time each kind is seen.
    std::function<void(Sighting)> onSighting;

    // One complete RTP packet, header included. The packet's bytes are copied
    // where needed, so the caller may release them as soon as this returns.
    void process(QByteArrayView packet);

private:
    void endUnit();
    void depacketizeH264(QByteArrayView payload);
    void depacketizeH265(QByteArrayView payload);
    void appendAggregated(QByteArrayView payload, qsizetype headerLength, qsizetype firstDonBytes,
                          qsizetype laterDonBytes);

    void depacketizeFragment(quint8 fuHeader, QByteArrayView naluHeader, QByteArrayView data);
    void startFragment(QByteArrayView naluHeader, QByteArrayView data);
    void appendToFragment(QByteArrayView data);
    void finishFragment();
    void collect(QByteArray nalu);
    bool fitsInUnit(qsizetype extraBytes) const;
    void discardUnit();
    void sight(Sighting sighting);

    const VideoCodec codec;
    const int payloadType;
    const qsizetype donlBytes; // before the NAL unit of single packets and FU starts
    QList<QByteArray> nalus;
    qsizetype collectedBytes = 0; // charged size of nalus, see maxUnitBytes
    std::optional<QByteArray> fragment;
    // Since the limit was last hit: pieces of a fragment dropped there are expected, not odd.
    bool fragmentDiscarded = false;
    bool unitLostFragment = false;
    quint8 sightedKinds = 0; // a bit per Sighting
    std::optional<quint32> currentTimestamp;
    std::optional<quint16> lastSequence;
};
