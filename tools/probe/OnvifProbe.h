#pragma once

#include "onvif/CameraDiscovery.h"
#include "onvif/OnvifClient.h"
#include "probe/ProbeOptions.h"
#include "probe/ProbeReport.h"

#include <QObject>
#include <optional>

// The probe's ONVIF side: asks one camera for its name, profiles and stream
// URLs, or lists the cameras that answer a discovery probe.
class OnvifProbe : public QObject {
    Q_OBJECT
public:
    OnvifProbe(ProbeOptions options, std::optional<QString> password);

    void start();
    int exitCode() const { return code; }

signals:
    void finished();

private:
    void askCamera();
    void discover();
    void onAnswered(const OnvifDevice &device);
    void onFound(const DiscoveredDevice &device);
    void fail(const QString &message);
    void finish(int exitCode);

    ProbeOptions options;
    std::optional<QString> password;
    ProbeReport report;
    // Every profile's stream, as the listing shows them all.
    OnvifClient client{ OnvifClient::Options{ .streams = OnvifClient::Streams::every } };
    std::optional<CameraDiscovery> discovery;
    int code = 0;
};
