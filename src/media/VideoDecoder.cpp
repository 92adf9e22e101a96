/*
 * Turns a camera's access units into pictures for onFrame. decode() sorts out the parameter sets,
 * keeps the unit for a later replay, packs its pictures behind start codes and sends them to the
 * session, whose output is delivered at once. The held parameter sets outlive a session, so a
 * broken one can be rebuilt from them. A hardware failure deep in decoding just drops the session
 * and sets fallbackPending; decode() and setWatched() do the replay as their last step.
 * needsKeyframe holds pictures back after each restart.
 */
#include "media/VideoDecoder.h"

#include "media/AvErrorText.h"
#include "media/CodedSize.h"
#include "media/DecodeLog.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {

// How a NAL unit is handled when it arrives in an access unit.
enum class NalRole { videoParameterSet, sequenceParameterSet, pictureParameterSet, delimiter, keyframe, picture };

// Counted in units with pictures: 90 are skipped, and the 91st is decoded even without a keyframe.
constexpr qint64 keyframeWaitLimit = 90;
constexpr qint64 keyframeWaitLogInterval = 30;
// Listed byte by byte, without a string's closing zero, so sizeof gives the 4 bytes that
// makePacket() copies.
constexpr char startCode[] = { 0, 0, 0, 1 };

// The unit must not be empty. For H.264, 0x67 & 0x1F gives 7; for H.265, 0x42 >> 1 gives 33, both
// sequence parameter sets.
int nalUnitType(VideoCodec codec, const QByteArray &nalu)
{
    const auto header = uchar(nalu.front());
    return codec == VideoCodec::h264 ? header & 0x1F : (header >> 1) & 0x3F;
}

NalRole h264Role(int type)
{
    switch (type) {
    case 7:
        return NalRole::sequenceParameterSet;
    case 8:
        return NalRole::pictureParameterSet;
    case 9:
        return NalRole::delimiter;
    case 5:
        return NalRole::keyframe;
    // Unlisted types, not just slices, count as pictures and so reach the decoder in their place
    // in the unit.
    default:
        return NalRole::picture;
    }
}

NalRole h265Role(int type)
{
    switch (type) {
    case 32:
        return NalRole::videoParameterSet;
    case 33:
        return NalRole::sequenceParameterSet;
    case 34:
        return NalRole::pictureParameterSet;
    case 35:
        return NalRole::delimiter;
    default:
        return type >= 16 && type <= 21 ? NalRole::keyframe : NalRole::picture; // BLA, IDR, CRA
    }
}

NalRole nalRole(VideoCodec codec, const QByteArray &nalu)
{
    const int type = nalUnitType(codec, nalu);
    return codec == VideoCodec::h264 ? h264Role(type) : h265Role(type);
}

// The types written like "[7, 8, 5]".
QString nalTypesText(VideoCodec codec, const QList<QByteArray> &nalus)
{
    QStringList types;
    for (const QByteArray &nalu : nalus) {
        if (!nalu.isEmpty())
            types.append(QString::number(nalUnitType(codec, nalu)));
    }
    return QLatin1Char('[') + types.join(QLatin1String(", ")) + QLatin1Char(']');
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

// A NAL unit does not end in a zero byte, so zeros at the end are padding or the first byte of a
// four-byte start code. Pieces left empty are dropped.
void appendWithoutTrailingZeros(QList<QByteArray> &pieces, const QByteArray &data, qsizetype begin, qsizetype end)
{
    while (end > begin && data.at(end - 1) == 0)
        --end;
    if (end > begin)
        pieces.append(data.sliced(begin, end - begin));
}

// Errors after which the context cannot go on: it is rebuilt from the held sets.
bool leavesSessionUnusable(int status)
{
    // Other errors, such as AVERROR_INVALIDDATA, leave the context in use.
    return status == AVERROR(EINVAL) || status == AVERROR(ENOMEM) || status == AVERROR(EAGAIN) || status == AVERROR_EOF;
}

} // namespace

