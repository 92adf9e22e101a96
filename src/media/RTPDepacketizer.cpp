#include "media/RTPDepacketizer.h"

#include <QtEndian>
#include <utility>

namespace {

constexpr qsizetype fixedHeaderLength = 12;
constexpr quint8 fuStartBit = 0x80;
constexpr quint8 fuEndBit = 0x40;

struct RTPPacket {
    bool marker = false;
    quint16 sequence = 0;
    quint32 timestamp = 0;
    QByteArrayView payload;
};

quint8 byteAt(QByteArrayView bytes, qsizetype index)
{
    return quint8(bytes[index]);
}

quint16 uint16At(QByteArrayView bytes, qsizetype index)
{
    return qFromBigEndian<quint16>(bytes.data() + index);
}

// Header, CSRC list, extension and padding are checked and stripped; a packet that
// is malformed, of a foreign version or payload type, or empty gives nothing.
std::optional<RTPPacket> parseRTPPacket(QByteArrayView packet, int payloadType)
{
    const qsizetype length = packet.size();
    if (length < fixedHeaderLength)
        return std::nullopt;
    const quint8 first = byteAt(packet, 0);
    const quint8 second = byteAt(packet, 1);
    if ((first >> 6) != 2)
        return std::nullopt;
    if (payloadType >= 0 && (second & 0x7F) != payloadType)
        return std::nullopt;

    qsizetype headerLength = fixedHeaderLength + 4 * (first & 0x0F);
    if (first & 0x10) {
        if (length < headerLength + 4)
            return std::nullopt;
        headerLength += 4 + 4 * uint16At(packet, headerLength + 2);
    }
    qsizetype end = length;
    if (first & 0x20)
        end -= byteAt(packet, length - 1);
    if (end - headerLength <= 0)
        return std::nullopt;

    return RTPPacket{
        .marker = (second & 0x80) != 0,
        .sequence = uint16At(packet, 2),
        .timestamp = qFromBigEndian<quint32>(packet.data() + 4),
        .payload = packet.sliced(headerLength, end - headerLength),
    };
}

} // namespace

RTPDepacketizer::RTPDepacketizer(VideoCodec codec, int payloadType) : codec(codec), payloadType(payloadType)
{
}

void RTPDepacketizer::process(QByteArrayView packet)
{
    const std::optional<RTPPacket> rtp = parseRTPPacket(packet, payloadType);
    if (!rtp)
        return;

    // Lost, repeated and reordered packets alike break only the open fragment.
    if (lastSequence && rtp->sequence != quint16(*lastSequence + 1))
        fragment.reset();
    lastSequence = rtp->sequence;

    // A new timestamp closes a picture whose marker packet was lost.
    if (currentTimestamp && *currentTimestamp != rtp->timestamp && !nalus.isEmpty())
        flush();
    currentTimestamp = rtp->timestamp;

    if (codec == VideoCodec::h265)
        depacketizeH265(rtp->payload);
    else
        depacketizeH264(rtp->payload);

    if (rtp->marker)
        flush();
}

void RTPDepacketizer::flush()
{
    if (nalus.isEmpty())
        return;
    if (onAccessUnit)
        onAccessUnit(AccessUnit{ codec, nalus, currentTimestamp.value_or(0) });
    // The unit handed out above is gone again, so clearing keeps the list's storage.
    nalus.clear();
    collectedBytes = 0;
}

void RTPDepacketizer::depacketizeH264(QByteArrayView payload)
{
    if (payload.isEmpty())
        return;
    const quint8 indicator = byteAt(payload, 0);
    const int type = indicator & 0x1F;
    if (type >= 1 && type <= 23) {
        collect(payload.toByteArray());
    } else if (type == 24) {
        appendAggregated(payload, 1);
    } else if (type == 28 && payload.size() >= 3) {
        const quint8 fuHeader = byteAt(payload, 1);
        const char naluHeader = char((indicator & 0xE0) | (fuHeader & 0x1F));
        depacketizeFragment(fuHeader, QByteArrayView(&naluHeader, 1), payload.sliced(2));
    }
}

void RTPDepacketizer::depacketizeH265(QByteArrayView payload)
{
    if (payload.size() < 3)
        return;
    const quint8 first = byteAt(payload, 0);
    const int type = (first >> 1) & 0x3F;
    if (type <= 47) {
        collect(payload.toByteArray());
    } else if (type == 48) {
        appendAggregated(payload, 2);
    } else if (type == 49 && payload.size() > 3) {
        const quint8 fuHeader = byteAt(payload, 2);
        const char naluHeader[2] = { char((first & 0x81) | ((fuHeader & 0x3F) << 1)), payload[1] };
        depacketizeFragment(fuHeader, QByteArrayView(naluHeader, 2), payload.sliced(3));
    }
}

void RTPDepacketizer::appendAggregated(QByteArrayView payload, qsizetype headerLength)
{
    const qsizetype length = payload.size();
    qsizetype position = headerLength + 2;
    while (length >= position) {
        const qsizetype size = uint16At(payload, position - 2);
        if (size == 0 || length < position + size)
            return;
        collect(payload.sliced(position, size).toByteArray());
        position += size + 2;
    }
}

void RTPDepacketizer::depacketizeFragment(quint8 fuHeader, QByteArrayView naluHeader, QByteArrayView data)
{
    if (fuHeader & fuStartBit)
        startFragment(naluHeader, data);
    else
        appendToFragment(data);
    if (fuHeader & fuEndBit)
        finishFragment();
}

void RTPDepacketizer::startFragment(QByteArrayView naluHeader, QByteArrayView data)
{
    fragment.reset();
    if (!fitsInUnit(naluHeader.size() + data.size())) {
        discardUnit();
        return;
    }
    fragment.emplace(naluHeader.toByteArray());
    fragment->append(data);
}

void RTPDepacketizer::appendToFragment(QByteArrayView data)
{
    if (!fragment)
        return;
    if (!fitsInUnit(data.size())) {
        discardUnit();
        return;
    }
    fragment->append(data);
}

void RTPDepacketizer::finishFragment()
{
    if (!fragment)
        return;
    QByteArray nalu = std::move(*fragment);
    fragment.reset();
    collect(std::move(nalu));
}

void RTPDepacketizer::collect(QByteArray nalu)
{
    const qsizetype cost = nalu.size() + naluOverheadBytes;
    if (!fitsInUnit(cost)) {
        discardUnit();
        return;
    }
    collectedBytes += cost;
    nalus.append(std::move(nalu));
}

bool RTPDepacketizer::fitsInUnit(qsizetype extraBytes) const
{
    const qsizetype fragmentBytes = fragment ? fragment->size() : 0;
    return collectedBytes + fragmentBytes + extraBytes <= maxUnitBytes;
}

void RTPDepacketizer::discardUnit()
{
    nalus.clear();
    collectedBytes = 0;
    fragment.reset();
}
