#include "onvif/DiscoveredDevice.h"

#include "onvif/DeviceAddress.h"
#include "onvif/OnvifScopes.h"

namespace {

QUrl serviceAddress(const QStringList &addresses, const QString &senderHost)
{
    QUrl first;
    for (const QString &address : addresses) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            continue;
        if (url.host() == senderHost)
            return url;
        if (first.isEmpty())
            first = url;
    }
    const std::optional<QUrl> onSender = DeviceAddress::deviceService(senderHost);
    if (!onSender)
        return first;
    if (first.isEmpty())
        return *onSender;
    // Addresses the camera was given once and kept (another subnet, a name
    // only it knows): the answer came from where it can be reached now.
    QUrl moved = first;
    moved.setHost(onSender->host());
    return moved;
}

} // namespace

DiscoveredDevice DiscoveredDevice::from(const DiscoveryMessages::ProbeMatch &match, const QString &senderHost)
{
    DiscoveredDevice device;
    device.endpoint = match.endpoint;
    device.deviceService = serviceAddress(match.serviceAddresses, senderHost);
    device.host = device.deviceService.isEmpty() ? senderHost : device.deviceService.host();
    const OnvifScopes scopes = OnvifScopes::read(match.scopes);
    device.name = scopes.name;
    device.hardware = scopes.hardware;
    return device;
}
