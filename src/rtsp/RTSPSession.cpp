/*
 * Turns what happens on the connection into a queue of outputs for the driver to carry out.
 * Received bytes are cut into items by the receive buffer: a response goes through dispatch(),
 * handleResponse() and answer() to the step that sends the next request, while a frame goes to the
 * depacketizer. Requests wait in pending under their CSeq until answered. m_state guards the
 * inputs: start() works only from idle, the two connection results only while connecting, and once
 * fail() or stop() has set finished, further input adds no output.
 */
#include "rtsp/RTSPSession.h"

#include "base/LogText.h"
#include "base/TextRules.h"
#include "rtsp/RTSPLog.h"
#include "rtsp/SessionHeaders.h"

namespace {

QString statusLine(const RTSPResponse &response)
{
    return LogText::quoted(
        ("RTSP/1.0 " + QString::number(response.status) + QLatin1Char(' ') + response.reason).toUtf8());
}

} // namespace

RTSPSession::RTSPSession(const RTSPEndpoint &endpoint, qint64 now)
    : endpoint(endpoint), startedAt(now), lastDataAt(now), lastKeepAliveAt(now), lastStatsAt(now)
{
}

RTSPSession::~RTSPSession() = default;

QString RTSPSession::stateName(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::connecting:
        return QStringLiteral("connecting");
    case State::options:
        return QStringLiteral("OPTIONS");
    case State::describe:
        return QStringLiteral("DESCRIBE");
    case State::setup:
        return QStringLiteral("SETUP");
    case State::play:
        return QStringLiteral("PLAY");
    case State::playing:
        return QStringLiteral("playing");
    case State::finished:
        return QStringLiteral("finished");
    }
    Q_UNREACHABLE();
}

void RTSPSession::start(qint64 now)
{
    if (m_state != State::idle)
        return;
    m_state = State::connecting;
    startedAt = lastDataAt = lastKeepAliveAt = lastStatsAt = now;
    push(Connect{});
}

void RTSPSession::connected(qint64, const std::optional<QString> &selfSignedFingerprint)
{
    if (m_state != State::connecting)
        return;
    qCInfo(rtspLog).noquote() << QStringLiteral("TCP connected to %1:%2").arg(endpoint.host).arg(endpoint.port);
    reconnectAt.reset();
    m_state = State::options;
    if (selfSignedFingerprint)
        notice(CameraNotice::selfSignedCertificate(*selfSignedFingerprint));
    push(Connected{});
    // Whatever the camera answers (but 401), DESCRIBE tells more.
    send(Purpose::options, QStringLiteral("OPTIONS"), endpoint.requestURL);
}

// A refusal, a certificate, a tunnel's answer or a firewall does not change
// within the attempt; anything else is tried again until the connect limit.
void RTSPSession::connectFailed(qint64 now, const NetworkError &error)
{
    if (m_state != State::connecting)
        return;
    qCInfo(rtspLog).noquote() << QStringLiteral("waiting: ") + networkErrorLogText(error);
    const bool lasting = error.socket == QAbstractSocket::ConnectionRefusedError
        || error.socket == QAbstractSocket::SocketAccessError || error.tls != TlsFailure::none
        || error.tunnel != TunnelFailure::none;
    if (lasting) {
        fail(connectionError(error), networkErrorLogText(error));
        return;
    }
    // The state stays connecting. A failure at 3000 sets the next try for 4000, and the error is
    // kept so that checkConnectLimit() can name it if the limit runs out first.
    waitingError = error;
    reconnectAt = now + reconnectDelayMs;
}

void RTSPSession::received(qint64 now, QByteArrayView bytes)
{
    if (isFinished() || bytes.isEmpty())
        return;
    // Any bytes count as a sign of life, even half a message; an empty input has returned above
    // and does not put off the silence limit.
    lastDataAt = now;
    buffer.append(bytes);
    processBuffer();
}

void RTSPSession::closedByCamera(qint64)
{
    fail(RTSPError::closedByCamera(), QStringLiteral("the camera closed the connection"));
}

