#pragma once

#include "media/PixelBuffer.h"
#include "model/StreamController.h"
#include "model/VideoDisplay.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <optional>

class PictureNode;

// Shows the stream's newest picture: black, aspect-fit and centred, with no
// animation between pictures. Pictures arrive from the controller, never
// through QML bindings, and each one is uploaded to textures once: YUV 4:2:0
// pictures (three planes or NV12's two) as their planes, converted by the
// graphics card where the scene graph draws with OpenGL, everything else as
// BGRA. Takes no mouse or hover input, so clicks reach the items behind it.
//
// The hand-offs: the decoding thread hands each picture to the controller's
// mailbox, the GUI thread takes it there and gives it to display(), and the
// render thread copies its pixels to textures in updatePaintNode(), while the
// GUI thread waits for the scene graph's sync.
class VideoSurface : public QQuickItem, public VideoDisplay {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(VideoDisplay)
    // Registers this surface with the controller as soon as it is set. Another
    // controller takes over at once with its newest picture, so a change of
    // stream never shows black in between.
    Q_PROPERTY(StreamController *stream READ stream WRITE setStream NOTIFY streamChanged)
    // In a window of several streams: new pictures are drawn together with
    // the other paced surfaces' (FramePacer) rather than each on its own, and
    // on a software rasterizer converted on the processor.
    Q_PROPERTY(bool paced MEMBER m_paced NOTIFY pacedChanged)

public:
    explicit VideoSurface(QQuickItem *parent = nullptr);

    StreamController *stream() const;
    void setStream(StreamController *stream);

    void display(const std::optional<PixelBuffer> &picture) override;

signals:
    void streamChanged();
    void pacedChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    enum class Drawing { none, byShader, fromBgra };

    QRectF pictureRect(const QSize &pictureSize) const;
    PictureNode *showPicture(QSGNode *background, PictureNode *current);
    PictureNode *newPictureNode(Drawing drawing);
    Drawing drawingFor(const PixelBuffer &picture);

    QPointer<StreamController> m_stream;
    // The newest picture, held so that its pixels stay valid for the next
    // upload; the only picture a surface holds.
    std::optional<PixelBuffer> m_picture;
    bool m_pictureChanged = false;
    bool m_paced = false;
    QElapsedTimer sinceLastPicture;
    // Render thread: how the picture node draws, and how the last one did.
    Drawing m_drawing = Drawing::none;
    Drawing m_loggedDrawing = Drawing::none;
};
