#include "rtsp/RTSPEndpoint.h"

namespace {
constexpr int defaultPort = 554;
constexpr int defaultTlsPort = 322;
constexpr int defaultTunnelPort = 80;

int defaultPortOf(const QString &scheme)
{
    if (scheme == QLatin1String("rtsps"))
        return defaultTlsPort;
    if (scheme == QLatin1String("rtsph"))
        return defaultTunnelPort;
    return defaultPort;
}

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
    const bool tunnel = scheme == QLatin1String("rtsph");
    if (!url.isValid() || (scheme != QLatin1String("rtsp") && !tls && !tunnel) || url.host().isEmpty())
        return std::nullopt;
    const int port = url.port(defaultPortOf(scheme));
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
    if (tunnel) {
        // Inside the tunnel the requests name the RTSP URL on the HTTP port.
        endpoint.httpTunnelPath = request.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
        request.setScheme(QStringLiteral("rtsp"));
        request.setPort(port);
    }
    if (!request.isValid())
        return std::nullopt;
    endpoint.requestURL = request.toString(QUrl::FullyEncoded);
    endpoint.host = url.host();
    endpoint.port = quint16(port);
    endpoint.tls = tls;
    return endpoint;
}
