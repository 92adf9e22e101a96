#pragma once

#include "media/PixelBuffer.h"

#include <QRectF>

// A scene graph node that shows pictures: made, fed and destroyed on the
// render thread during the scene graph's sync. Deleting it takes it out of
// the tree.
class PictureNode {
public:
    virtual ~PictureNode() = default;
    // Copies the picture's pixels to the node's textures.
    virtual void setPicture(const PixelBuffer &picture) = 0;
    virtual void setRect(const QRectF &rect) = 0;
};
