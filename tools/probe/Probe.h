#pragma once

#include "probe/ProbeOptions.h"
#include "probe/ProbeReport.h"
#include "rtsp/RTSPClient.h"

#include <QObject>
#include <optional>

// One attempt of the real client against a camera, reported event by event.
// Runs on the main thread; the client's callbacks come over from its own
// thread as queued calls.
class Probe : public QObject {
    Q_OBJECT
public:
    Probe(ProbeOptions options, std::optional<QString> password);

    // Starts the attempt; exitCode() is valid once finished() was emitted.
    void start();
    int exitCode() const { return code; }

signals:
    void finished();

private:
    void onResponse(const QString &method, int status, const QString &reason);
    void onFailure(const RTSPError &error);
    void finish(int exitCode);

    ProbeOptions options;
    std::optional<QString> password;
    ProbeReport report;
    RTSPClient::Handle client;
    int code = 0;
    bool done = false;
};
