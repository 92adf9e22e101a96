/*
 * Tells the scene graph how to draw YUV planes with a shader that turns them into RGB.
 * setPicture() works out the colour mapping and sizes ahead of drawing, setPlanes() keeps the
 * textures, and YuvShader hands both to the graphics pipeline when the material is drawn. The
 * layout is fixed at construction and decides the fragment shader, the material type and how many
 * planes are compared. The textures are borrowed, so setPlanes() has to be called again whenever
 * they are replaced.
 */
#include "views/YuvMaterial.h"

#include <QSGMaterialShader>
#include <QSGTexture>

#include <cstring>

namespace {

// The uniform block of shaders/yuv.{vert,frag} (std140).
constexpr qsizetype matrixOffset = 0;
// The matrix before it takes 16 floats of 4 bytes, 64 in all.
constexpr qsizetype uniformsOffset = 64;
constexpr qsizetype opacityOffset = 120;
// Uniforms is copied as one block of 120 - 64 = 56 bytes; a larger one would run into the opacity,
// a smaller one would leave a gap.
static_assert(sizeof(YuvMaterial::Uniforms) == opacityOffset - uniformsOffset);

QString fragmentShaderFor(PixelBuffer::Layout layout)
{
    return layout == PixelBuffer::Layout::nv12 ? QStringLiteral(":/views/shaders/nv12.frag.qsb")
                                               : QStringLiteral(":/views/shaders/yuv420.frag.qsb");
}

class YuvShader : public QSGMaterialShader {
public:
    explicit YuvShader(PixelBuffer::Layout layout)
    {
        setShaderFileName(VertexStage, QStringLiteral(":/views/shaders/yuv.vert.qsb"));
        setShaderFileName(FragmentStage, fragmentShaderFor(layout));
    }

    // The material's values change with every picture, not only with the
    // material: they are written every time, as they are few.
    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        QByteArray *buffer = state.uniformData();
        if (state.isMatrixDirty()) {
            const QMatrix4x4 matrix = state.combinedMatrix();
            std::memcpy(buffer->data() + matrixOffset, matrix.constData(), 64);
        }
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buffer->data() + opacityOffset, &opacity, sizeof opacity);
        }
        const YuvMaterial::Uniforms &uniforms = static_cast<YuvMaterial *>(newMaterial)->uniforms();
        std::memcpy(buffer->data() + uniformsOffset, &uniforms, sizeof uniforms);
        // True tells the scene graph that the uniform data changed and has to be uploaded.
        return true;
    }

    // Bindings from 1 are the planes in order: Y, U and V, or Y and UV.
    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        QSGTexture *plane = static_cast<YuvMaterial *>(newMaterial)->plane(binding - 1);
        // Work the texture still has pending must be queued before the shader samples it.
        plane->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = plane;
    }
};

} // namespace

YuvMaterial::YuvMaterial(PixelBuffer::Layout layout) : m_layout(layout)
{
}

void YuvMaterial::setPlanes(const std::array<QSGTexture *, 3> &planes)
{
    m_planes = planes;
}

void YuvMaterial::setPicture(const QSize &pictureSize, const YuvColours &colours)
{
    const YuvToRgb map = YuvToRgb::forColours(colours);
    // The fourth value is padding: std140 aligns a vector of three floats to 16 bytes.
    m_uniforms.fromU = { map.fromU[0], map.fromU[1], map.fromU[2], 0 };
    m_uniforms.fromV = { map.fromV[0], map.fromV[1], map.fromV[2], 0 };
    m_uniforms.luma = { map.lumaScale, map.lumaOffset };
    // Chroma has half the resolution, with its plane rounded up: a picture 5 wide spans 2.5 chroma
    // samples of a plane 3 wide, so the shader needs both numbers.
    m_uniforms.chromaAcrossPicture = { pictureSize.width() / 2.0f, pictureSize.height() / 2.0f };
    m_uniforms.chromaPlaneSize = { float((pictureSize.width() + 1) / 2), float((pictureSize.height() + 1) / 2) };
}

// A type a layout: the scene graph keeps a shader a type, and compares and
// batches only materials of one type.
QSGMaterialType *YuvMaterial::type() const
{
    static QSGMaterialType yuv420Type;
    static QSGMaterialType nv12Type;
    return m_layout == PixelBuffer::Layout::nv12 ? &nv12Type : &yuv420Type;
}

QSGMaterialShader *YuvMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new YuvShader(m_layout);
}

int YuvMaterial::compare(const QSGMaterial *other) const
{
    const auto *that = static_cast<const YuvMaterial *>(other);
    // Stops at the layout's own planes, as NV12 has no third texture to ask for a key.
    for (size_t i = 0; i < size_t(PixelBuffer::planeCountOf(m_layout)); ++i) {
        const qint64 difference = m_planes[i]->comparisonKey() - that->m_planes[i]->comparisonKey();
        if (difference != 0)
            return difference < 0 ? -1 : 1;
    }
    // With the same textures, materials still differ when colours or size do; the order itself has
    // no meaning, it only has to be consistent.
    return std::memcmp(&m_uniforms, &that->m_uniforms, sizeof m_uniforms);
}
