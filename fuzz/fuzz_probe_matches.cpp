// A datagram answering Tovlane's discovery probe. The input's first line is
// the address it came from, the rest the datagram.

#include "FuzzSupport.h"
#include "onvif/DiscoveredDevice.h"
#include "onvif/DiscoveryMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString sender = lineEnd < 0 ? QStringLiteral("192.0.2.1") : text.first(lineEnd);
    const QList<DiscoveryMessages::ProbeMatch> matches = DiscoveryMessages::probeMatches(
        text.sliced(lineEnd + 1), QStringLiteral("urn:uuid:0a6dc791-2e12-4b3c-8f6a-000000000001"));
    for (const DiscoveryMessages::ProbeMatch &match : matches) {
        require(!match.endpoint.isEmpty(), "every device has an endpoint to tell it apart");
        const DiscoveredDevice device = DiscoveredDevice::from(match, sender);
        require(device.endpoint == match.endpoint, "the device keeps its endpoint");
        require(device.deviceService.isEmpty() || device.deviceService.scheme().startsWith(QLatin1String("http")),
                "the device service is asked over HTTP");
        require(!device.name.contains(u'\n'), "names are one line");
    }
    return 0;
}
