#include "rtsp/TcpConnection.h"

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

} // namespace

TcpConnection::TcpConnection(const QString &host, quint16 port) : host(host), port(port)
{
    socket.setReadBufferSize(readAheadBytes);
    connectLimit.setSingleShot(true);
    connectLimit.setInterval(connectLimitMs);
    retry.setSingleShot(true);
    retry.setInterval(retryDelayMs);
    connect(&connectLimit, &QTimer::timeout, this, &TcpConnection::onConnectLimit);
    connect(&retry, &QTimer::timeout, this, [this] { socket.connectToHost(this->host, this->port); });
    connect(&socket, &QTcpSocket::connected, this, &TcpConnection::onConnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &TcpConnection::onError);
    connect(&socket, &QTcpSocket::readyRead, this, &TcpConnection::deliverReceived);
    connect(&socket, &QTcpSocket::disconnected, this, [this] {
        closedByPeer = true;
        deliverReceived();
    });
}

void TcpConnection::setStateHandler(StateHandler handler)
{
    stateHandler = std::move(handler);
}

void TcpConnection::start()
{
    connectLimit.start();
    socket.connectToHost(host, port);
}

void TcpConnection::send(const QByteArray &content, SendCompletion completion)
{
    std::optional<NetworkError> error;
    if (socket.write(content) != content.size())
        error = currentError();
    QMetaObject::invokeMethod(
        this,
        [this, completion = std::move(completion), error] {
            if (!cancelled && completion)
                completion(error);
        },
        Qt::QueuedConnection);
}

void TcpConnection::receive(qsizetype, qsizetype maximum, ReceiveCompletion completion)
{
    pendingReceive = std::move(completion);
    receiveMaximum = maximum;
    if (socket.bytesAvailable() > 0 || closedByPeer || receiveError)
        QMetaObject::invokeMethod(this, &TcpConnection::deliverReceived, Qt::QueuedConnection);
}

void TcpConnection::deliverReceived()
{
    if (cancelled || !pendingReceive)
        return;
    const QByteArray bytes = socket.read(receiveMaximum);
    if (bytes.isEmpty() && !closedByPeer && !receiveError)
        return;
    const bool drained = socket.bytesAvailable() == 0;
    ReceiveCompletion completion = std::exchange(pendingReceive, nullptr);
    completion(bytes, closedByPeer && drained, drained ? receiveError : std::nullopt);
}

void TcpConnection::cancel()
{
    cancelled = true;
    stateHandler = nullptr;
    pendingReceive = nullptr;
    connectLimit.stop();
    retry.stop();
    socket.abort();
}

void TcpConnection::closeWhenSent()
{
    // Blocks this thread for a moment at most; only a tool that exits right
    // after, with nothing else on the thread, closes this way.
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(closeWhenSentLimitMs);
    cancel();
}

bool TcpConnection::isLocalNetworkDenied() const
{
    return accessDenied;
}

void TcpConnection::onConnected()
{
    connected = true;
    connectLimit.stop();
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    report(State::ready, std::nullopt);
}

void TcpConnection::onError(QAbstractSocket::SocketError error)
{
    if (cancelled)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        closedByPeer = true;
        deliverReceived();
        return;
    }
    const NetworkError networkError = currentError();
    if (connected) {
        receiveError = networkError;
        deliverReceived();
        return;
    }
    accessDenied = error == QAbstractSocket::SocketAccessError;
    lastError = networkError;
    report(State::waiting, networkError);
    if (error != QAbstractSocket::ConnectionRefusedError && !cancelled)
        retry.start();
}

void TcpConnection::onConnectLimit()
{
    retry.stop();
    socket.abort();
    report(State::failed,
           lastError.value_or(NetworkError{ ETIMEDOUT, QStringLiteral("Connection timed out") }));
}

NetworkError TcpConnection::currentError() const
{
    return { posixCode(socket.error(), socket.errorString()), socket.errorString() };
}

void TcpConnection::report(State state, const std::optional<NetworkError> &error)
{
    // The handler may cancel, which drops it; keep it alive while it runs.
    if (const StateHandler handler = stateHandler)
        handler(state, error);
}
