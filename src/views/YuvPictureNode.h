#pragma once

#include "views/OpenGLPlaneTextures.h"
#include "views/PictureNode.h"
#include "views/YuvMaterial.h"

#include <QSGGeometry>
#include <QSGGeometryNode>

class QQuickWindow;

// Shows YUV 4:2:0 pictures from their planes, converted by the graphics card
// (see OpenGLPlaneTextures::available for when it can be used).
class YuvPictureNode : public QSGGeometryNode, public PictureNode {
public:
    explicit YuvPictureNode(QQuickWindow *window);

    void setPicture(const PixelBuffer &picture) override;
    void setRect(const QRectF &rect) override;

private:
    QSGGeometry m_geometry;
    YuvMaterial m_material;
    OpenGLPlaneTextures m_planes;
};
