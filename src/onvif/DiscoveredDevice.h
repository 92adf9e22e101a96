#pragma once

#include "onvif/DiscoveryMessages.h"

#include <QString>
#include <QUrl>

// A camera that answered a discovery probe, as the list of found cameras shows it.
struct DiscoveredDevice {
    QString endpoint; // what tells devices apart
    QUrl deviceService;
    QString host;
    QString name; // from its scopes, may be empty
    QString hardware;

    // The service address is the one on the host the answer came from, else
    // the first http one moved onto that host, else the usual path there.
    static DiscoveredDevice from(const DiscoveryMessages::ProbeMatch &match, const QString &senderHost);
};
