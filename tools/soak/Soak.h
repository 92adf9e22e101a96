#pragma once

#include "model/StreamController.h"
#include "probe/ProbeReport.h"

#include <QObject>
#include <QTimer>

// Keeps one stream controller playing a camera for a set time, retrying by
// itself as the app does, and reports one JSON line for every status change
// and, every few seconds, the threads, descriptors and memory of the process.
class Soak : public QObject {
    Q_OBJECT
public:
    Soak(QString url, int durationSeconds, int sampleSeconds);

    void start();

signals:
    void finished();

private:
    void reportStatus();
    void reportResources(const QString &event);
    void finish();
    QString statusName() const;

    QString url;
    StreamController controller;
    ProbeReport report{ true };
    QTimer sampler;
    QTimer deadline;
};
