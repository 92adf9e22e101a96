#include "media/RTPDepacketizer.h"

#include <QtEndian>
#include <utility>

namespace {

constexpr qsizetype fixedHeaderLength = 12;
constexpr quint8 fuStartBit = 0x80;
constexpr quint8 fuEndBit = 0x40;
constexpr qsizetype donlLength = 2;
constexpr qsizetype dondLength = 1;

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

RTPDepacketizer::RTPDepacketizer(VideoCodec codec, int payloadType, int maxDonDiff)
    : codec(codec), payloadType(payloadType), donlBytes(codec == VideoCodec::h265 && maxDonDiff > 0 ? donlLength : 0)
{
}

void RTPDepacketizer::process(QByteArrayView packet)
{
    const std::optional<RTPPacket> rtp = parseRTPPacket(packet, payloadType);
    if (!rtp)
        return;

    // Lost, repeated and reordered packets alike break the open fragment, and with
    // it its picture.
    if (lastSequence && rtp->sequence != quint16(*lastSequence + 1) && fragment) {
        fragment.reset();
        unitLostFragment = true;
    }
    lastSequence = rtp->sequence;

    // A new timestamp closes a picture whose marker packet was lost. Only equality
    // counts, so the clock wrapping past 2^32 is a new picture like any other.
    if (currentTimestamp && *currentTimestamp != rtp->timestamp)
        endUnit();
    currentTimestamp = rtp->timestamp;

    if (codec == VideoCodec::h265)
        depacketizeH265(rtp->payload);
    else
        depacketizeH264(rtp->payload);

    if (rtp->marker)
        endUnit();
}

void RTPDepacketizer::endUnit()
{
    if (!unitLostFragment && !nalus.isEmpty() && onAccessUnit)
        onAccessUnit(AccessUnit{ codec, nalus, currentTimestamp.value_or(0) });
    // The unit handed out above is gone again, so clearing keeps the list's storage.
    nalus.clear();
    collectedBytes = 0;
    unitLostFragment = false;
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
        appendAggregated(payload, 1, 0, 0);
    } else if (type == 28 && payload.size() >= 3) {
        const quint8 fuHeader = byteAt(payload, 1);
        const char naluHeader = char((indicator & 0xE0) | (fuHeader & 0x1F));
        depacketizeFragment(fuHeader, QByteArrayView(&naluHeader, 1), payload.sliced(2));
    }
}

void RTPDepacketizer::depacketizeH265(QByteArrayView payload)
{
    constexpr qsizetype payloadHeaderLength = 2;
    if (payload.size() < 3)
        return;
    const quint8 first = byteAt(payload, 0);
    const int type = (first >> 1) & 0x3F;
    if (type <= 47) {
        const qsizetype dataAt = payloadHeaderLength + donlBytes;
        if (payload.size() <= dataAt)
            return;
        QByteArray nalu;
        nalu.reserve(payload.size() - donlBytes);
        nalu.append(payload.first(payloadHeaderLength)).append(payload.sliced(dataAt));
        collect(std::move(nalu));
    } else if (type == 48) {
        sight(Sighting::aggregationPacket);
        appendAggregated(payload, payloadHeaderLength, donlBytes, donlBytes > 0 ? dondLength : 0);
    } else if (type == 49) {
        const quint8 fuHeader = byteAt(payload, 2);
        const qsizetype dataAt = payloadHeaderLength + 1 + ((fuHeader & fuStartBit) ? donlBytes : 0);
        if (payload.size() <= dataAt)
            return;
        const char naluHeader[2] = { char((first & 0x81) | ((fuHeader & 0x3F) << 1)), payload[1] };
        depacketizeFragment(fuHeader, QByteArrayView(naluHeader, 2), payload.sliced(dataAt));
    }
}

// Each NAL unit behind its 16-bit size, the size behind a decoding order field
// when announced: DONL before the first, DOND before each later one.
void RTPDepacketizer::appendAggregated(QByteArrayView payload, qsizetype headerLength, qsizetype firstDonBytes,
                                       qsizetype laterDonBytes)
{
    const qsizetype length = payload.size();
    qsizetype position = headerLength;
    qsizetype donBytes = firstDonBytes;
    while (true) {
        const qsizetype naluAt = position + donBytes + 2;
        if (length < naluAt)
            return;
        const qsizetype size = uint16At(payload, naluAt - 2);
        if (size == 0 || length < naluAt + size)
            return;
        collect(payload.sliced(naluAt, size).toByteArray());
        position = naluAt + size;
        donBytes = laterDonBytes;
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
    fragmentDiscarded = false;
    if (!fitsInUnit(naluHeader.size() + data.size())) {
        discardUnit();
        return;
    }
    fragment.emplace(naluHeader.toByteArray());
    fragment->append(data);
}

void RTPDepacketizer::appendToFragment(QByteArrayView data)
{
    if (!fragment) {
        // Its start never came, or a gap in the sequence took it: the picture would
        // lack this NAL unit, so none of the picture is handed out.
        if (!fragmentDiscarded) {
            unitLostFragment = true;
            sight(Sighting::fragmentWithoutStart);
        }
        return;
    }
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
    if (unitLostFragment)
        return;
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
    fragmentDiscarded = true;
}

void RTPDepacketizer::sight(Sighting sighting)
{
    const quint8 bit = quint8(1u << int(sighting));
    if (sightedKinds & bit)
        return;
    sightedKinds |= bit;
    if (onSighting)
        onSighting(sighting);
}