void RTSPSession::connectionBroke(qint64, const NetworkError &error)
{
    fail(RTSPError::connection(networkErrorText(error)), networkErrorLogText(error));
}

void RTSPSession::stop(qint64)
{
    if (isFinished())
        return;
    // Can be set before sending, since send() does not look at the state. From here on later input
    // is ignored, including the answer to TEARDOWN.
    m_state = State::finished;
    // Without a session identifier from SETUP there is nothing for a TEARDOWN to name, so the
    // connection is just closed.
    if (!session) {
        push(Close{ false });
        return;
    }
    send(Purpose::teardown, QStringLiteral("TEARDOWN"), endpoint.requestURL);
    push(Close{ true });
}

// Numbers, authorizes and records a request, then queues its bytes. The authorization is built
// anew for each request from its method and URL, and the session identifier goes along once SETUP
// has given one.
void RTSPSession::send(Purpose purpose, const QString &method, const QString &url, const HeaderList &headers,
                       bool allowAuthRetry)
{
    // Numbering starts at 1 and rises with each request, so the first key of pending is the oldest
    // one waiting; dispatch() relies on that.
    const int number = ++cseq;
    const std::optional<QString> authorization =
        authenticator ? std::optional<QString>(authenticator->header(method, url)) : std::nullopt;
    qCInfo(rtspLog).noquote() << QStringLiteral("→ ") + method + QLatin1Char(' ') + url;
    lastRequest = method + QLatin1Char(' ') + url;
    pending.insert(number, Request{ purpose, method, url, headers, allowAuthRetry });
    push(Send{ requestText(method, url, number, authorization, session, headers) });
}

// Sends the same request under a new CSeq with the current authenticator. Passing false makes a
// second 401 final, so wrong credentials cannot loop.
void RTSPSession::resend(const Request &request)
{
    send(request.purpose, request.method, request.url, request.headers, false);
}

void RTSPSession::processBuffer()
{
    while (!isFinished()) {
        std::optional<ReceiveBuffer::Item> item = buffer.next();
        if (!item)
            break;
        if (const auto *frame = std::get_if<ReceiveBuffer::Frame>(&*item)) {
            handleFrame(*frame);
        } else if (const auto *message = std::get_if<ReceiveBuffer::Message>(&*item)) {
            noticeLineEndings(message->lineEndings);
            if (message->response) {
                lastReceived = statusLine(*message->response);
                dispatch(*message->response);
            } else {
                lastReceived = QStringLiteral("a request from the camera");
            }
        } else if (std::holds_alternative<ReceiveBuffer::LateBareCR>(*item)) {
            notice(CameraNotice::bareCarriageReturns());
        } else {
            // next() leaves a malformed message where it is, so the loop ends only because fail()
            // finishes the session.
            fail(RTSPError::connection(QStringLiteral("Malformed response from camera")),
                 QStringLiteral("malformed: ") + std::get<ReceiveBuffer::Malformed>(*item).reason);
        }
    }
    // Must wait until the loop is done: a frame's payload is a view into the buffer, and
    // compacting moves the bytes under it.
    buffer.compact();
}

// Hands a response to the request it answers: by its CSeq, else the oldest waiting one.
void RTSPSession::dispatch(const RTSPResponse &response)
{
    const std::optional<qint64> cseqValue =
        TextRules::integer(response.header(QStringLiteral("CSeq")).value_or(QString()));
    qint64 number;
    if (cseqValue) {
        number = *cseqValue;
    } else if (!pending.isEmpty()) {
        notice(CameraNotice::missingCSeq());
        number = pending.firstKey();
    } else {
        return;
    }
    // The range is checked before narrowing to int: a CSeq of 4294967297 would otherwise turn into
    // 1 and could match the first request. Negative numbers and numbers not yet used end as
    // unknown.
    const auto found = number >= 0 && number <= cseq ? pending.find(int(number)) : pending.end();
    if (found == pending.end()) {
        if (cseqValue)
            notice(CameraNotice::unknownCSeq(number));
        return;
    }
    // Copied, because erasing the entry ends the reference, and removed before handling, because
    // the handler may add the next request to pending.
    const Request request = found.value();
    pending.erase(found);
    handleResponse(request, response);
}

