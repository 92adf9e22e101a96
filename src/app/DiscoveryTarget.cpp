#include "app/DiscoveryTarget.h"

#include "app/AppLog.h"
#include "onvif/DeviceAddress.h"

CameraDiscovery::Options discoveryOptions(const QString &target)
{
    CameraDiscovery::Options options;
    if (target.isEmpty())
        return options;
    const std::optional<DeviceAddress::HostAndPort> address = DeviceAddress::hostAndPort(target, options.port);
    const QHostAddress host(address ? address->host : QString());
    if (host.isNull()) {
        qCWarning(appLog).noquote() << QStringLiteral("TOVLANE_DISCOVERY_TARGET is not IP:PORT, ignored: ") + target;
        return options;
    }
    options.target = host;
    options.port = address->port;
    return options;
}
