#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// WS-Discovery over UDP as ONVIF cameras speak it: the Probe Tovlane sends and
// the ProbeMatches they answer with. Text in, values out.
namespace DiscoveryMessages {

struct ProbeMatch {
    QString endpoint; // the device's stable address, usually urn:uuid:...
    QStringList types;
    QStringList scopes;
    QStringList serviceAddresses; // XAddrs: the device service URLs
};

// A Probe for network video transmitters and ONVIF devices; messageID is a
// "urn:uuid:..." the answers relate to.
QByteArray probe(const QString &messageID);

// The matches of a ProbeMatches message that answers messageID (one with no
// RelatesTo is taken too: some firmwares leave it out). Matches without an
// endpoint are dropped; anything else gives none.
QList<ProbeMatch> probeMatches(QStringView message, const QString &messageID);

} // namespace DiscoveryMessages
