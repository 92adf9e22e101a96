// RTP packet sequences of one video track. The first input byte picks the
// codec (bit 0: H.265), whether the payload type is checked (bit 1: any type is
// taken) and whether decoding order numbers are announced (bit 2); then come the
// packets, each behind a 16-bit big-endian length.

#include "FuzzSupport.h"
#include "media/RTPDepacketizer.h"

namespace {

constexpr int cameraPayloadType = 96;

void checkUnit(const AccessUnit &unit, VideoCodec codec)
{
    require(unit.codec == codec, "access units carry the track's codec");
    require(!unit.nalus.isEmpty(), "access units hold NAL units");
    qsizetype charged = 0;
    for (const QByteArray &nalu : unit.nalus) {
        require(!nalu.isEmpty(), "NAL units are never empty");
        charged += nalu.size() + RTPDepacketizer::naluOverheadBytes;
    }
    require(charged <= RTPDepacketizer::maxUnitBytes, "access units stay within the unit limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const VideoCodec codec = data[0] & 1 ? VideoCodec::h265 : VideoCodec::h264;
    const int payloadType = data[0] & 2 ? -1 : cameraPayloadType;
    const int maxDonDiff = data[0] & 4 ? 1 : 0;
    RTPDepacketizer depacketizer(codec, payloadType, maxDonDiff);
    depacketizer.onAccessUnit = [codec](const AccessUnit &unit) { checkUnit(unit, codec); };
    QList<RTPDepacketizer::Sighting> sightings;
    depacketizer.onSighting = [&sightings, codec](RTPDepacketizer::Sighting sighting) {
        require(!sightings.contains(sighting), "each sighting is reported once");
        require(codec == VideoCodec::h265 || sighting != RTPDepacketizer::Sighting::aggregationPacket,
                "aggregation packets are sighted in H.265 only");
        sightings.append(sighting);
    };
    for (QByteArrayView packet : lengthPrefixedPieces(fuzzBytes(data, size).sliced(1)))
        depacketizer.process(packet);
    return 0;
}
