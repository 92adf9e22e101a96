#include "views/FramePacer.h"

#include <QQuickItem>
#include <QQuickWindow>

FramePacer &FramePacer::of(QQuickWindow &window)
{
    if (auto *pacer = window.findChild<FramePacer *>(QString(), Qt::FindDirectChildrenOnly))
        return *pacer;
    return *new FramePacer(window);
}

FramePacer::FramePacer(QQuickWindow &window) : QObject(&window)
{
    clock.start();
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &FramePacer::draw);
}

void FramePacer::request(QQuickItem *surface, qint64 pictureIntervalMs)
{
    intervals.removeIf([&](const auto &entry) { return !entry.first || entry.first == surface; });
    if (pictureIntervalMs > 0)
        intervals.append({ surface, pictureIntervalMs });
    if (!waiting.contains(surface))
        waiting.append(surface);
    if (timer.isActive())
        return;
    const qint64 delay = pacing.delayFor(clock.elapsed(), shortestInterval());
    if (delay == 0)
        draw();
    else
        timer.start(int(delay));
}

void FramePacer::draw()
{
    pacing.drew(clock.elapsed());
    for (QQuickItem *surface : std::exchange(waiting, {}))
        if (surface)
            surface->update();
}

qint64 FramePacer::shortestInterval() const
{
    qint64 shortest = 0;
    for (const auto &[surface, interval] : intervals)
        if (surface && (shortest == 0 || interval < shortest))
            shortest = interval;
    return shortest;
}
