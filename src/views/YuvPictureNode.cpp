#include "views/YuvPictureNode.h"

YuvPictureNode::YuvPictureNode(QQuickWindow *window)
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4), m_planes(window)
{
    setGeometry(&m_geometry);
    setMaterial(&m_yuv420Material);
}

void YuvPictureNode::setPicture(const PixelBuffer &picture)
{
    YuvMaterial &material = materialFor(picture.layout());
    m_planes.upload(picture);
    material.setPlanes(m_planes.textures());
    material.setPicture(picture.size(), picture.colours());
    setMaterial(&material);
    markDirty(DirtyMaterial);
}

YuvMaterial &YuvPictureNode::materialFor(PixelBuffer::Layout layout)
{
    return layout == PixelBuffer::Layout::nv12 ? m_nv12Material : m_yuv420Material;
}

void YuvPictureNode::setRect(const QRectF &rect)
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry);
}
