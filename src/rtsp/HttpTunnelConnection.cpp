#include "rtsp/HttpTunnelConnection.h"

#include "base/LogText.h"
#include "rtsp/HttpTunnelMessages.h"
#include "rtsp/RTSPAuthenticator.h"
#include "rtsp/RTSPLog.h"
#include "rtsp/TcpConnection.h"

#include <QRandomGenerator>

namespace {

QByteArray randomCookie()
{
    QByteArray bytes(HttpTunnel::cookieBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return HttpTunnel::sessionCookie(bytes);
}

QString hostAndPort(const ConnectionTarget &target)
{
    const QString host =
        target.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + target.host + QLatin1Char(']') : target.host;
    return host + QLatin1Char(':') + QString::number(target.port);
}

NetworkError answerError(const HttpTunnel::Answer &answer)
{
    NetworkError error;
    switch (answer.outcome) {
    case HttpTunnel::Answer::Outcome::malformed:
        error.tunnel = TunnelFailure::notHTTP;
        return error;
    case HttpTunnel::Answer::Outcome::tooLong:
        error.tunnel = TunnelFailure::answerTooLong;
        return error;
    case HttpTunnel::Answer::Outcome::incomplete:
    case HttpTunnel::Answer::Outcome::complete:
        break;
    }
    error.tunnel = TunnelFailure::refused;
    error.httpStatus = answer.status;
    // The camera's reason phrase, for the log.
    // The camera's own reason phrase, made safe for the log.
    error.systemText = QString::number(answer.status) + QLatin1Char(' ') + LogText::quoted(answer.reason.toUtf8());
    return error;
}

NetworkError closedError()
{
    NetworkError error = NetworkError::ofSocket(QAbstractSocket::RemoteHostClosedError);
    error.tunnel = TunnelFailure::closed;
    return error;
}

} // namespace

HttpTunnelConnection::HttpTunnelConnection(const ConnectionTarget &target, ConnectionFactory makeInner)
    : target(target),
      makeInner(makeInner ? std::move(makeInner)
                          : [](const ConnectionTarget &inner) { return std::make_shared<TcpConnection>(inner); }),
      cookie(randomCookie()), hostAndPort(::hostAndPort(target))
{
}

HttpTunnelConnection::~HttpTunnelConnection() = default;

void HttpTunnelConnection::setStateHandler(StateHandler handler)
{
    stateHandler = std::move(handler);
}

void HttpTunnelConnection::start()
{
    openGet();
}

void HttpTunnelConnection::openGet()
{
    get = makeInner(target);
    get->setStateHandler([this](State state, const std::optional<NetworkError> &error) { onGetState(state, error); });
    get->start();
}

void HttpTunnelConnection::onGetState(State state, const std::optional<NetworkError> &error)
{
    if (state == State::failed) {
        fail(error.value_or(NetworkError{}));
        return;
    }
    get->send(HttpTunnel::getRequest(path(), hostAndPort, cookie, authorization(QStringLiteral("GET"))),
              [this](const std::optional<NetworkError> &sendError) {
                  if (sendError)
                      fail(*sendError);
              });
    receiveAnswer();
}

void HttpTunnelConnection::receiveAnswer()
{
    get->receive(1, HttpTunnel::maxHeadBytes,
                 [this](const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error) {
                     onAnswerBytes(bytes, isComplete, error);
                 });
}

void HttpTunnelConnection::onAnswerBytes(const QByteArray &bytes, bool isComplete,
                                         const std::optional<NetworkError> &error)
{
    answer += bytes;
    const HttpTunnel::Answer parsed = HttpTunnel::parseAnswer(answer);
    if (parsed.outcome == HttpTunnel::Answer::Outcome::complete && parsed.status == 200 && !isComplete && !error) {
        answer.remove(0, parsed.headLength);
        openPost();
        return;
    }
    if (parsed.outcome == HttpTunnel::Answer::Outcome::complete && parsed.status == 401
        && logIn(parsed.wwwAuthenticate))
        return;
    if (parsed.outcome != HttpTunnel::Answer::Outcome::incomplete && parsed.status != 200) {
        fail(answerError(parsed));
        return;
    }
    if (error)
        fail(*error);
    else if (isComplete)
        fail(closedError());
    else
        receiveAnswer();
}

// Once per tunnel: a camera that refuses the credentials it asked for has
// answered, and the session says so.
bool HttpTunnelConnection::logIn(const QStringList &challenges)
{
    if (authenticator)
        return false;
    authenticator = RTSPAuthenticator::make(challenges, target.username, target.password);
    if (!authenticator)
        return false;
    qCInfo(rtspLog).noquote() << QStringLiteral("HTTP tunnel asks for a login: answering ")
            + authenticator->chosenName();
    get->cancel();
    refusedGet = std::exchange(get, nullptr);
    answer.clear();
    // A camera may have tied the refused GET's cookie to it.
    cookie = randomCookie();
    openGet();
    return true;
}

std::optional<QString> HttpTunnelConnection::authorization(const QString &method)
{
    if (!authenticator)
        return std::nullopt;
    return authenticator->header(method, path());
}

QString HttpTunnelConnection::path() const
{
    return target.httpTunnelPath.value_or(QStringLiteral("/"));
}

// With the GET's cookie, so the camera joins it to the GET.
void HttpTunnelConnection::openPost()
{
    post = makeInner(target);
    postReady = false;
    postClosed = false;
    post->setStateHandler([this](State state, const std::optional<NetworkError> &error) { onPostState(state, error); });
    post->start();
}

void HttpTunnelConnection::onPostState(State state, const std::optional<NetworkError> &error)
{
    if (state == State::failed) {
        fail(error.value_or(NetworkError{}));
        return;
    }
    post->send(HttpTunnel::postRequest(path(), hostAndPort, cookie, authorization(QStringLiteral("POST"))),
               [this](const std::optional<NetworkError> &sendError) {
                   if (sendError)
                       fail(*sendError);
               });
    discardPostReplies();
    postReady = true;
    for (auto &[content, completion] : std::exchange(waitingSends, {}))
        post->send(HttpTunnel::encodeRequest(content), std::move(completion));
    if (ready)
        return;
    ready = true;
    report(State::ready, std::nullopt);
    if (pendingReceive && !cancelled)
        handOnReceive();
}

// Some servers answer on the POST, some close it after each request or a
// while: neither concerns the session, which the GET carries.
void HttpTunnelConnection::discardPostReplies()
{
    post->receive(1, HttpTunnel::maxHeadBytes,
                  [this](const QByteArray &, bool isComplete, const std::optional<NetworkError> &error) {
                      if (isComplete || error)
                          postClosed = true;
                      else
                          discardPostReplies();
                  });
}

void HttpTunnelConnection::send(const QByteArray &content, SendCompletion completion)
{
    Q_ASSERT(ready); // the client sends once ready
    if (postClosed) {
        post->cancel();
        openPost();
    }
    if (!postReady) {
        waitingSends.append({ content, std::move(completion) });
        return;
    }
    post->send(HttpTunnel::encodeRequest(content), std::move(completion));
}

void HttpTunnelConnection::receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion)
{
    pendingReceive = std::move(completion);
    receiveMinimum = minimum;
    receiveMaximum = maximum;
    if (ready)
        handOnReceive();
}

