#include "views/BgraPictureNode.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace {

// The pixels as Format_RGB32: opaque, so they reach a texture without another
// conversion. The image holds a copy of the picture, which keeps them alive.
QImage opaqueImage(const PixelBuffer &picture)
{
    const PixelBuffer::Plane pixels = picture.plane(0);
    const auto releasePicture = [](void *held) { delete static_cast<PixelBuffer *>(held); };
    return QImage(const_cast<uchar *>(pixels.data), pixels.size.width(), pixels.size.height(), pixels.bytesPerLine,
                  QImage::Format_RGB32, releasePicture, new PixelBuffer(picture));
}

} // namespace

BgraPictureNode::BgraPictureNode(QQuickWindow *window) : m_window(window), m_image(window->createImageNode())
{
    m_image->setOwnsTexture(true);
    m_image->setFiltering(QSGTexture::Linear);
}

BgraPictureNode::~BgraPictureNode()
{
    if (!m_image->parent())
        delete m_image;
}

void BgraPictureNode::setPicture(const PixelBuffer &picture)
{
    const PixelBuffer bgra = m_converter.convert(picture);
    if (bgra.isNull())
        return;
    m_image->setTexture(m_window->createTextureFromImage(opaqueImage(bgra), QQuickWindow::TextureIsOpaque));
    m_image->setSourceRect(QRectF(QPointF(0, 0), bgra.size()));
    // The software renderer looks at an image node as soon as it is in the
    // tree, and needs its texture then.
    if (!m_image->parent())
        appendChildNode(m_image);
}

void BgraPictureNode::setRect(const QRectF &rect)
{
    m_image->setRect(rect);
}
