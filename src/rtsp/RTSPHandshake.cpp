// The handshake of RTSPClient: OPTIONS, DESCRIBE, SETUP and PLAY, each sent
// from the answer to the one before, all on the client's thread.

#include "media/SessionDescription.h"
#include "rtsp/RTSPClient.h"
#include "rtsp/RTSPLog.h"
#include "rtsp/SessionHeaders.h"

namespace {

bool isSuccess(const RTSPResponse &response)
{
    return response.status >= 200 && response.status <= 299;
}

} // namespace

void RTSPClient::sendOptions()
{
    // Whatever the camera answers (but 401), DESCRIBE tells more.
    send(QStringLiteral("OPTIONS"), requestURL, {}, true, [this](const RTSPResponse &) { sendDescribe(); });
}

void RTSPClient::sendDescribe()
{
    send(QStringLiteral("DESCRIBE"), requestURL, { { QStringLiteral("Accept"), QStringLiteral("application/sdp") } },
         true, [this](const RTSPResponse &response) { onDescribeResponse(response); });
}

void RTSPClient::onDescribeResponse(const RTSPResponse &response)
{
    if (!isSuccess(response)) {
        fail(RTSPError::status(response.status, response.reason, QStringLiteral("DESCRIBE")));
        return;
    }
    const QString text = QString::fromUtf8(response.body);
    const SessionDescription description(text);
    const RequestURL base =
        RequestURL::fromBase(response.header(QStringLiteral("Content-Base"))
                                 .value_or(response.header(QStringLiteral("Content-Location")).value_or(requestURL)),
                             requestURL);
    qCDebug(rtspLog).noquote() << QStringLiteral("SDP:\n") + text;

    const QList<SessionDescription::Media> tracks = description.videoTracks();
    if (tracks.isEmpty()) {
        fail(RTSPError::noVideoTrack());
        return;
    }
    const auto chosen = std::find_if(tracks.cbegin(), tracks.cend(),
                                     [](const SessionDescription::Media &track) { return track.codec().has_value(); });
    if (chosen == tracks.cend()) {
        fail(RTSPError::unsupportedCodec(tracks.first().encodingName));
        return;
    }
    const VideoCodec codec = *chosen->codec();
    const RequestURL play = RequestURL::withoutUserInfo(SessionDescription::resolve(description.control, base.url));
    const RequestURL setup = RequestURL::withoutUserInfo(SessionDescription::resolve(chosen->control, play.url));
    const QString &playURL = play.url;
    const QString &setupURL = setup.url;
    parameterSets = chosen->parameterSets();
    qCInfo(rtspLog).noquote() << QStringLiteral("track: %1 pt=%2 sprops=%3 setup=%4 play=%5")
                                     .arg(videoCodecText(codec))
                                     .arg(chosen->payloadType)
                                     .arg(parameterSets.size())
                                     .arg(setupURL, playURL);
    noticeRequestURLs({ base, play, setup });
    noticeParameterSets(*chosen);
    setUpDepacketizer(codec, chosen->payloadType, chosen->maxDonDiff());
    sendSetup(setupURL, playURL, codec);
}

void RTSPClient::noticeParameterSets(const SessionDescription::Media &track)
{
    switch (track.parameterSetState()) {
    case SessionDescription::Media::ParameterSetState::complete:
        return;
    case SessionDescription::Media::ParameterSetState::missing:
        notice(CameraNotice::parameterSetsMissing());
        return;
    case SessionDescription::Media::ParameterSetState::broken:
        notice(CameraNotice::parameterSetsBroken());
        return;
    }
}

void RTSPClient::noticeRequestURLs(const QList<RequestURL> &urls)
{
    for (const RequestURL &url : urls) {
        if (url.schemeAdded)
            notice(CameraNotice::baseWithoutScheme());
        if (url.userInfoDropped)
            notice(CameraNotice::userInfoInURL());
    }
}

void RTSPClient::setUpDepacketizer(VideoCodec codec, int payloadType, int maxDonDiff)
{
    if (maxDonDiff > 0)
        notice(CameraNotice::decodingOrderNumbers(maxDonDiff));
    depacketizer = std::make_unique<RTPDepacketizer>(codec, payloadType, maxDonDiff);
    depacketizer->onSighting = [this](RTPDepacketizer::Sighting sighting) { notice(CameraNotice::of(sighting)); };
    videoPacketWatch.emplace(payloadType);
    depacketizer->onAccessUnit = [this](const AccessUnit &unit) {
        ++accessUnits;
        if (onAccessUnit)
            onAccessUnit(unit);
    };
}

void RTSPClient::sendSetup(const QString &setupURL, const QString &playURL, VideoCodec codec)
{
    send(QStringLiteral("SETUP"), setupURL,
         { { QStringLiteral("Transport"), QStringLiteral("RTP/AVP/TCP;unicast;interleaved=0-1") } }, true,
         [this, playURL, codec](const RTSPResponse &response) { onSetupResponse(response, playURL, codec); });
}

void RTSPClient::onSetupResponse(const RTSPResponse &response, const QString &playURL, VideoCodec codec)
{
    if (response.status == 461) {
        fail(RTSPError::connection(QStringLiteral("The camera doesn't support RTSP over TCP")));
        return;
    }
    if (!isSuccess(response)) {
        fail(RTSPError::status(response.status, response.reason, QStringLiteral("SETUP")));
        return;
    }
    const std::optional<QString> sessionValue = response.header(QStringLiteral("Session"));
    if (sessionValue) {
        const SessionHeader header = parseSessionHeader(*sessionValue);
        session = header.identifier;
        if (header.timeout)
            sessionTimeout = *header.timeout;
    }
    const std::optional<QString> transport = response.header(QStringLiteral("Transport"));
    qCInfo(rtspLog).noquote() << QStringLiteral("SETUP transport: %1 session: %2")
                                     .arg(transport.value_or(QStringLiteral("none")),
                                          sessionValue.value_or(QStringLiteral("none")));
    if (transport) {
        if (const std::optional<quint8> channel = interleavedChannel(*transport))
            videoChannel = *channel;
    }
    channelsSetUp = true;
    sendPlay(playURL, codec);
}

void RTSPClient::sendPlay(const QString &playURL, VideoCodec codec)
{
    send(QStringLiteral("PLAY"), playURL, { { QStringLiteral("Range"), QStringLiteral("npt=0.000-") } }, true,
         [this, codec](const RTSPResponse &response) { onPlayResponse(response, codec); });
}

void RTSPClient::onPlayResponse(const RTSPResponse &response, VideoCodec codec)
{
    if (!isSuccess(response)) {
        fail(RTSPError::status(response.status, response.reason, QStringLiteral("PLAY")));
        return;
    }
    isPlaying = true;
    lastDataAt = lastKeepAliveAt = environment.now();
    // The description's parameter sets go first, so the decoder can open before the first picture.
    if (!parameterSets.isEmpty() && onAccessUnit)
        onAccessUnit(AccessUnit{ codec, parameterSets, 0 });
    if (onPlaying)
        onPlaying(codec);
}
