#pragma once

#include "views/OpenGLPlaneTextures.h"
#include "views/PictureNode.h"
#include "views/YuvMaterial.h"

#include <QSGGeometry>
#include <QSGGeometryNode>

class QQuickWindow;

// Shows YUV 4:2:0 pictures from their planes, converted by the graphics card
// (see OpenGLPlaneTextures::available for when it can be used), in either
// layout: a stream may change from one to the other, as when the hardware
// decoder gives way to the software one.
class YuvPictureNode : public QSGGeometryNode, public PictureNode {
public:
    explicit YuvPictureNode(QQuickWindow *window);

    void setPicture(const PixelBuffer &picture) override;
    void setRect(const QRectF &rect) override;

private:
    YuvMaterial &materialFor(PixelBuffer::Layout layout);

    QSGGeometry m_geometry;
    // Each lives as long as the node, as the renderer may still look at the
    // one it drew with last.
    YuvMaterial m_yuv420Material{ PixelBuffer::Layout::yuv420 };
    YuvMaterial m_nv12Material{ PixelBuffer::Layout::nv12 };
    OpenGLPlaneTextures m_planes;
};