void VideoDecoder::PacketDeleter::operator()(AVPacket *packet) const
{
    av_packet_free(&packet);
}

VideoDecoder::VideoDecoder(bool isWatched, DecoderSelection decoderSelection)
    : selection(std::move(decoderSelection)), watched(isWatched)
{
}

VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::decode(const AccessUnit &unit)
{
    // Must come before the push: on a change of codec it clears the kept units, which would take
    // this one along.
    const Pictures pictures = take(unit);
    // Kept before it is decoded, so that a replay after a hardware failure includes it.
    kept.push(unit, pictures.holdsKeyframe);
    decodePictures(unit, pictures);
    replayIfFellBack();
}

void VideoDecoder::setWatched(bool isWatched)
{
    if (watched == isWatched)
        return;
    watched = isWatched;
    qCInfo(decodeLog, "%s", watched ? "watched: decoding every picture" : "not watched: decoding keyframes only");
    // Skipping has to be lifted before catchUp(), or the decoder would again drop all but the
    // keyframes.
    applySkipping();
    // Without skipped pictures the decoder's references are complete and it can simply go on.
    if (watched && std::exchange(skippedPictures, false))
        catchUp();
    replayIfFellBack();
}

// Takes in the unit's parameter sets, starting over for another codec, and
// returns its pictures.
VideoDecoder::Pictures VideoDecoder::take(const AccessUnit &unit)
{
    // Also true for the first unit, as codec is still empty then. Parameter sets of one codec mean
    // nothing to the other.
    if (codec != unit.codec) {
        invalidate();
        vps.reset();
        sps.reset();
        pps.reset();
        kept.clear();
        codec = unit.codec;
    }

    QList<QByteArray> nalus;
    // One entry may hold several units joined by start codes, so each is split before sorting.
    for (const QByteArray &nalu : unit.nalus)
        nalus.append(splitAnnexB(nalu));
    const Pictures pictures = classify(nalus);

    // Without a session this is tried at each unit, so decoding can start with the unit that
    // brings the last missing set.
    if (parametersChanged || !session) {
        parametersChanged = false;
        createSession();
    }
    return pictures;
}

void VideoDecoder::decodePictures(const AccessUnit &unit, const Pictures &pictures)
{
    // A unit of parameter sets alone ends here; they travel with the next picture.
    if (pictures.nalus.isEmpty())
        return;
    if (!session || !formatDescription) {
        qCInfo(decodeLog, "no decoder yet (have vps=%s sps=%s pps=%s); NAL types %s", boolText(vps.has_value()),
               boolText(sps.has_value()), boolText(pps.has_value()), qUtf8Printable(nalTypesText(*codec, unit.nalus)));
        return;
    }
    if (!passesKeyframeGate(pictures))
        return;
    // Remembers that the decoder lacks references, which makes setWatched(true) catch up. Units
    // stopped by the gate above do not count.
    if (!watched && !pictures.holdsKeyframe)
        skippedPictures = true;
    if (const Packet packet = makePacket(pictures.nalus))
        decodePacket(*packet);
}

void VideoDecoder::applySkipping()
{
    if (session)
        session->setKeyframesOnly(!watched);
}

// Decodes the units since the newest keyframe as a decoder starting there
// would, so the picture shown at the end is the one a full decode gives.
// Without kept units the references are gone: the next picture waits for a
// keyframe.
void VideoDecoder::catchUp()
{
    const QList<AccessUnit> units = kept.sinceNewestKeyframe();
    needsKeyframe = true;
    if (units.isEmpty())
        return;
    // Drops the old references and pending output, so that decoding starts afresh at the kept
    // keyframe.
    if (session)
        session->flush();
    // While caughtUp is set, receivePictures() stores pictures here instead of delivering them.
    caughtUp.reset(av_frame_alloc());
    // take() runs again for each unit so that parameter sets change at the same points as in the
    // stream.
    for (const AccessUnit &unit : units)
        decodePictures(unit, take(unit));
    // The move empties caughtUp, so later pictures are delivered directly again.
    const Frame newest = std::move(caughtUp);
    // Without a buffer no picture came out, and nothing is shown.
    if (newest && newest->buf[0])
        deliver(*newest);
}