void RTSPSession::handleResponse(const Request &request, const RTSPResponse &response)
{
    qCInfo(rtspLog).noquote() << QStringLiteral("← ") + request.method + QLatin1Char(' ')
            + QString::number(response.status) + QLatin1Char(' ') + response.reason;
    // Queued ahead of whatever the response leads to, so the owner sees the answer, even a 401,
    // before the next request or the failure.
    push(Answered{ request.method, response });
    // Runs before onSetup() stores an identifier, so the comparison is with the one from an
    // earlier answer.
    noticeSessionChange(response);
    if (response.status != 401) {
        answer(request, response);
        return;
    }
    // One retry per request, with credentials built from this challenge: a
    // fresh nonce on SETUP after an authorized DESCRIBE is answered too.
    if (request.allowAuthRetry) {
        const QStringList challenges = response.allHeaders(QStringLiteral("WWW-Authenticate"));
        if (auto fresh = RTSPAuthenticator::make(challenges, endpoint.username, endpoint.password)) {
            noticeChallenges(challenges, fresh->chosenName());
            authenticator = std::move(fresh);
            resend(request);
            return;
        }
    }
    fail(RTSPError::unauthorized());
}

void RTSPSession::answer(const Request &request, const RTSPResponse &response)
{
    if (isFinished())
        return;
    switch (request.purpose) {
    case Purpose::options:
        sendDescribe();
        return;
    case Purpose::describe:
        onDescribe(response);
        return;
    case Purpose::setup:
        onSetup(response);
        return;
    case Purpose::play:
        onPlay(response);
        return;
    case Purpose::keepAlive:
        // A refused keep-alive is noted but does not end playback. A 401 does not get here: it is
        // retried once, and a second one fails the session in handleResponse().
        if (response.status < 200 || response.status > 299)
            notice(CameraNotice::keepAliveRefused(response.status, response.reason));
        return;
    case Purpose::teardown:
        return;
    }
}

// Counts every frame but passes on only the video channel's. The companion channel is compared as
// a byte: for video on 255 it is 0, whereas the int sum 256 would match no frame.
void RTSPSession::handleFrame(const ReceiveBuffer::Frame &frame)
{
    ++packetsByChannel[frame.channel];
    // A frame that comes early is only noted, then handled like the others, so access units can be
    // queued before Playing.
    if (m_state != State::playing)
        notice(CameraNotice::dataBeforePlay());
    // RTCP comes on the channel after the video's.
    if (channelsSetUp && frame.channel != videoChannel && frame.channel != quint8(videoChannel + 1))
        notice(CameraNotice::channelNotSetUp(frame.channel));
    if (frame.channel != videoChannel)
        return;
    // The watch and the depacketizer stay empty until onDescribe() has set up a track, so frames
    // before that are counted and dropped.
    if (videoPacketWatch) {
        for (const CameraNotice &found : videoPacketWatch->look(frame.payload))
            notice(found);
    }
    if (depacketizer)
        depacketizer->process(frame.payload);
}

// The log line names the state, the last request and what broke it; the
// user's sentence is the error's alone.
void RTSPSession::fail(const RTSPError &error, const QString &cause)
{
    // The first end wins: an error that arrives after stop() or after another failure is neither
    // logged nor reported.
    if (isFinished())
        return;
    QString received = cause.isEmpty() ? lastReceived : cause;
    if (received.isEmpty())
        received = QStringLiteral("nothing");
    qCCritical(rtspLog).noquote() << QStringLiteral("failed: %1 (state %2, request %3, received %4)")
                                         .arg(error.errorDescription(), stateName(m_state),
                                              lastRequest.isEmpty() ? QStringLiteral("none") : lastRequest, received);
    // Comes after the log line, which still needs the state in which the attempt failed.
    m_state = State::finished;
    push(Close{ false });
    push(Failed{ error });
}

