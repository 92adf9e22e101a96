#include "rtsp/RTSPEndpoint.h"

namespace {
constexpr int defaultPort = 554;
constexpr int defaultTlsPort = 322;

std::optional<QString> present(const QString &component)
{
    return component.isNull() ? std::nullopt : std::optional<QString>(component);
}
} // namespace

std::optional<RTSPEndpoint> RTSPEndpoint::fromURL(const QUrl &url, const std::optional<QString> &username,
                                                  const std::optional<QString> &password)
{
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("rtsps");
    if (!url.isValid() || (scheme != QLatin1String("rtsp") && !tls) || url.host().isEmpty())
        return std::nullopt;
    const int port = url.port(tls ? defaultTlsPort : defaultPort);
    if (port < 0 || port > 65535)
        return std::nullopt;

    RTSPEndpoint endpoint;
    if (username && !username->isEmpty()) {
        endpoint.username = username;
        endpoint.password = password;
    } else {
        endpoint.username = present(url.userName(QUrl::FullyDecoded));
        endpoint.password = present(url.password(QUrl::FullyDecoded));
    }

    QUrl request = url;
    request.setUserInfo(QString());
    if (request.path().isEmpty())
        request.setPath(QStringLiteral("/"));
    if (!request.isValid())
        return std::nullopt;
    endpoint.requestURL = request.toString(QUrl::FullyEncoded);
    endpoint.host = url.host();
    endpoint.port = quint16(port);
    endpoint.tls = tls;
    return endpoint;
}
