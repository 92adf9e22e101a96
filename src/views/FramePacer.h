#pragma once

#include "views/FramePacing.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickItem;
class QQuickWindow;

// Paces the frames of one window whose video surfaces ask for it: their
// pictures are drawn together, once per picture of the fastest stream, rather
// than once per picture of each (FramePacing). One per window, made on first
// use and gone with it. GUI thread only: surfaces ask from display(), which
// the controller calls there.
class FramePacer : public QObject {
    Q_OBJECT

public:
    static FramePacer &of(QQuickWindow &window);

    // The surface has a new picture, `pictureIntervalMs` after its last (0 when not known yet).
    void request(QQuickItem *surface, qint64 pictureIntervalMs);

private:
    explicit FramePacer(QQuickWindow &window);
    void draw();
    qint64 shortestInterval() const;

    QElapsedTimer clock;
    QTimer timer;
    FramePacing pacing;
    QList<QPointer<QQuickItem>> waiting;
    // Each surface's last picture interval, by surface.
    QList<QPair<QPointer<QQuickItem>, qint64>> intervals;
};
