/*
 * Turns the controller's status changes and two timers into report lines, all driven by the
 * caller's event loop. start() takes a first sample, arms the timers and begins playback. The
 * repeating timer then adds resource lines until the single-shot one reaches finish(), which
 * closes the run and emits finished().
 */
#include "soak/Soak.h"

#include "soak/ProcessResources.h"

#include <QMetaEnum>

Soak::Soak(QString url, int durationSeconds, int sampleSeconds) : url(std::move(url))
{
    // QTimer counts in milliseconds, so 5 seconds becomes 5000.
    sampler.setInterval(sampleSeconds * 1000);
    deadline.setSingleShot(true);
    deadline.setInterval(durationSeconds * 1000);
    connect(&controller, &StreamController::statusChanged, this, &Soak::reportStatus);
    connect(&sampler, &QTimer::timeout, this, [this] { reportResources(QStringLiteral("resources")); });
    connect(&deadline, &QTimer::timeout, this, &Soak::finish);
}

void Soak::start()
{
    // Gives a baseline from before playback, since the sampler first fires only after a full
    // interval.
    reportResources(QStringLiteral("resources"));
    sampler.start();
    deadline.start();
    controller.play({ url, QString(), QString() });
}

QString Soak::statusName() const
{
    return QString::fromLatin1(QMetaEnum::fromType<StreamController::Status>().valueToKey(controller.status()))
        .toLower();
}

void Soak::reportStatus()
{
    ProbeReport::Fields fields{ { QStringLiteral("status"), statusName() } };
    if (controller.status() == StreamController::Failed)
        fields.append({ QStringLiteral("message"), controller.statusMessage() });
    report.event(QStringLiteral("status"), fields);
}

void Soak::reportResources(const QString &event)
{
    const ProcessResources now = ProcessResources::current();
    report.event(event,
                 { { QStringLiteral("status"), statusName() },
                   { QStringLiteral("threads"), now.threads },
                   { QStringLiteral("fds"), now.fileDescriptors },
                   { QStringLiteral("rss_kb"), now.residentKiB } });
}

void Soak::finish()
{
    sampler.stop();
    // Sampled before stop(), so the last figures still include what the controller holds.
    reportResources(QStringLiteral("done"));
    controller.stop();
    emit finished();
}