RTSPError RTSPSession::connectionError(const NetworkError &error) const
{
    const QString hostAndPort = endpoint.host + QLatin1Char(':') + QString::number(endpoint.port);
    switch (error.tls) {
    case TlsFailure::none:
        break;
    case TlsFailure::notOffered:
        return RTSPError::connection(endpoint.host + QStringLiteral(" doesn't speak TLS on port ")
                                     + QString::number(endpoint.port)
                                     + QStringLiteral(". Check the port number, or use rtsp:// instead."));
    case TlsFailure::handshake:
        return RTSPError::connection(QStringLiteral("Can't set up a secure connection to ") + hostAndPort);
    case TlsFailure::certificateUntrusted:
        return RTSPError::certificate(RTSPError::Kind::certificateUntrusted, error.certificateFingerprint);
    case TlsFailure::certificateChanged:
        return RTSPError::certificate(RTSPError::Kind::certificateChanged, error.certificateFingerprint);
    case TlsFailure::certificateExpired:
        return RTSPError::certificate(RTSPError::Kind::certificateExpired, error.certificateFingerprint);
    case TlsFailure::certificateInvalid:
        return RTSPError::connection(QStringLiteral("The camera's certificate cannot be used: ")
                                     + error.certificateReason);
    }
    if (error.socket == QAbstractSocket::ConnectionRefusedError)
        return RTSPError::connection(endpoint.host + QStringLiteral(" refused the connection on port ")
                                     + QString::number(endpoint.port) + QStringLiteral(". Check the port number."));
    // A tunnel's 401 counts as wrong credentials only if the endpoint has a username; without one
    // it falls through to the checks below.
    if (error.tunnel == TunnelFailure::refused && error.httpStatus == 401 && endpoint.username)
        return RTSPError::unauthorized();
    if (error.socket == QAbstractSocket::SocketAccessError)
        return RTSPError::localNetworkDenied();
    return reachError(error);
}

// Also used when the connect limit runs out, where no error may have been reported; the text then
// ends after the port.
RTSPError RTSPSession::reachError(const std::optional<NetworkError> &error) const
{
    QString text = QStringLiteral("Can't reach ") + endpoint.host + QLatin1Char(':') + QString::number(endpoint.port);
    if (error)
        text += QStringLiteral(" — ") + networkErrorText(*error);
    return RTSPError::connection(text);
}

// Reports each kind once per session, with the details of its first sighting: a second unknown
// CSeq, whatever its number, is dropped.
void RTSPSession::notice(const CameraNotice &notice)
{
    if (noticed.contains(notice.kind))
        return;
    noticed.append(notice.kind);
    qCInfo(rtspLog).noquote() << QStringLiteral("notice: ") + notice.text;
    push(Noticed{ notice });
}

void RTSPSession::noticeLineEndings(const LineEndings &endings)
{
    if (endings.bareLF)
        notice(CameraNotice::bareLineFeeds());
    if (endings.bareCR)
        notice(CameraNotice::bareCarriageReturns());
}

void RTSPSession::noticeSessionChange(const RTSPResponse &response)
{
    const std::optional<QString> value = response.header(QStringLiteral("Session"));
    // Compares identifiers alone, so a new timeout is no change of session. A response without the
    // header does not count as one either.
    if (session && value && parseSessionHeader(*value).identifier != session)
        notice(CameraNotice::sessionChanged());
}

void RTSPSession::noticeChallenges(const QStringList &challenges, const QString &taken)
{
    const QStringList offered = RTSPAuthenticator::challengeNames(challenges);
    if (offered.size() > 1)
        notice(CameraNotice::severalChallenges(offered, taken));
}

void RTSPSession::noticeRequestURLs(const QList<RequestURL> &urls)
{
    for (const RequestURL &url : urls) {
        if (url.schemeAdded)
            notice(CameraNotice::baseWithoutScheme());
        if (url.userInfoDropped)
            notice(CameraNotice::userInfoInURL());
    }
}
