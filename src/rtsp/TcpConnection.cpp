/*
 * Takes one Qt socket, plain or TLS, through connecting, handshake and transfer, and turns its
 * signals into state reports and receive completions. start() arms the connect limit and makes the
 * first attempt; a failed attempt is reported as waiting and, unless it was refused, repeated by
 * the retry timer. The flags tcpConnected and connected tell the phases apart, and the error and
 * close handlers decide by them what an event means. Received bytes wait in the socket until
 * receive() has left a completion for deliverReceived(). cancel() drops the handlers before it
 * closes the socket.
 */
#include "rtsp/TcpConnection.h"

#include "rtsp/CertificateCheck.h"
#include "rtsp/CertificateFingerprint.h"

#include <cerrno>

namespace {

// QAbstractSocket hides errno; these are the codes its errors stand for.
int posixCode(QAbstractSocket::SocketError error, const QString &text)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    // This one Qt error covers several causes, so its text has to tell them apart; "Host
    // unreachable" gives EHOSTUNREACH. A text that matches none gives 0.
    case QAbstractSocket::NetworkError:
        if (text.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return ENETUNREACH;
        if (text.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return EHOSTUNREACH;
        if (text.contains(QLatin1String("Network is down"), Qt::CaseInsensitive))
            return ENETDOWN;
        if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
            return ETIMEDOUT;
        return 0;
    default:
        return 0;
    }
}

// OpenSSL's words for a first answer that is no TLS record at all: a camera
// that speaks plain RTSP on this port.
bool isPlainTextAnswer(const QString &description)
{
    for (const char *words : { "wrong version number", "packet length too long", "unknown protocol", "http request" }) {
        if (description.contains(QLatin1String(words), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Only refusals get here, since onSslErrors() returns early on accept. Accept is listed so that
// the switch needs no default and a compiler can point out a new outcome.
TlsFailure certificateFailure(CertificateVerdict::Outcome outcome)
{
    switch (outcome) {
    case CertificateVerdict::Outcome::untrusted:
        return TlsFailure::certificateUntrusted;
    case CertificateVerdict::Outcome::changed:
        return TlsFailure::certificateChanged;
    case CertificateVerdict::Outcome::expired:
        return TlsFailure::certificateExpired;
    case CertificateVerdict::Outcome::accept:
    case CertificateVerdict::Outcome::invalid:
        break;
    }
    return TlsFailure::certificateInvalid;
}

} // namespace

// The choice of socket type here is what makes the cast in tlsSocket() valid, so that function may
// be used only when target.tls is set.
TcpConnection::TcpConnection(const ConnectionTarget &target)
    : target(target), socket(target.tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>())
{
    socket->setReadBufferSize(readAheadBytes);
    connectLimit.setSingleShot(true);
    connectLimit.setInterval(connectLimitMs);
    retry.setSingleShot(true);
    retry.setInterval(retryDelayMs);
    connect(&connectLimit, &QTimer::timeout, this, &TcpConnection::onConnectLimit);
    connect(&retry, &QTimer::timeout, this, &TcpConnection::connectToCamera);
    connect(socket.get(), &QTcpSocket::connected, this, &TcpConnection::onConnected);
    connect(socket.get(), &QTcpSocket::errorOccurred, this, &TcpConnection::onError);
    connect(socket.get(), &QTcpSocket::readyRead, this, &TcpConnection::deliverReceived);
    connect(socket.get(), &QTcpSocket::disconnected, this, &TcpConnection::onDisconnected);
    if (target.tls) {
        tlsSocket().setPeerVerifyName(target.host);
        connect(&tlsSocket(), &QSslSocket::encrypted, this, &TcpConnection::onEncrypted);
        // Direct: ignoreSslErrors() counts only from inside the handler.
        connect(&tlsSocket(), &QSslSocket::sslErrors, this, &TcpConnection::onSslErrors, Qt::DirectConnection);
    }
}

void TcpConnection::setStateHandler(StateHandler handler)
{
    stateHandler = std::move(handler);
}

// The limit is started once and not by retries, so all attempts, and the TLS handshake too, share
// the same 8000 ms.
void TcpConnection::start()
{
    connectLimit.start();
    connectToCamera();
}

void TcpConnection::connectToCamera()
{
    if (target.tls)
        tlsSocket().connectToHostEncrypted(target.host, target.port);
    else
        socket->connectToHost(target.host, target.port);
}

void TcpConnection::send(const QByteArray &content, SendCompletion completion)
{
    std::optional<NetworkError> error;
    // A match means the socket took all the bytes into its buffer, not that the camera has them.
    if (socket->write(content) != content.size())
        error = currentError();
    // Queued, so the completion never runs inside send(). The error is captured now, because the
    // socket's own error may have changed by then.
    QMetaObject::invokeMethod(
        this,
        [this, completion = std::move(completion), error] {
            if (!cancelled && completion)
                completion(error);
        },
        Qt::QueuedConnection);
}

// Holds one completion at a time; a new call replaces one still waiting.
void TcpConnection::receive(qsizetype, qsizetype maximum, ReceiveCompletion completion)
{
    pendingReceive = std::move(completion);
    receiveMaximum = maximum;
    // Bytes already in the socket raise no new readyRead, and neither does a past close or error,
    // so delivery has to be started here. Queuing it keeps a completion that calls receive() again
    // from recursing.
    if (socket->bytesAvailable() > 0 || closedByPeer || receiveError)
        QMetaObject::invokeMethod(this, &TcpConnection::deliverReceived, Qt::QueuedConnection);
}

void TcpConnection::deliverReceived()
{
    // A queued delivery can find its completion already served by readyRead; then there is nothing
    // to do.
    if (cancelled || !pendingReceive)
        return;
    const QByteArray bytes = socket->read(receiveMaximum);
    if (bytes.isEmpty() && !closedByPeer && !receiveError)
        return;
    // The close or error is held back until the last bytes are out. With a maximum of 1000 and
    // 1500 bytes left after a close, the first delivery has 1000 bytes and no close, the second
    // 500 bytes and the close.
    const bool drained = socket->bytesAvailable() == 0;
    // Taken out before the call, because the completion may call receive() and store the next one.
    ReceiveCompletion completion = std::exchange(pendingReceive, nullptr);
    completion(bytes, closedByPeer && drained, drained ? receiveError : std::nullopt);
}

void TcpConnection::cancel()
{
    // The flag and the handlers go first: abort() can emit disconnected at once, and
    // onDisconnected() must then find nobody to call.
    cancelled = true;
    stateHandler = nullptr;
    pendingReceive = nullptr;
    connectLimit.stop();
    retry.stop();
    socket->abort();
}

void TcpConnection::closeWhenSent()
{
    // Blocks this thread for a moment at most; only a tool that exits right
    // after, with nothing else on the thread, closes this way.
    socket->flush();
    // Waits only if flush() left something unsent. What still remains after that is dropped by
    // cancel().
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(closeWhenSentLimitMs);
    cancel();
}

// Tells about the latest attempt that failed before the connection was up; a later failure of
// another kind clears it.
bool TcpConnection::isLocalNetworkDenied() const
{
    return accessDenied;
}

std::optional<QString> TcpConnection::selfSignedCertificate() const
{
    return selfSigned;
}

void TcpConnection::onConnected()
{
    // For TLS this starts the phase that isHandshaking() reports, in which errors and closes go to
    // failHandshake(). The connect limit keeps running until onEncrypted().
    tcpConnected = true;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (target.tls)
        return; // ready once the handshake has passed
    connected = true;
    connectLimit.stop();
    report(State::ready, std::nullopt);
}

void TcpConnection::onEncrypted()
{
    connected = true;
    connectLimit.stop();
    // Stored before ready is reported, so the state handler can already ask for it.
    if (tlsSocket().peerCertificate().isSelfSigned())
        selfSigned = presentedFingerprint();
    report(State::ready, std::nullopt);
}

void TcpConnection::onSslErrors(const QList<QSslError> &errors)
{
    const QByteArray presented = tlsSocket().peerCertificate().digest(QCryptographicHash::Sha256);
    const CertificateVerdict verdict = checkCertificate(errors, presented, target.trustedCertificate);
    if (verdict.outcome == CertificateVerdict::Outcome::accept) {
        // Passing the list limits the exception to the errors that were just judged.
        tlsSocket().ignoreSslErrors(errors);
        return;
    }
    // The handshake now fails; the error that follows reports this.
    certificateRefusal = NetworkError{ 0, verdict.reason, certificateFailure(verdict.outcome), presentedFingerprint() };
}

void TcpConnection::onError(QAbstractSocket::SocketError error)
{
    if (cancelled)
        return;
    // The order of the checks matters: a close during the handshake is a failed handshake, not the
    // end of a stream.
    if (isHandshaking()) {
        failHandshake(socket->errorString());
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        closedByPeer = true;
        deliverReceived();
        return;
    }
    const NetworkError networkError = currentError();
    // Once connected, an error belongs to the receiver and is kept for the next receive() if none
    // is waiting.
    if (connected) {
        receiveError = networkError;
        deliverReceived();
        return;
    }
    accessDenied = error == QAbstractSocket::SocketAccessError;
    lastError = networkError;
    report(State::waiting, networkError);
    // The handler may have called cancel() during the report, which already stopped the timer;
    // starting it again would reconnect a cancelled connection. After a refusal no retry follows,
    // and the connect limit ends the wait.
    if (error != QAbstractSocket::ConnectionRefusedError && !cancelled)
        retry.start();
}

void TcpConnection::onDisconnected()
{
    if (isHandshaking()) {
        failHandshake(QStringLiteral("The camera closed the connection"));
        return;
    }
    closedByPeer = true;
    deliverReceived();
}

// Reported once: whichever of the error and the close comes first.
void TcpConnection::failHandshake(const QString &description)
{
    connectLimit.stop();
    // Makes isHandshaking() false, which keeps the second of the two signals from coming here
    // again.
    tcpConnected = false;
    // A refused certificate takes precedence over the socket's own text, so the caller gets the
    // reason and the fingerprint.
    NetworkError error = certificateRefusal.value_or(NetworkError{
        0, description, isPlainTextAnswer(description) ? TlsFailure::notOffered : TlsFailure::handshake, {} });
    if (error.description.isEmpty())
        error.description = description;
    report(State::failed, error);
}

void TcpConnection::onConnectLimit()
{
    retry.stop();
    socket->abort();
    // The last failed attempt says more than a plain timeout: after a refusal this reports
    // ECONNREFUSED, and ETIMEDOUT only if no attempt has failed yet.
    report(State::failed, lastError.value_or(NetworkError{ ETIMEDOUT, QStringLiteral("Connection timed out") }));
}

NetworkError TcpConnection::currentError() const
{
    return { posixCode(socket->error(), socket->errorString()), socket->errorString() };
}

void TcpConnection::report(State state, const std::optional<NetworkError> &error)
{
    // The handler may cancel, which drops it; keep it alive while it runs.
    if (const StateHandler handler = stateHandler)
        handler(state, error);
}

QString TcpConnection::presentedFingerprint() const
{
    return CertificateFingerprint::text(tlsSocket().peerCertificate().digest(QCryptographicHash::Sha256));
}
