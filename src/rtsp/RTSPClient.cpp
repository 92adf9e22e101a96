#include "rtsp/RTSPClient.h"

#include "base/TextRules.h"
#include "rtsp/HttpTunnelConnection.h"
#include "rtsp/RTSPLog.h"
#include "rtsp/SessionHeaders.h"
#include "rtsp/TcpConnection.h"

#include <QPointer>
#include <QThread>
#include <cerrno>

namespace {

constexpr int tickIntervalMs = 1000;
constexpr qint64 connectLimitMs = 10000;
constexpr qint64 handshakeLimitMs = 15000;
constexpr qint64 silenceLimitMs = 10000;
constexpr qint64 statsIntervalMs = 5000;
constexpr double minimumKeepAliveSeconds = 5;

QString channelCountsText(const QMap<quint8, qint64> &counts)
{
    if (counts.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.append(QString::number(it.key()) + QStringLiteral(": ") + QString::number(it.value()));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<RTSPError> tlsError(const NetworkError &error, const QString &host, quint16 port)
{
    switch (error.tls) {
    case TlsFailure::none:
        return std::nullopt;
    case TlsFailure::notOffered:
        return RTSPError::connection(host + QStringLiteral(" doesn't speak TLS on port ") + QString::number(port)
                                     + QStringLiteral(". Check the port number, or use rtsp:// instead."));
    case TlsFailure::handshake:
        return RTSPError::connection(QStringLiteral("Can't set up a secure connection to ") + host + QLatin1Char(':')
                                     + QString::number(port));
    case TlsFailure::certificateUntrusted:
        return RTSPError::certificate(RTSPError::Kind::certificateUntrusted, error.certificateFingerprint);
    case TlsFailure::certificateChanged:
        return RTSPError::certificate(RTSPError::Kind::certificateChanged, error.certificateFingerprint);
    case TlsFailure::certificateExpired:
        return RTSPError::certificate(RTSPError::Kind::certificateExpired, error.certificateFingerprint);
    case TlsFailure::certificateInvalid:
        return RTSPError::connection(QStringLiteral("The camera's certificate cannot be used: ") + error.certificateReason);
    }
    Q_UNREACHABLE();
}

} // namespace

RTSPClient::Environment::Environment()
    : makeConnection([](const ConnectionTarget &target) -> std::shared_ptr<Connection> {
          if (target.httpTunnelPath)
              return std::make_shared<HttpTunnelConnection>(target);
          return std::make_shared<TcpConnection>(target);
      })
{
}

RTSPClient::RTSPClient(RTSPEndpoint endpoint, Environment environment)
    : environment(std::move(environment)), host(endpoint.host), port(endpoint.port), tls(endpoint.tls),
      trustedCertificate(endpoint.trustedCertificate), httpTunnelPath(endpoint.httpTunnelPath),
      requestURL(endpoint.requestURL), username(endpoint.username), password(endpoint.password)
{
    startedAt = lastDataAt = lastKeepAliveAt = lastStatsAt = this->environment.now();
}

RTSPClient::Handle RTSPClient::spawn(RTSPEndpoint endpoint, Environment environment)
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("tovlane.rtsp"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    auto *client = new RTSPClient(std::move(endpoint), std::move(environment));
    client->ownsThread = true;
    client->moveToThread(thread);
    thread->start(QThread::TimeCriticalPriority);
    return Handle(client);
}

RTSPClient::~RTSPClient()
{
    inbox->close();
}

void RTSPClient::Release::operator()(RTSPClient *client) const
{
    client->post([client] {
        QThread *thread = client->thread();
        // The connection's own delayed cancel was scheduled earlier, so it runs first.
        const int linger = client->closingConnection ? client->environment.teardownLingerMs : 0;
        const bool ownsThread = client->ownsThread;
        client->deleteLater();
        // Deferred deletes still run when the thread finishes.
        if (ownsThread)
            QTimer::singleShot(linger, [thread] { thread->quit(); });
    });
}

void RTSPClient::start()
{
    post([this] { connect(); });
}

void RTSPClient::stop()
{
    post([this] { runStopSteps(); });
}

void RTSPClient::connect()
{
    connection = environment.makeConnection(ConnectionTarget{ host, port, tls, trustedCertificate, httpTunnelPath });
    connection->setStateHandler(
        [self = QPointer(this)](Connection::State state, const std::optional<NetworkError> &error) {
            if (self)
                self->onConnectionState(state, error);
        });
    startedAt = environment.now();
    connection->start();
    receive();
    startTimer();
}

void RTSPClient::onConnectionState(Connection::State state, const std::optional<NetworkError> &error)
{
    if (finished)
        return;
    switch (state) {
    case Connection::State::ready:
        qCInfo(rtspLog).noquote() << QStringLiteral("TCP connected to %1:%2").arg(host).arg(port);
        isConnected = true;
        if (const std::optional<QString> fingerprint = connection->selfSignedCertificate())
            notice(CameraNotice::selfSignedCertificate(*fingerprint));
        if (onConnected)
            onConnected();
        sendOptions();
        return;
    case Connection::State::failed:
        if (error && error->socket == QAbstractSocket::ConnectionRefusedError) {
            fail(RTSPError::connection(host + QStringLiteral(" refused the connection on port ") + QString::number(port)
                                       + QStringLiteral(". Check the port number.")));
            return;
        }
        fail(connectionError(error.value_or(NetworkError{})));
        return;
    }
}

void RTSPClient::send(const QString &method, const QString &url, const HeaderList &headers, bool allowAuthRetry,
                      ResponseHandler completion)
{
    if (!connection)
        return;
    const int number = ++cseq;
    const std::optional<QString> authorization =
        authenticator ? std::optional<QString>(authenticator->header(method, url)) : std::nullopt;
    const QByteArray text = requestText(method, url, number, authorization, session, headers);
    qCInfo(rtspLog).noquote() << QStringLiteral("→ ") + method + QLatin1Char(' ') + url;
    pending.insert(number,
                   [self = QPointer(this), method, url, headers, allowAuthRetry,
                    completion = std::move(completion)](const RTSPResponse &response) {
                       if (self)
                           self->handleResponse(method, url, headers, allowAuthRetry, completion, response);
                   });
    connection->send(text, [self = QPointer(this)](const std::optional<NetworkError> &error) {
        if (self && error)
            self->fail(RTSPError::connection(networkErrorText(*error)));
    });
}

void RTSPClient::handleResponse(const QString &method, const QString &url, const HeaderList &headers,
                                bool allowAuthRetry, const ResponseHandler &completion, const RTSPResponse &response)
{
    qCInfo(rtspLog).noquote() << QStringLiteral("← ") + method + QLatin1Char(' ') + QString::number(response.status)
            + QLatin1Char(' ') + response.reason;
    if (onResponse)
        onResponse(method, response);
    noticeSessionChange(response);
    if (response.status == 401) {
        // One retry per request, with credentials built from this challenge.
        if (allowAuthRetry) {
            const QStringList challenges = response.allHeaders(QStringLiteral("WWW-Authenticate"));
            if (auto fresh = RTSPAuthenticator::make(challenges, username, password)) {
                noticeChallenges(challenges, fresh->chosenName());
                authenticator = std::move(fresh);
                send(method, url, headers, false, completion);
                return;
            }
        }
        fail(RTSPError::unauthorized());
        return;
    }
    if (completion)
        completion(response);
}

// Hands a response to the request it answers: by its CSeq, else the oldest waiting one.
void RTSPClient::dispatch(const RTSPResponse &response)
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
    const ResponseHandler handler = number >= 0 && number <= cseq ? pending.take(int(number)) : nullptr;
    if (!handler) {
        if (cseqValue)
            notice(CameraNotice::unknownCSeq(number));
        return;
    }
    handler(response);
}

void RTSPClient::noticeChallenges(const QStringList &challenges, const QString &taken)
{
    const QStringList offered = RTSPAuthenticator::challengeNames(challenges);
    if (offered.size() > 1)
        notice(CameraNotice::severalChallenges(offered, taken));
}

void RTSPClient::noticeSessionChange(const RTSPResponse &response)
{
    const std::optional<QString> value = response.header(QStringLiteral("Session"));
    if (session && value && parseSessionHeader(*value).identifier != session)
        notice(CameraNotice::sessionChanged());
}

void RTSPClient::receive()
{
    connection->receive(
        1, receiveMaximum,
        [self = QPointer(this)](const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error) {
            if (self)
                self->onReceived(bytes, isComplete, error);
        });
}

void RTSPClient::onReceived(const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error)
{
    if (finished)
        return;
    if (!bytes.isEmpty()) {
        lastDataAt = environment.now();
        buffer.append(bytes);
        processBuffer();
    }
    if (error) {
        fail(RTSPError::connection(networkErrorText(*error)));
        return;
    }
    if (isComplete) {
        fail(RTSPError::closedByCamera());
        return;
    }
    if (!finished)
        receive();
}

void RTSPClient::processBuffer()
{
    while (!finished) {
        std::optional<ReceiveBuffer::Item> item = buffer.next();
        if (!item)
            break;
        if (const auto *frame = std::get_if<ReceiveBuffer::Frame>(&*item))
            handleFrame(*frame);
        else if (const auto *message = std::get_if<ReceiveBuffer::Message>(&*item)) {
            noticeLineEndings(message->lineEndings);
            if (message->response)
                dispatch(*message->response);
        } else if (const auto *malformed = std::get_if<ReceiveBuffer::Malformed>(&*item)) {
            qCInfo(rtspLog).noquote() << QStringLiteral("malformed: ") + malformed->reason;
            fail(RTSPError::connection(QStringLiteral("Malformed response from camera")));
        }
    }
    buffer.compact();
}

void RTSPClient::handleFrame(const ReceiveBuffer::Frame &frame)
{
    ++packetsByChannel[frame.channel];
    if (!isPlaying)
        notice(CameraNotice::dataBeforePlay());
    // RTCP comes on the channel after the video's.
    if (channelsSetUp && frame.channel != videoChannel && frame.channel != quint8(videoChannel + 1))
        notice(CameraNotice::channelNotSetUp(frame.channel));
    if (frame.channel != videoChannel)
        return;
    if (videoPacketWatch) {
        for (const CameraNotice &found : videoPacketWatch->look(frame.payload))
            notice(found);
    }
    if (depacketizer)
        depacketizer->process(frame.payload);
}

void RTSPClient::fail(const RTSPError &error)
{
    if (finished)
        return;
    qCCritical(rtspLog).noquote() << QStringLiteral("failed: ") + error.errorDescription();
    finished = true;
    if (timer)
        timer->stop();
    if (connection)
        connection->cancel();
    if (onFailure)
        onFailure(error);
}

void RTSPClient::notice(const CameraNotice &notice)
{
    if (noticed.contains(notice.kind))
        return;
    noticed.append(notice.kind);
    qCInfo(rtspLog).noquote() << QStringLiteral("notice: ") + notice.text;
    if (onNotice)
        onNotice(notice);
}

void RTSPClient::noticeLineEndings(const LineEndings &endings)
{
    if (endings.bareLF)
        notice(CameraNotice::bareLineFeeds());
    if (endings.bareCR)
        notice(CameraNotice::bareCarriageReturns());
}

RTSPError RTSPClient::connectionError(const NetworkError &error) const
{
    if (std::optional<RTSPError> tls = tlsError(error, host, port))
        return *tls;
    if (error.httpStatus == 401 && username)
        return RTSPError::unauthorized();
    if (error.socket == QAbstractSocket::SocketAccessError)
        return RTSPError::localNetworkDenied();
    return RTSPError::connection(QStringLiteral("Can't reach ") + host + QLatin1Char(':') + QString::number(port)
                                 + QStringLiteral(" — ") + networkErrorText(error));
}

bool RTSPClient::isLocalAddress(const QString &host)
{
    QList<qint64> numbers;
    for (QStringView piece : TextRules::split(host, u'.')) {
        if (const std::optional<qint64> number = TextRules::integer(piece))
            numbers.append(*number);
    }
    if (numbers.size() == 4) {
        const qint64 first = numbers[0];
        const qint64 second = numbers[1];
        return first == 10 || (first == 169 && second == 254) || (first == 172 && second >= 16 && second <= 31)
            || (first == 192 && second == 168);
    }
    return host.endsWith(QLatin1String(".local")) || host.toLower().startsWith(QLatin1String("fe80:"));
}

void RTSPClient::startTimer()
{
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(tickIntervalMs);
    QObject::connect(timer, &QTimer::timeout, this, &RTSPClient::tick);
    timer->start();
}

void RTSPClient::tick()
{
    if (finished)
        return;
    const qint64 now = environment.now();
    if (isPlaying && now - lastStatsAt >= statsIntervalMs) {
        lastStatsAt = now;
        qCInfo(rtspLog).noquote() << QStringLiteral("stats: packets by channel %1, access units %2, video channel %3")
                                         .arg(channelCountsText(packetsByChannel))
                                         .arg(accessUnits)
                                         .arg(videoChannel);
    }
    if (!isConnected && now - startedAt > connectLimitMs) {
        fail(waitingError ? connectionError(*waitingError)
                          : RTSPError::connection(QStringLiteral("Can't reach ") + host + QLatin1Char(':')
                                                  + QString::number(port)));
        return;
    }
    if (isPlaying) {
        if (now - lastDataAt > silenceLimitMs) {
            fail(RTSPError::timeout());
            return;
        }
        const double intervalSeconds = std::max(minimumKeepAliveSeconds, sessionTimeout / 2);
        if (double(now - lastKeepAliveAt) > intervalSeconds * 1000) {
            lastKeepAliveAt = now;
            send(QStringLiteral("GET_PARAMETER"), requestURL, {}, true, [this](const RTSPResponse &response) {
                if (response.status < 200 || response.status > 299)
                    notice(CameraNotice::keepAliveRefused(response.status, response.reason));
            });
        }
    } else if (now - startedAt > handshakeLimitMs) {
        fail(RTSPError::timeout());
    }
}

void RTSPClient::runStopSteps()
{
    if (finished)
        return;
    finished = true;
    if (timer)
        timer->stop();
    if (!connection)
        return;
    if (!session) {
        connection->cancel();
        return;
    }
    send(QStringLiteral("TEARDOWN"), requestURL, {}, true, nullptr);
    closingConnection = true;
    if (environment.teardownLingerMs == 0) {
        connection->closeWhenSent();
        return;
    }
    // Holds only the connection, so the TEARDOWN gets out even when the client is dropped at once.
    QTimer::singleShot(teardownCloseDelayMs, [connection = connection] { connection->cancel(); });
}
