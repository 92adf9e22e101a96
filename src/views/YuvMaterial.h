#pragma once

#include "media/PixelBuffer.h"
#include "media/YuvToRgb.h"

#include <QSGMaterial>
#include <QSize>

#include <array>

class QSGTexture;

// Draws a picture from the textures of its YUV 4:2:0 planes, in one layout:
// Y, U and V, or NV12's Y and UV pairs. Converts to RGB in a fragment shader
// with the stream's matrix and range. Lives on the render thread. The
// textures belong to whoever sets them and must outlive their use here.
class YuvMaterial : public QSGMaterial {
public:
    explicit YuvMaterial(PixelBuffer::Layout layout);

    // As many as the layout has planes; the rest are not drawn.
    void setPlanes(const std::array<QSGTexture *, 3> &planes);
    void setPicture(const QSize &pictureSize, const YuvColours &colours);

    QSGMaterialType *type() const override;
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode renderMode) const override;
    int compare(const QSGMaterial *other) const override;

    // The shader's uniform values after qt_Matrix, in its block's layout.
    struct Uniforms {
        std::array<float, 4> fromU{};
        std::array<float, 4> fromV{};
        std::array<float, 2> luma{};
        std::array<float, 2> chromaAcrossPicture{};
        std::array<float, 2> chromaPlaneSize{};
    };
    const Uniforms &uniforms() const { return m_uniforms; }
    QSGTexture *plane(int index) const { return m_planes.at(size_t(index)); }

private:
    PixelBuffer::Layout m_layout;
    Uniforms m_uniforms;
    std::array<QSGTexture *, 3> m_planes{};
};
