#pragma once

#include "media/PixelBufferConverter.h"
#include "views/PictureNode.h"

#include <QSGNode>

class QQuickWindow;
class QSGImageNode;

// Shows pictures from a texture of their BGRA pixels, for what the YUV shader
// cannot draw: BGRA pictures, and every picture where the scene graph cannot
// take the shader (the software renderer, graphics other than OpenGL 3). YUV
// pictures are converted to BGRA here, during the scene graph's sync on its
// render thread (the GUI thread for the software renderer), to the very
// pixels a snapshot of them holds.
class BgraPictureNode : public QSGNode, public PictureNode {
public:
    explicit BgraPictureNode(QQuickWindow *window);
    ~BgraPictureNode() override;
    BgraPictureNode(const BgraPictureNode &) = delete;
    BgraPictureNode &operator=(const BgraPictureNode &) = delete;

    void setPicture(const PixelBuffer &picture) override;
    void setRect(const QRectF &rect) override;

private:
    QQuickWindow *m_window;
    // A child of this node, which then owns it, once it has a texture.
    QSGImageNode *m_image;
    PixelBufferConverter m_converter;
};