// In 00 00 00 01 67 42 00 00 01 68 the codes are found at offsets 1 and 6. The lone zero before
// the first is dropped, and the pieces are 67 42 and 68.
QList<QByteArray> VideoDecoder::splitAnnexB(const QByteArray &data)
{
    const qsizetype size = data.size();
    if (size < 3)
        return { data };

    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    QList<QByteArray> pieces;
    qsizetype pieceBegin = 0;
    bool foundStartCode = false;
    // A third byte above 1 rules out a start code at any of the three positions.
    for (qsizetype i = 0; i + 2 < size;) {
        // Needs unsigned bytes: as signed char, values from 0x80 up would be negative and miss
        // this jump.
        if (bytes[i + 2] > 1) {
            i += 3;
        } else if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            appendWithoutTrailingZeros(pieces, data, pieceBegin, i);
            foundStartCode = true;
            i += 3;
            pieceBegin = i;
        } else {
            i += 1;
        }
    }
    // Data without a start code is one bare NAL unit and is returned whole, with its trailing
    // zeros.
    if (!foundStartCode)
        return { data };
    appendWithoutTrailingZeros(pieces, data, pieceBegin, size);
    return pieces;
}

VideoDecoder::Pictures VideoDecoder::classify(const QList<QByteArray> &nalus)
{
    Pictures pictures;
    for (const QByteArray &nalu : nalus) {
        if (nalu.isEmpty())
            continue;
        switch (nalRole(*codec, nalu)) {
        case NalRole::videoParameterSet:
            storeIfDiffers(vps, nalu);
            break;
        case NalRole::sequenceParameterSet:
            storeIfDiffers(sps, nalu);
            break;
        case NalRole::pictureParameterSet:
            storeIfDiffers(pps, nalu);
            break;
        case NalRole::delimiter:
            break;
        case NalRole::keyframe:
            pictures.holdsKeyframe = true;
            pictures.nalus.append(nalu);
            break;
        case NalRole::picture:
            pictures.nalus.append(nalu);
            break;
        }
    }
    return pictures;
}

// Cameras often repeat the same sets; comparing them first avoids another createSession() for each
// repeat. One set of each kind is held, the latest.
void VideoDecoder::storeIfDiffers(std::optional<QByteArray> &held, const QByteArray &nalu)
{
    if (held == nalu)
        return;
    held = nalu;
    parametersChanged = true;
}

bool VideoDecoder::passesKeyframeGate(const Pictures &pictures)
{
    if (!needsKeyframe)
        return true;
    // A camera that never sends a keyframe, or whose keyframe was lost, is decoded
    // anyway once the limit is reached.
    if (pictures.holdsKeyframe || skippedWaitingForKeyframe >= keyframeWaitLimit) {
        needsKeyframe = false;
        skippedWaitingForKeyframe = 0;
        return true;
    }
    ++skippedWaitingForKeyframe;
    // Logs at the 1st, 31st and 61st skipped unit.
    if (skippedWaitingForKeyframe % keyframeWaitLogInterval == 1)
        qCInfo(decodeLog, "waiting for keyframe, skipped %lld; NAL types %s", skippedWaitingForKeyframe,
               qUtf8Printable(nalTypesText(*codec, pictures.nalus)));
    return false;
}

