#include "views/YuvMaterial.h"

#include <QSGMaterialShader>
#include <QSGTexture>

#include <cstring>

namespace {

// The uniform block of shaders/yuv420.{vert,frag} (std140).
constexpr qsizetype matrixOffset = 0;
constexpr qsizetype uniformsOffset = 64;
constexpr qsizetype opacityOffset = 120;
static_assert(sizeof(YuvMaterial::Uniforms) == opacityOffset - uniformsOffset);

class YuvShader : public QSGMaterialShader {
public:
    YuvShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/views/shaders/yuv420.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/views/shaders/yuv420.frag.qsb"));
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
        return true;
    }

    // Bindings 1, 2 and 3 are the Y, U and V planes.
    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        QSGTexture *plane = static_cast<YuvMaterial *>(newMaterial)->plane(binding - 1);
        plane->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = plane;
    }
};

} // namespace

YuvMaterial::YuvMaterial() = default;

void YuvMaterial::setPlanes(const std::array<QSGTexture *, 3> &planes)
{
    m_planes = planes;
}

void YuvMaterial::setPicture(const QSize &pictureSize, const YuvColours &colours)
{
    const YuvToRgb map = YuvToRgb::forColours(colours);
    m_uniforms.fromU = { map.fromU[0], map.fromU[1], map.fromU[2], 0 };
    m_uniforms.fromV = { map.fromV[0], map.fromV[1], map.fromV[2], 0 };
    m_uniforms.luma = { map.lumaScale, map.lumaOffset };
    m_uniforms.chromaAcrossPicture = { pictureSize.width() / 2.0f, pictureSize.height() / 2.0f };
    m_uniforms.chromaPlaneSize = { float((pictureSize.width() + 1) / 2), float((pictureSize.height() + 1) / 2) };
}

QSGMaterialType *YuvMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader *YuvMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new YuvShader;
}

int YuvMaterial::compare(const QSGMaterial *other) const
{
    const auto *that = static_cast<const YuvMaterial *>(other);
    for (size_t i = 0; i < m_planes.size(); ++i) {
        const qint64 difference = m_planes[i]->comparisonKey() - that->m_planes[i]->comparisonKey();
        if (difference != 0)
            return difference < 0 ? -1 : 1;
    }
    return std::memcmp(&m_uniforms, &that->m_uniforms, sizeof m_uniforms);
}