// RTSP that came with the GET's head goes first, then the GET's own receives.
void HttpTunnelConnection::handOnReceive()
{
    if (answer.isEmpty()) {
        get->receive(receiveMinimum, receiveMaximum, std::exchange(pendingReceive, nullptr));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (cancelled || !pendingReceive)
                return;
            const QByteArray bytes = answer.left(receiveMaximum);
            answer.remove(0, bytes.size());
            std::exchange(pendingReceive, nullptr)(bytes, false, std::nullopt);
        },
        Qt::QueuedConnection);
}

void HttpTunnelConnection::cancel()
{
    cancelled = true;
    stateHandler = nullptr;
    pendingReceive = nullptr;
    cancelInner();
}

void HttpTunnelConnection::closeWhenSent()
{
    if (post)
        post->closeWhenSent();
    cancel();
}

void HttpTunnelConnection::cancelInner()
{
    if (get)
        get->cancel();
    if (post)
        post->cancel();
}

void HttpTunnelConnection::fail(const NetworkError &error)
{
    cancelInner();
    report(State::failed, error);
}

void HttpTunnelConnection::report(State state, const std::optional<NetworkError> &error)
{
    // The handler may cancel, which drops it; keep it alive while it runs.
    if (const StateHandler handler = stateHandler)
        handler(state, error);
}
