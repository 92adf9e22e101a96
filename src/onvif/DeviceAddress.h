#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Addresses of a camera as the user types them and as the camera names them.
namespace DeviceAddress {

struct HostAndPort {
    QString host; // without brackets for IPv6
    quint16 port = 0;

    friend bool operator==(const HostAndPort &, const HostAndPort &) = default;
};

// "host", "host:port", "[v6]" or "[v6]:port"; absent for empty text, spaces,
// a bad port or more than that.
std::optional<HostAndPort> hostAndPort(const QString &text, quint16 defaultPort);

// The device service URL for what the user typed: a host or host:port (HTTP
// on port 80 unless given, at /onvif/device_service), or an http:// URL.
std::optional<QUrl> deviceService(const QString &typed);

// A URL the camera named (its media service, its stream) with the host the
// user asked put in when it names another one, as behind NAT or with a wrong
// address configured. The URL's port is kept unless keepPort is false, when
// the asked URL's port is taken along with its host.
QUrl onAskedHost(const QUrl &named, const QUrl &asked, bool keepPort);

// A service address the camera named, on the host and port asked; absent
// unless it is an http:// or https:// URL with a host.
std::optional<QUrl> serviceOnAskedHost(const QString &named, const QUrl &asked);

} // namespace DeviceAddress
