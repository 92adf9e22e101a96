#include "views/YuvPictureNode.h"

YuvPictureNode::YuvPictureNode(QQuickWindow *window)
    : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4), m_planes(window)
{
    setGeometry(&m_geometry);
    setMaterial(&m_material);
}

void YuvPictureNode::setPicture(const PixelBuffer &picture)
{
    m_planes.upload(picture);
    m_material.setPlanes(m_planes.textures());
    m_material.setPicture(picture.size(), picture.colours());
    markDirty(DirtyMaterial);
}

void YuvPictureNode::setRect(const QRectF &rect)
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, rect, QRectF(0, 0, 1, 1));
    markDirty(DirtyGeometry);
}