void VideoDecoder::createSession()
{
    // H.265 needs a video parameter set as well. Until the sets are complete, take() keeps
    // calling.
    if (!codec || !sps || !pps || (*codec == VideoCodec::h265 && !vps))
        return;

    const std::optional<QSize> codedSize = codedSizeOf(*codec, *sps);
    qCInfo(decodeLog, "format description %s: status %d", qUtf8Printable(videoCodecText(*codec)),
           codedSize ? 0 : AVERROR_INVALIDDATA);
    // A running session is left as it is when the new set gives no usable size.
    if (!codedSize)
        return;

    // A running context takes new parameter sets in-band as long as codec and
    // coded size stay the same.
    const OpenedFormat format{ *codec, *codedSize };
    if (session && formatDescription && formatDescription->codec == format.codec
        && formatDescription->codedSize == format.codedSize) {
        formatDescription = format;
        // The session and its references stay; makePacket() puts the new sets in front of the next
        // pictures.
        parameterSetsPending = true;
        return;
    }

    invalidate();
    const int status = openSession(*codec);
    qCInfo(decodeLog, "decompression session: status %d", status);
    if (status != 0)
        return;
    announceUse();
    formatDescription = format;
    needsKeyframe = true;
    // The context was opened without parameter sets, so its first packet has to bring them.
    parameterSetsPending = true;
}

int VideoDecoder::openSession(VideoCodec sessionCodec)
{
    // Once hardware has been refused or has failed, hardwareRefused sends later openings straight
    // to software.
    if (selection.preference != DecoderPreference::software && !hardwareRefused && openHardware(sessionCodec))
        return 0;
    std::unique_ptr<PictureDecoder> software = selection.factory(DecoderKind::software);
    const int status = software ? software->open(sessionCodec) : AVERROR(ENOMEM);
    // Adopted after a successful opening, so session does not hold a decoder that failed to open.
    if (status == 0)
        adopt(std::move(software));
    return status;
}

bool VideoDecoder::openHardware(VideoCodec sessionCodec)
{
    std::unique_ptr<PictureDecoder> hardware = selection.factory(DecoderKind::vaapi);
    const int status = hardware ? hardware->open(sessionCodec) : AVERROR(ENOSYS);
    if (status == 0) {
        adopt(std::move(hardware));
        return true;
    }
    hardwareRefused = true;
    whyNotHardware = hardware && !hardware->failure().isEmpty() ? hardware->failure() : avErrorText(status);
    // A warning only where VA-API was asked for by name; otherwise the reason appears in the line
    // from announceUse().
    if (selection.preference == DecoderPreference::vaapi)
        qCWarning(decodeLog, "decoder: vaapi is not available (%s); decoding in software",
                  qUtf8Printable(whyNotHardware));
    return false;
}

void VideoDecoder::adopt(std::unique_ptr<PictureDecoder> decoder)
{
    // A new decoder does not know the watched state yet, so skipping is set right after it takes
    // over.
    session = std::move(decoder);
    applySkipping();
}

// Once per stream, and again only if the decoder changes.
void VideoDecoder::announceUse()
{
    const bool software = session->kind() == DecoderKind::software;
    const DecoderUse use{ session->kind(), session->driver(), software ? whyNotHardware : QString() };
    if (announcedUse == use)
        return;
    announcedUse = use;
    if (!software)
        qCInfo(decodeLog, "decoder: vaapi (%s)", qUtf8Printable(use.driver));
    else if (use.whyNotHardware.isEmpty())
        qCInfo(decodeLog, "decoder: software");
    else
        qCInfo(decodeLog, "decoder: software (vaapi not used: %s)", qUtf8Printable(use.whyNotHardware));
    if (onDecoderUse)
        onDecoderUse(use);
}

bool VideoDecoder::onHardware() const
{
    return session && session->kind() != DecoderKind::software;
}

void VideoDecoder::fallBackToSoftware(int status)
{
    // Read before invalidate(), which destroys the session and its reason with it.
    whyNotHardware = session->failure().isEmpty() ? QStringLiteral("decoding failed: %1").arg(avErrorText(status))
                                                  : session->failure();
    qCWarning(decodeLog, "decoder: vaapi failed (%s); software decoding takes over from the newest keyframe",
              qUtf8Printable(whyNotHardware));
    hardwareRefused = true;
    invalidate();
    // Only marked here, as the callers are still in the middle of a unit, perhaps inside the loop
    // of catchUp().
    fallbackPending = true;
}

