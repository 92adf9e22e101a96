// The handshake of RTSPSession: OPTIONS, DESCRIBE, SETUP and PLAY, each sent
// from the answer to the one before.

#include "base/LogText.h"
#include "media/SessionDescription.h"
#include "rtsp/RTSPLog.h"
#include "rtsp/RTSPSession.h"
#include "rtsp/SessionHeaders.h"

namespace {

// Status 0, an unreadable status line, falls outside the range and counts as a failure.
bool isSuccess(const RTSPResponse &response)
{
    return response.status >= 200 && response.status <= 299;
}

} // namespace

void RTSPSession::sendDescribe()
{
    m_state = State::describe;
    send(Purpose::describe, QStringLiteral("DESCRIBE"), endpoint.requestURL,
         { { QStringLiteral("Accept"), QStringLiteral("application/sdp") } });
}

// Chooses the track, works out the URLs and prepares the depacketizer before SETUP is sent, so
// packets that come early already find it. Each failed check ends the attempt.
void RTSPSession::onDescribe(const RTSPResponse &response)
{
    if (!isSuccess(response)) {
        fail(RTSPError::status(response.status, response.reason, QStringLiteral("DESCRIBE")));
        return;
    }
    const QString text = QString::fromUtf8(response.body);
    const SessionDescription description(text);
    // Content-Base wins over Content-Location, and the requested URL stands in when the camera
    // sends neither.
    const RequestURL base = RequestURL::fromBase(
        response.header(QStringLiteral("Content-Base"))
            .value_or(response.header(QStringLiteral("Content-Location")).value_or(endpoint.requestURL)),
        endpoint.requestURL);
    qCDebug(rtspLog).noquote() << QStringLiteral("SDP:\n") + LogText::withoutUserInfo(text);

    const QList<SessionDescription::Media> tracks = description.videoTracks();
    if (tracks.isEmpty()) {
        fail(RTSPError::noVideoTrack());
        return;
    }
    // Takes the first video track with a known codec, so an unknown one listed before it does no
    // harm. If none fits, the error names the first track's encoding.
    const auto chosen = std::find_if(tracks.cbegin(), tracks.cend(),
                                     [](const SessionDescription::Media &track) { return track.codec().has_value(); });
    if (chosen == tracks.cend()) {
        fail(RTSPError::unsupportedCodec(tracks.first().encodingName));
        return;
    }
    codec = *chosen->codec();
    // Resolved in a chain: the description's control against the base, then the track's control
    // against that result. PLAY addresses the whole presentation, SETUP the one track.
    const RequestURL play = RequestURL::withoutUserInfo(SessionDescription::resolve(description.control, base.url));
    const RequestURL setup = RequestURL::withoutUserInfo(SessionDescription::resolve(chosen->control, play.url));
    playURL = play.url;
    parameterSets = chosen->parameterSets();
    qCInfo(rtspLog).noquote() << QStringLiteral("track: %1 pt=%2 sprops=%3 setup=%4 play=%5")
                                     .arg(videoCodecText(codec))
                                     .arg(chosen->payloadType)
                                     .arg(parameterSets.size())
                                     .arg(setup.url, playURL);
    noticeRequestURLs({ base, play, setup });
    switch (chosen->parameterSetState()) {
    case SessionDescription::Media::ParameterSetState::complete:
        break;
    case SessionDescription::Media::ParameterSetState::missing:
        notice(CameraNotice::parameterSetsMissing());
        break;
    case SessionDescription::Media::ParameterSetState::broken:
        notice(CameraNotice::parameterSetsBroken());
        break;
    }
    setUpDepacketizer(codec, chosen->payloadType, chosen->maxDonDiff());
    m_state = State::setup;
    send(Purpose::setup, QStringLiteral("SETUP"), setup.url,
         { { QStringLiteral("Transport"), QStringLiteral("RTP/AVP/TCP;unicast;interleaved=0-1") } });
}

// The depacketizer's callbacks run inside received(), so what they hand on
// joins that input's outputs in order.
void RTSPSession::setUpDepacketizer(VideoCodec videoCodec, int payloadType, int maxDonDiff)
{
    if (maxDonDiff > 0)
        notice(CameraNotice::decodingOrderNumbers(maxDonDiff));
    depacketizer = std::make_unique<RTPDepacketizer>(videoCodec, payloadType, maxDonDiff);
    // The callbacks hold this, which stays valid because the session owns the depacketizer and
    // cannot be copied.
    depacketizer->onSighting = [this](RTPDepacketizer::Sighting sighting) { notice(CameraNotice::of(sighting)); };
    videoPacketWatch.emplace(payloadType);
    depacketizer->onAccessUnit = [this](const AccessUnit &unit) {
        // Counts only units built from packets; the one onPlay() makes from the description is
        // left out.
        ++accessUnits;
        push(Unit{ unit });
    };
}

void RTSPSession::onSetup(const RTSPResponse &response)
{
    // 461 refuses the transport, and interleaved TCP is the only one offered, so there is nothing
    // else to try.
    if (response.status == 461) {
        fail(RTSPError::connection(QStringLiteral("The camera doesn't support RTSP over TCP")));
        return;
    }
    if (!isSuccess(response)) {
        fail(RTSPError::status(response.status, response.reason, QStringLiteral("SETUP")));
        return;
    }
    const std::optional<QString> sessionValue = response.header(QStringLiteral("Session"));
    // Without this header no identifier is stored, and stop() later closes without TEARDOWN. A
    // header without a timeout leaves the 60 seconds in place.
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
    // The camera may choose another channel than the 0 asked for; if no channel is found in the
    // header, 0 stays.
    if (transport) {
        if (const std::optional<quint8> channel = interleavedChannel(*transport))
            videoChannel = *channel;
    }
    // Set after the channel is known, since from now on handleFrame() compares frames with it.
    channelsSetUp = true;
    m_state = State::play;
    // Sent after the session identifier is stored, because send() puts it into the request.
    send(Purpose::play, QStringLiteral("PLAY"), playURL, { { QStringLiteral("Range"), QStringLiteral("npt=0.000-") } });
}

void RTSPSession::onPlay(const RTSPResponse &response)
{
    if (!isSuccess(response)) {
        fail(RTSPError::status(response.status, response.reason, QStringLiteral("PLAY")));
        return;
    }
    m_state = State::playing;
    // Without this the keep-alive interval would count from start(), and a slow handshake would
    // bring the first one early.
    lastKeepAliveAt = lastDataAt; // the arrival of this answer: now
    // The description's parameter sets go first, so the decoder can open before the first picture.
    if (!parameterSets.isEmpty())
        push(Unit{ AccessUnit{ codec, parameterSets, 0 } });
    push(Playing{ codec });
}
