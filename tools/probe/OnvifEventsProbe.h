#pragma once

#include "onvif/OnvifEventSubscription.h"
#include "probe/ProbeOptions.h"
#include "probe/ProbeReport.h"

#include <QObject>
#include <QTimer>
#include <optional>

// The probe's ONVIF events side: subscribes to one camera's events, prints
// each message as it comes, and unsubscribes after --duration seconds or on
// a termination signal. Failing before the first subscription ends the run.
class OnvifEventsProbe : public QObject {
    Q_OBJECT
public:
    OnvifEventsProbe(ProbeOptions options, std::optional<QString> password);

    void start();
    void stopEarly();
    int exitCode() const { return code; }

signals:
    void finished();

private:
    void onMessage(const OnvifEvents::Message &message);
    void onFailed(const QString &reason);
    void onStopped();

    ProbeOptions options;
    std::optional<QString> password;
    ProbeReport report;
    OnvifEventSubscription subscription{ OnvifEventSubscription::Options{} };
    QTimer duration;
    bool everSubscribed = false;
    int messages = 0;
    std::optional<QString> failure; // that ends the run
    int code = 0;
};