// The units since the newest keyframe go through software, the failed one
// among them, so the stream goes on without waiting for the next keyframe.
void VideoDecoder::replayIfFellBack()
{
    // Cleared before the replay, which therefore runs once per failure.
    if (!std::exchange(fallbackPending, false))
        return;
    // hardwareRefused is already set, so this opens a software session from the held sets.
    createSession();
    catchUp();
}

// The parameter sets stay, and the empty formatDescription makes createSession() open a new
// context instead of going on in-band.
void VideoDecoder::invalidate()
{
    session.reset();
    formatDescription.reset();
    needsKeyframe = true;
}

VideoDecoder::Packet VideoDecoder::makePacket(const QList<QByteArray> &nalus) const
{
    QList<QByteArray> packetNalus;
    if (parameterSetsPending) {
        // The order matters: a sequence set refers to a video set, and a picture set to a sequence
        // set. For H.264 the video set is empty and left out.
        for (const std::optional<QByteArray> *parameterSet : { &vps, &sps, &pps }) {
            if (*parameterSet)
                packetNalus.append(**parameterSet);
        }
    }
    packetNalus.append(nalus);

    qsizetype total = 0;
    // Units of 10 and 20 bytes give 14 + 24 = 38.
    for (const QByteArray &nalu : packetNalus)
        total += qsizetype(sizeof startCode) + nalu.size();
    // av_new_packet() takes an int and adds the padding to it, so the sum must fit too.
    if (total > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return {};
    Packet packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), int(total)) < 0)
        return {};

    uint8_t *out = packet->data;
    for (const QByteArray &nalu : packetNalus) {
        out = static_cast<uint8_t *>(std::memcpy(out, startCode, sizeof startCode)) + sizeof startCode;
        out = static_cast<uint8_t *>(std::memcpy(out, nalu.constData(), size_t(nalu.size()))) + nalu.size();
    }
    return packet;
}

void VideoDecoder::decodePacket(const AVPacket &packet)
{
    const int status = session->send(packet);
    if (status < 0 && onHardware()) {
        fallBackToSoftware(status);
        return;
    }
    // The next unit finds no session, and take() opens another.
    if (leavesSessionUnusable(status)) {
        invalidate();
        return;
    }
    if (status < 0) {
        qCCritical(decodeLog, "decode failed: %d", status);
        // Later pictures may refer to the lost one, so they wait for a keyframe. Pending parameter
        // sets stay pending and go out again.
        needsKeyframe = true;
    } else {
        parameterSetsPending = false;
    }
    receivePictures();
}

void VideoDecoder::receivePictures()
{
    const Frame frame(av_frame_alloc());
    if (!frame)
        return;
    for (;;) {
        const int status = session->receive(*frame);
        // EAGAIN is the normal end: the decoder wants the next packet.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return;
        if (status < 0 && onHardware()) {
            fallBackToSoftware(status);
            // Must leave at once, because the session is gone.
            return;
        }
        if (status < 0) {
            qCCritical(decodeLog, "decoder output error: %d", status);
            return;
        }
        if (caughtUp) {
            // av_frame_move_ref() overwrites its target without releasing it, so the older picture
            // is released first. The last one received remains.
            av_frame_unref(caughtUp.get());
            av_frame_move_ref(caughtUp.get(), frame.get());
            continue;
        }
        deliver(*frame);
        av_frame_unref(frame.get());
    }
}

void VideoDecoder::deliver(const AVFrame &frame)
{
    // The frame's own memory is used where possible; the converter steps in when referencing gives
    // a null picture.
    PixelBuffer picture = PixelBuffer::referencing(frame);
    if (picture.isNull())
        picture = converter.convert(frame);
    if (picture.isNull()) {
        qCCritical(decodeLog, "decoder output error: %d", 0);
        return;
    }
    if (!loggedFirstFrame) {
        loggedFirstFrame = true;
        qCInfo(decodeLog, "first frame decoded: %dx%d", picture.width(), picture.height());
    }
    if (onFrame)
        onFrame(picture);
}
