// Access units as the decoder takes them, each one Annex B byte stream that
// splitAnnexB cuts into NAL units before they are classified and fed to
// libavcodec. The first input byte picks the codec (bit 0: H.265) and whether
// nobody watches until the last unit is in (bit 1), which then decodes the
// kept units once more; then come the units, each behind a 16-bit big-endian
// length.

#include "FuzzSupport.h"
#include "media/VideoDecoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

bool hasStartCode(QByteArrayView bytes)
{
    return bytes.indexOf(QByteArrayView("\0\0\1", 3)) >= 0;
}

void checkSplit(const QByteArray &data, const QList<QByteArray> &pieces)
{
    if (!hasStartCode(data)) {
        require(pieces == QList<QByteArray>{ data }, "data without a start code comes back whole");
        return;
    }
    for (const QByteArray &piece : pieces) {
        require(!piece.isEmpty() && piece.back() != 0, "pieces are neither empty nor end in a zero byte");
        require(!hasStartCode(piece), "every start code is cut out");
    }
}

void checkPicture(const PixelBuffer &picture)
{
    require(!picture.isNull() && picture.width() > 0 && picture.height() > 0, "pictures have pixels");
    for (int index = 0; index < picture.planeCount(); ++index) {
        const PixelBuffer::Plane plane = picture.plane(index);
        require(plane.data && !plane.size.isEmpty(), "planes have samples");
        require(plane.bytesPerLine >= plane.bytesPerSample * qsizetype(plane.size.width()), "rows hold every sample");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceTrace();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const VideoCodec codec = data[0] & 1 ? VideoCodec::h265 : VideoCodec::h264;
    const bool unwatched = data[0] & 2;
    VideoDecoder decoder(!unwatched, DecoderSelection{ .preference = DecoderPreference::software });
    decoder.onFrame = checkPicture;
    quint32 timestamp = 0;
    for (QByteArrayView piece : lengthPrefixedPieces(fuzzBytes(data, size).sliced(1))) {
        const QByteArray stream = piece.toByteArray();
        checkSplit(stream, VideoDecoder::splitAnnexB(stream));
        decoder.decode(AccessUnit{ codec, { stream }, timestamp += 3000 });
    }
    decoder.setWatched(true);
    return 0;
}
