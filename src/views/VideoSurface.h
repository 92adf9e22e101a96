#pragma once

#include "media/PixelBuffer.h"
#include "model/StreamController.h"
#include "model/VideoDisplay.h"

#include <QPointer>
#include <QQuickItem>
#include <optional>

// Shows the stream's newest picture: black, aspect-fit and centred, with no
// animation between pictures. Pictures arrive from the controller, never
// through QML bindings, and each one is uploaded to a texture once. Takes no
// mouse or hover input, so clicks reach the items behind it.
class VideoSurface : public QQuickItem, public VideoDisplay {
    Q_OBJECT
    Q_INTERFACES(VideoDisplay)
    // Registers this surface with the controller as soon as it is set; set it
    // once, as the controller keeps every registration until the surface dies.
    Q_PROPERTY(StreamController *stream READ stream WRITE setStream NOTIFY streamChanged)

public:
    explicit VideoSurface(QQuickItem *parent = nullptr);

    StreamController *stream() const;
    void setStream(StreamController *stream);

    void display(const std::optional<PixelBuffer> &picture) override;

signals:
    void streamChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QRectF pictureRect(const QSize &pictureSize) const;

    QPointer<StreamController> m_stream;
    // Held so the pixels stay valid while they are on screen.
    std::optional<PixelBuffer> m_picture;
    bool m_pictureChanged = false;
};
