#include "rtsp/CameraNotice.h"

CameraNotice CameraNotice::bareLineFeeds()
{
    return { Kind::bareLineFeeds, QStringLiteral("The camera ends its RTSP lines with a bare LF instead of CR LF.") };
}

CameraNotice CameraNotice::bareCarriageReturns()
{
    return { Kind::bareCarriageReturns,
             QStringLiteral("The camera ends its RTSP lines with a bare CR instead of CR LF.") };
}

CameraNotice CameraNotice::missingCSeq()
{
    return { Kind::missingCSeq,
             QStringLiteral("The camera sent a response without a CSeq; it was taken as the "
                            "answer to the oldest open request.") };
}

CameraNotice CameraNotice::unknownCSeq(qint64 cseq)
{
    return { Kind::unknownCSeq,
             QStringLiteral("The camera sent a response with CSeq %1, which answers no open request; it was ignored.")
                 .arg(cseq) };
}

CameraNotice CameraNotice::dataBeforePlay()
{
    return { Kind::dataBeforePlay, QStringLiteral("The camera sent interleaved data before it answered PLAY.") };
}

CameraNotice CameraNotice::channelNotSetUp(quint8 channel)
{
    return { Kind::channelNotSetUp,
             QStringLiteral("The camera sent data on interleaved channel %1, which was not set up; it was ignored.")
                 .arg(channel) };
}

CameraNotice CameraNotice::keepAliveRefused(int status, const QString &reason)
{
    return { Kind::keepAliveRefused,
             QStringLiteral("The camera answered the keep-alive (GET_PARAMETER) with %1 %2.").arg(status).arg(reason) };
}

CameraNotice CameraNotice::sessionChanged()
{
    return { Kind::sessionChanged,
             QStringLiteral("The camera answered with another session id than SETUP gave; "
                            "the one from SETUP is kept.") };
}

CameraNotice CameraNotice::parameterSetsMissing()
{
    return { Kind::parameterSetsMissing,
             QStringLiteral("The session description has no parameter sets for the "
                            "video; they are taken from the stream.") };
}

CameraNotice CameraNotice::parameterSetsBroken()
{
    return { Kind::parameterSetsBroken,
             QStringLiteral("The parameter sets in the session description are incomplete "
                            "or unreadable; they are taken from the stream.") };
}

CameraNotice CameraNotice::unexpectedPayloadType(int received, int announced)
{
    return { Kind::unexpectedPayloadType,
             QStringLiteral("Video packets carry payload type %1, but the session description announced %2; they "
                            "are dropped.")
                 .arg(received)
                 .arg(announced) };
}

CameraNotice CameraNotice::timestampsBackwards(quint32 from, quint32 to)
{
    return { Kind::timestampsBackwards,
             QStringLiteral("The video's RTP timestamps went back from %1 to %2.").arg(from).arg(to) };
}

CameraNotice CameraNotice::selfSignedCertificate(const QString &fingerprint)
{
    return { Kind::selfSignedCertificate,
             QStringLiteral("The camera's certificate is self-signed (SHA-256 %1).").arg(fingerprint) };
}

CameraNotice CameraNotice::fragmentsWithoutStart()
{
    return { Kind::fragmentsWithoutStart,
             QStringLiteral("Video packets carry pieces of fragmented NAL units whose start never came; they are "
                            "dropped with their picture.") };
}

CameraNotice CameraNotice::aggregationPackets()
{
    return { Kind::aggregationPackets, QStringLiteral("The camera packs several H.265 NAL units into one packet.") };
}

CameraNotice CameraNotice::decodingOrderNumbers(int maxDonDiff)
{
    return { Kind::decodingOrderNumbers,
             QStringLiteral("The session description announces decoding order numbers (sprop-max-don-diff=%1); they "
                            "are stripped, and NAL units are decoded in the order they arrive.")
                 .arg(maxDonDiff) };
}

CameraNotice CameraNotice::of(RTPDepacketizer::Sighting sighting)
{
    switch (sighting) {
    case RTPDepacketizer::Sighting::fragmentWithoutStart:
        return fragmentsWithoutStart();
    case RTPDepacketizer::Sighting::aggregationPacket:
        return aggregationPackets();
    }
    Q_UNREACHABLE();
}

CameraNotice CameraNotice::severalChallenges(const QStringList &offered, const QString &taken)
{
    return { Kind::severalChallenges,
             QStringLiteral("The camera offered several logins (%1); %2 was used.")
                 .arg(offered.join(QStringLiteral(", ")), taken) };
}

CameraNotice CameraNotice::baseWithoutScheme()
{
    return { Kind::baseWithoutScheme,
             QStringLiteral("The camera's base URL (Content-Base) has no rtsp:// in front; it was completed.") };
}

CameraNotice CameraNotice::userInfoInURL()
{
    return { Kind::userInfoInURL,
             QStringLiteral("The camera's URLs carry a user name and password; they are left out of the requests.") };
}
