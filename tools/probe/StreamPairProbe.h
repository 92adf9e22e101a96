#pragma once

#include "probe/Probe.h"
#include "probe/ProbeOptions.h"
#include "probe/ProbeReport.h"

#include <QObject>
#include <QStringList>
#include <optional>

// A camera's main stream and its sub-stream, played at the same time with
// the same credentials. Every event names its stream ("main" or "sub"); once
// both attempts are over, a summary per stream gives its codec, size and frame
// rate, or why it failed.
class StreamPairProbe : public QObject {
    Q_OBJECT
public:
    StreamPairProbe(const ProbeOptions &options, const std::optional<QString> &password);

    void start();
    // 0 when both streams reached their goal, else 1; valid once finished() was emitted.
    int exitCode() const;
    // Each stream's failure as the user reads it, the main stream first.
    QStringList failures() const;
    void stopEarly();

signals:
    void finished();

private:
    static ProbeOptions subStreamOptions(ProbeOptions options);
    void onProbeFinished();
    void reportSummary(const QString &stream, const StreamFigures &figures);

    ProbeReport report;
    Probe main;
    Probe sub;
    int running = 2;
};
