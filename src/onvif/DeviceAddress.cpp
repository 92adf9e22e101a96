#include "onvif/DeviceAddress.h"

#include <QHostAddress>

namespace DeviceAddress {

namespace {

constexpr quint16 httpPort = 80;

std::optional<quint16> port(QStringView text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value == 0 || value > 65535 || !text.front().isDigit())
        return std::nullopt;
    return quint16(value);
}

bool isHostName(QStringView host)
{
    if (host.isEmpty())
        return false;
    for (QChar c : host) {
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

} // namespace

std::optional<HostAndPort> hostAndPort(const QString &text, quint16 defaultPort)
{
    const QString trimmed = text.trimmed();
    HostAndPort parsed{ QString(), defaultPort };
    QStringView rest;
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close < 0 || QHostAddress(trimmed.sliced(1, close - 1)).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        parsed.host = trimmed.sliced(1, close - 1);
        rest = QStringView(trimmed).sliced(close + 1);
    } else {
        const qsizetype colon = trimmed.indexOf(u':');
        parsed.host = colon < 0 ? trimmed : trimmed.first(colon);
        rest = colon < 0 ? QStringView() : QStringView(trimmed).sliced(colon);
        if (!isHostName(parsed.host))
            return std::nullopt;
    }
    if (rest.isEmpty())
        return parsed;
    if (!rest.startsWith(u':'))
        return std::nullopt;
    const std::optional<quint16> given = port(rest.sliced(1));
    if (!given)
        return std::nullopt;
    parsed.port = *given;
    return parsed;
}

std::optional<QUrl> deviceService(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        if (url.path().isEmpty() || url.path() == QLatin1String("/"))
            url.setPath(QStringLiteral("/onvif/device_service"));
        return url;
    }
    const std::optional<HostAndPort> address = hostAndPort(trimmed, httpPort);
    if (!address)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address->host);
    if (address->port != httpPort)
        url.setPort(address->port);
    url.setPath(QStringLiteral("/onvif/device_service"));
    return url;
}

QUrl onAskedHost(const QUrl &named, const QUrl &asked, bool keepPort)
{
    if (named.host().compare(asked.host(), Qt::CaseInsensitive) == 0)
        return named;
    QUrl corrected = named;
    corrected.setHost(asked.host());
    if (!keepPort)
        corrected.setPort(asked.port());
    return corrected;
}

std::optional<QUrl> serviceOnAskedHost(const QString &named, const QUrl &asked)
{
    const QUrl url(named);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return std::nullopt;
    return onAskedHost(url, asked, false);
}

} // namespace DeviceAddress
