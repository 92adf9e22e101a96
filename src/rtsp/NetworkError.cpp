#include "rtsp/NetworkError.h"

#include <QMetaEnum>

namespace {

QString socketErrorText(QAbstractSocket::SocketError socket)
{
    switch (socket) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("The camera closed the connection");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("Permission denied");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Connection timed out");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("No route to the camera");
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("Out of network resources");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("The secure handshake failed");
    default:
        return QStringLiteral("Network error");
    }
}

QString tunnelText(const NetworkError &error)
{
    switch (error.tunnel) {
    case TunnelFailure::notHTTP:
        return QStringLiteral("The camera did not answer the HTTP tunnel in HTTP");
    case TunnelFailure::answerTooLong:
        return QStringLiteral("The camera's answer to the HTTP tunnel is too long");
    case TunnelFailure::refused:
        return QStringLiteral("The camera answered the HTTP tunnel with ") + QString::number(error.httpStatus);
    case TunnelFailure::closed:
        return QStringLiteral("The camera closed the HTTP tunnel");
    case TunnelFailure::none:
        break;
    }
    return {};
}

} // namespace

QString networkErrorText(const NetworkError &error)
{
    if (error.tls == TlsFailure::certificateInvalid && !error.certificateReason.isEmpty())
        return error.certificateReason;
    if (error.tunnel != TunnelFailure::none)
        return tunnelText(error);
    return socketErrorText(error.socket);
}

QString networkErrorLogText(const NetworkError &error)
{
    QString text = networkErrorText(error) + QStringLiteral(" (")
        + QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error.socket));
    if (!error.systemText.isEmpty())
        text += QStringLiteral(": ") + error.systemText;
    return text + QLatin1Char(')');
}
