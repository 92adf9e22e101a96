#include "media/SessionDescription.h"

#include "base/TextRules.h"

#include <QStringList>
#include <QStringView>

#include <limits>

namespace {

constexpr qsizetype unlimitedSplits = -1;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedBlanks(QStringView text)
{
    return TextRules::trimmed(text).toString();
}

QStringList nonEmptyLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > start)
            lines.append(text.sliced(start, i - start).toString());
        start = i + 1;
    }
    return lines;
}

QStringList splitPieces(QStringView text, QChar separator, qsizetype maxSplits = unlimitedSplits)
{
    QStringList pieces;
    for (QStringView piece : TextRules::split(text, separator, maxSplits))
        pieces.append(piece.toString());
    return pieces;
}

// Payload numbers are small; one that does not fit an int is no payload number.
std::optional<int> parseInteger(QStringView text)
{
    const std::optional<qint64> value = TextRules::integer(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

SessionDescription::Media mediaFromLine(QStringView tokensText)
{
    const QStringList tokens = splitPieces(tokensText, u' ');
    SessionDescription::Media media;
    media.type = tokens.value(0);
    if (tokens.size() >= 4)
        media.payloadType = parseInteger(tokens[3]).value_or(-1);
    return media;
}

// The value of an rtpmap or fmtp attribute, if its payload number is the section's.
std::optional<QString> valueForPayload(QStringView attributeRest, int payloadType)
{
    const QStringList pieces = splitPieces(attributeRest, u' ', 1);
    if (pieces.size() != 2 || parseInteger(pieces[0]) != payloadType)
        return std::nullopt;
    return pieces[1];
}

void mergeFormatParameters(QStringView parameters, QMap<QString, QString> &fmtp)
{
    for (const QString &parameter : splitPieces(parameters, u';')) {
        const QStringList keyAndValue = splitPieces(parameter, u'=', 1);
        if (keyAndValue.size() != 2)
            continue;
        fmtp.insert(trimmedBlanks(keyAndValue[0]).toLower(), trimmedBlanks(keyAndValue[1]));
    }
}

void applyFormatAttribute(QStringView attribute, SessionDescription::Media &media)
{
    if (attribute.startsWith(u"rtpmap:")) {
        if (const auto value = valueForPayload(attribute.sliced(7), media.payloadType))
            media.encodingName = splitPieces(*value, u'/').value(0);
    } else if (attribute.startsWith(u"fmtp:")) {
        if (const auto value = valueForPayload(attribute.sliced(5), media.payloadType))
            mergeFormatParameters(*value, media.fmtp);
    }
}

QStringList parameterSetKeys(std::optional<VideoCodec> codec)
{
    if (!codec)
        return {};
    if (*codec == VideoCodec::h264)
        return { QStringLiteral("sprop-parameter-sets") };
    return { QStringLiteral("sprop-vps"), QStringLiteral("sprop-sps"), QStringLiteral("sprop-pps") };
}

// Cameras often leave out the trailing "=", so pad before the strict decode.
QByteArray decodeParameterSet(QStringView piece)
{
    QByteArray encoded = trimmedBlanks(piece).toUtf8();
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    const auto result =
        QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

// The parameter sets a decoder cannot open without, by NAL unit type.
QList<int> requiredParameterSetTypes(VideoCodec codec)
{
    if (codec == VideoCodec::h264)
        return { 7, 8 }; // SPS, PPS
    return { 32, 33, 34 }; // VPS, SPS, PPS
}

int nalUnitType(VideoCodec codec, const QByteArray &nalu)
{
    const quint8 header = quint8(nalu[0]);
    return codec == VideoCodec::h264 ? (header & 0x1F) : ((header >> 1) & 0x3F);
}

// RFC 7798 bounds sprop-max-don-diff to 0..32767.
constexpr int largestMaxDonDiff = 32767;

} // namespace

SessionDescription::SessionDescription(const QString &text)
{
    std::optional<Media> current;
    for (const QString &line : nonEmptyLines(text)) {
        if (line.startsWith(u"m=")) {
            if (current)
                media.append(*current);
            current = mediaFromLine(QStringView(line).sliced(2));
        } else if (line.startsWith(u"a=")) {
            const QStringView attribute = QStringView(line).sliced(2);
            if (attribute.startsWith(u"control:"))
                (current ? current->control : control) = trimmedBlanks(attribute.sliced(8));
            else if (current)
                applyFormatAttribute(attribute, *current);
        }
    }
    if (current)
        media.append(*current);
}

QList<SessionDescription::Media> SessionDescription::videoTracks() const
{
    QList<Media> tracks;
    for (const Media &section : media) {
        if (section.type == u"video")
            tracks.append(section);
    }
    return tracks;
}

QString SessionDescription::resolve(const std::optional<QString> &control, const QString &base)
{
    if (!control || control->isEmpty() || *control == u"*")
        return base;
    const QString lowered = control->toLower();
    if (lowered.startsWith(u"rtsp://") || lowered.startsWith(u"rtsps://"))
        return *control;
    const QString relative = control->startsWith(u'/') ? control->sliced(1) : *control;
    return base.endsWith(u'/') ? base + relative : base + u'/' + relative;
}

std::optional<VideoCodec> SessionDescription::Media::codec() const
{
    const QString name = encodingName.toUpper();
    if (name == u"H264")
        return VideoCodec::h264;
    if (name == u"H265" || name == u"HEVC")
        return VideoCodec::h265;
    return std::nullopt;
}

SessionDescription::Media::ParameterSetState SessionDescription::Media::parameterSetState() const
{
    const std::optional<VideoCodec> videoCodec = codec();
    QStringList pieces;
    for (const QString &key : parameterSetKeys(videoCodec)) {
        for (const QString &piece : splitPieces(fmtp.value(key), u',')) {
            if (!trimmedBlanks(piece).isEmpty())
                pieces.append(piece);
        }
    }
    if (pieces.isEmpty())
        return ParameterSetState::missing;
    QList<int> lacking = requiredParameterSetTypes(*videoCodec);
    for (const QString &piece : std::as_const(pieces)) {
        const QByteArray decoded = decodeParameterSet(piece);
        if (decoded.isEmpty())
            return ParameterSetState::broken;
        lacking.removeAll(nalUnitType(*videoCodec, decoded));
    }
    return lacking.isEmpty() ? ParameterSetState::complete : ParameterSetState::broken;
}

QList<QByteArray> SessionDescription::Media::parameterSets() const
{
    QList<QByteArray> sets;
    for (const QString &key : parameterSetKeys(codec())) {
        for (const QString &piece : splitPieces(fmtp.value(key), u',')) {
            const QByteArray decoded = decodeParameterSet(piece);
            if (!decoded.isEmpty())
                sets.append(decoded);
        }
    }
    return sets;
}

int SessionDescription::Media::maxDonDiff() const
{
    if (codec() != VideoCodec::h265)
        return 0;
    const std::optional<int> value = parseInteger(fmtp.value(QStringLiteral("sprop-max-don-diff")));
    return value && *value > 0 && *value <= largestMaxDonDiff ? *value : 0;
}
