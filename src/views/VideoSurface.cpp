#include "views/VideoSurface.h"

#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>

VideoSurface::VideoSurface(QQuickItem *parent) : QQuickItem(parent)
{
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
    m_stream = stream;
    if (stream)
        stream->attach(this);
    emit streamChanged();
}

void VideoSurface::display(const std::optional<PixelBuffer> &picture)
{
    m_picture = picture && !picture->isNull() ? picture : std::nullopt;
    m_pictureChanged = true;
    update();
}

void VideoSurface::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
}

QRectF VideoSurface::pictureRect(const QSize &pictureSize) const
{
    const QSizeF fitted = QSizeF(pictureSize).scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

// The node tree: a black rectangle for the whole item, and over it the picture
// as a texture node while there is a picture.
QSGNode *VideoSurface::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *background = static_cast<QSGSimpleRectNode *>(oldNode);
    // A new node tree (first paint, or a scene graph rebuilt) has no texture yet.
    const bool upload = m_pictureChanged || !background;
    if (!background)
        background = new QSGSimpleRectNode(boundingRect(), Qt::black);
    background->setRect(boundingRect());
    m_pictureChanged = false;

    auto *pictureNode = static_cast<QSGSimpleTextureNode *>(background->firstChild());
    if (upload) {
        delete pictureNode;
        pictureNode = nullptr;
        if (m_picture) {
            pictureNode = new QSGSimpleTextureNode;
            pictureNode->setOwnsTexture(true);
            pictureNode->setFiltering(QSGTexture::Linear);
            pictureNode->setTexture(
                window()->createTextureFromImage(m_picture->image(), QQuickWindow::TextureIsOpaque));
            background->appendChildNode(pictureNode);
        }
    }
    if (pictureNode)
        pictureNode->setRect(pictureRect(pictureNode->texture()->textureSize()));
    return background;
}
