#include "views/VideoSurface.h"

#include "media/DecodeLog.h"
#include "views/BgraPictureNode.h"
#include "views/FramePacer.h"
#include "views/OpenGLPlaneTextures.h"
#include "views/YuvPictureNode.h"

#include <QQuickWindow>
#include <QSGSimpleRectNode>

VideoSurface::VideoSurface(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
}

StreamController *VideoSurface::stream() const
{
    return m_stream;
}

void VideoSurface::setStream(StreamController *stream)
{
    if (m_stream == stream)
        return;
    if (m_stream)
        m_stream->detach(this);
    m_stream = stream;
    // Only a null stream clears the picture here; with another one the old picture stays until the
    // next display().
    if (stream)
        stream->attach(this);
    else
        display(std::nullopt);
    emit streamChanged();
}

void VideoSurface::display(const std::optional<PixelBuffer> &picture)
{
    m_picture = picture && !picture->isNull() ? picture : std::nullopt;
    m_pictureChanged = true;
    const qint64 interval = sinceLastPicture.isValid() ? sinceLastPicture.restart() : 0;
    if (!sinceLastPicture.isValid())
        sinceLastPicture.start();
    if (m_paced && window())
        FramePacer::of(*window()).request(this, interval);
    else
        update();
}

void VideoSurface::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

QRectF VideoSurface::pictureRect(const QSize &pictureSize) const
{
    // A 1920x1080 picture in an item of 400x400 becomes 400x225 and starts 87.5 below the top.
    const QSizeF fitted = QSizeF(pictureSize).scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

// The node tree: a black rectangle for the whole item, and over it the picture
// node while there is a picture.
QSGNode *VideoSurface::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *background = static_cast<QSGSimpleRectNode *>(oldNode);
    // A new node tree (first paint, or a scene graph rebuilt) has no textures yet.
    const bool upload = m_pictureChanged || !background;
    if (!background) {
        background = new QSGSimpleRectNode(boundingRect(), Qt::black);
        m_drawing = Drawing::none;
    }
    background->setRect(boundingRect());
    m_pictureChanged = false;

    // PictureNode is no QSGNode, so the way from one to the other is a dynamic_cast, which gives
    // null when there is no child.
    auto *picture = dynamic_cast<PictureNode *>(background->firstChild());
    if (upload)
        picture = showPicture(background, picture);
    // A picture node is there only along with a picture, as showPicture() deletes it once
    // m_picture is empty.
    if (picture)
        picture->setRect(pictureRect(m_picture->size()));
    return background;
}

// Keeps the current node while it can draw the picture. A new node enters the
// tree only with its picture: the software renderer looks at it at once.
PictureNode *VideoSurface::showPicture(QSGNode *background, PictureNode *current)
{
    const Drawing drawing = m_picture ? drawingFor(*m_picture) : Drawing::none;
    if (!current || drawing != m_drawing) {
        delete current;
        current = nullptr;
        m_drawing = drawing;
        PictureNode *created = newPictureNode(drawing);
        if (!created)
            return nullptr;
        created->setPicture(*m_picture);
        created->setRect(pictureRect(m_picture->size()));
        background->appendChildNode(dynamic_cast<QSGNode *>(created));
        return created;
    }
    // While a node exists m_drawing is not none, so an unchanged drawing means that m_picture has
    // a value.
    current->setPicture(*m_picture);
    return current;
}

PictureNode *VideoSurface::newPictureNode(Drawing drawing)
{
    switch (drawing) {
    case Drawing::byShader:
        return new YuvPictureNode(window());
    case Drawing::fromBgra:
        return new BgraPictureNode(window());
    case Drawing::none:
        break;
    }
    return nullptr;
}

VideoSurface::Drawing VideoSurface::drawingFor(const PixelBuffer &picture)
{
    if (picture.layout() == PixelBuffer::Layout::bgra)
        return Drawing::fromBgra;
    // Several streams a frame on a software rasterizer: the processor's
    // conversion costs a fraction of the shader's.
    const bool byShader = OpenGLPlaneTextures::available(window(), picture.size())
        && !(m_paced && OpenGLPlaneTextures::drawsOnTheProcessor(window()));
    const Drawing drawing = byShader ? Drawing::byShader : Drawing::fromBgra;
    if (drawing != m_loggedDrawing) {
        m_loggedDrawing = drawing;
        qCInfo(decodeLog, "%s",
               drawing == Drawing::byShader ? "YUV pictures converted by the graphics card"
                                            : "YUV pictures converted on the processor");
    }
    return drawing;
}
