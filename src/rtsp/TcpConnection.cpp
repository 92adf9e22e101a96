#include "rtsp/TcpConnection.h"

#include "rtsp/CertificateCheck.h"
#include "rtsp/CertificateFingerprint.h"

namespace {

// OpenSSL's words for a first answer that is no TLS record at all: a camera
// that speaks plain RTSP on this port. Qt reports it as any failed handshake,
// so the words are all there is to tell it by.
bool isPlainTextAnswer(const QString &systemText)
{
    for (const char *words : { "wrong version number", "packet length too long", "unknown protocol", "http request" }) {
        if (systemText.contains(QLatin1String(words), Qt::CaseInsensitive))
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

TcpConnection::TcpConnection(const ConnectionTarget &target)
    : target(target), socket(target.tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>())
{
    socket->setReadBufferSize(readAheadBytes);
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

// The socket reports its close while it is destroyed, after the handlers
// declared behind it have gone.
TcpConnection::~TcpConnection()
{
    cancel();
}

void TcpConnection::setStateHandler(StateHandler handler)
{
    stateHandler = std::move(handler);
}

void TcpConnection::start()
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
    cancelled = true;
    stateHandler = nullptr;
    pendingReceive = nullptr;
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

std::optional<QString> TcpConnection::selfSignedCertificate() const
{
    return selfSigned;
}

void TcpConnection::onConnected()
{
    tcpConnected = true;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (target.tls)
        return; // ready once the handshake has passed
    connected = true;
    report(State::ready, std::nullopt);
}

void TcpConnection::onEncrypted()
{
    connected = true;
    if (tlsSocket().peerCertificate().isSelfSigned())
        selfSigned = presentedFingerprint();
    report(State::ready, std::nullopt);
}

void TcpConnection::onSslErrors(const QList<QSslError> &errors)
{
    const QByteArray presented = tlsSocket().peerCertificate().digest(QCryptographicHash::Sha256);
    const CertificateVerdict verdict = checkCertificate(errors, presented, target.trustedCertificate);
    if (verdict.outcome == CertificateVerdict::Outcome::accept) {
        tlsSocket().ignoreSslErrors(errors);
        return;
    }
    // The handshake now fails; the error that follows reports this.
    NetworkError refusal = NetworkError::ofSocket(QAbstractSocket::SslHandshakeFailedError);
    refusal.tls = certificateFailure(verdict.outcome);
    refusal.certificateFingerprint = presentedFingerprint();
    refusal.certificateReason = verdict.reason;
    certificateRefusal = refusal;
}

void TcpConnection::onError(QAbstractSocket::SocketError error)
{
    if (cancelled || failed)
        return;
    if (isHandshaking()) {
        failHandshake(error, socket->errorString());
        return;
    }
    if (!connected) {
        fail(currentError());
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        closedByPeer = true;
        deliverReceived();
        return;
    }
    receiveError = currentError();
    deliverReceived();
}

void TcpConnection::onDisconnected()
{
    if (isHandshaking()) {
        failHandshake(QAbstractSocket::RemoteHostClosedError, {});
        return;
    }
    closedByPeer = true;
    deliverReceived();
}

void TcpConnection::failHandshake(QAbstractSocket::SocketError error, const QString &systemText)
{
    tcpConnected = false;
    NetworkError failure = certificateRefusal.value_or(NetworkError::ofSocket(error));
    if (!certificateRefusal)
        failure.tls = isPlainTextAnswer(systemText) ? TlsFailure::notOffered : TlsFailure::handshake;
    failure.systemText = systemText;
    fail(failure);
}

// Whichever of the error and the close comes first; the other finds it failed.
void TcpConnection::fail(const NetworkError &error)
{
    if (cancelled || failed)
        return;
    failed = true;
    report(State::failed, error);
}

NetworkError TcpConnection::currentError() const
{
    return NetworkError::ofSocket(socket->error(), socket->errorString());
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
