#include "views/OpenGLPlaneTextures.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGTexture>

#ifndef GL_RED
#define GL_RED 0x1903
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RG
#define GL_RG 0x8227
#endif
#ifndef GL_RG8
#define GL_RG8 0x822B
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace {

constexpr GLint defaultUnpackAlignment = 4;

struct TextureFormat {
    GLint internalFormat;
    GLenum format;
};

TextureFormat textureFormatFor(int bytesPerSample)
{
    return bytesPerSample == 2 ? TextureFormat{ GL_RG8, GL_RG } : TextureFormat{ GL_R8, GL_RED };
}

QOpenGLContext *currentContextOf(QQuickWindow *window)
{
    QSGRendererInterface *renderer = window->rendererInterface();
    if (!renderer || renderer->graphicsApi() != QSGRendererInterface::OpenGL)
        return nullptr;
    auto *context =
        static_cast<QOpenGLContext *>(renderer->getResource(window, QSGRendererInterface::OpenGLContextResource));
    return context && context == QOpenGLContext::currentContext() ? context : nullptr;
}

} // namespace

bool OpenGLPlaneTextures::available(QQuickWindow *window, const QSize &pictureSize)
{
    QOpenGLContext *context = currentContextOf(window);
    if (!context || context->format().version() < qMakePair(3, 0))
        return false;
    GLint largest = 0;
    context->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return pictureSize.width() <= largest && pictureSize.height() <= largest;
}

bool OpenGLPlaneTextures::drawsOnTheProcessor(QQuickWindow *window)
{
    QOpenGLContext *context = currentContextOf(window);
    if (!context)
        return false;
    const auto *renderer = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast");
}

OpenGLPlaneTextures::OpenGLPlaneTextures(QQuickWindow *window) : window(window)
{
}

// The scene graph destroys its nodes with the context current; without it
// the textures cannot be deleted and go with the context.
OpenGLPlaneTextures::~OpenGLPlaneTextures()
{
    for (Plane &plane : planes)
        release(plane);
}

// The scene graph binds textures and sets the unpack state afresh where it
// needs them; what this changes is put back to OpenGL's defaults all the same.
void OpenGLPlaneTextures::upload(const PixelBuffer &picture)
{
    QOpenGLContext *current = currentContextOf(window);
    if (!current || picture.layout() == PixelBuffer::Layout::bgra)
        return;
    if (current != context) {
        for (Plane &plane : planes)
            release(plane);
        context = current;
    }
    QOpenGLFunctions *gl = current->functions();
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int index = 0; index < int(planes.size()); ++index) {
        Plane &plane = planes[size_t(index)];
        if (index >= picture.planeCount()) {
            release(plane);
            continue;
        }
        const PixelBuffer::Plane source = picture.plane(index);
        prepare(plane, source);
        gl->glBindTexture(GL_TEXTURE_2D, plane.id);
        // Counted in samples, not bytes.
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(source.bytesPerLine / source.bytesPerSample));
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, source.size.width(), source.size.height(),
                            textureFormatFor(source.bytesPerSample).format, GL_UNSIGNED_BYTE, source.data);
    }
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, defaultUnpackAlignment);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

std::array<QSGTexture *, 3> OpenGLPlaneTextures::textures() const
{
    return { planes[0].texture.get(), planes[1].texture.get(), planes[2].texture.get() };
}

void OpenGLPlaneTextures::prepare(Plane &plane, const PixelBuffer::Plane &source)
{
    const QSize &size = source.size;
    if (plane.id && plane.size == size && plane.bytesPerSample == source.bytesPerSample)
        return;
    release(plane);
    const TextureFormat format = textureFormatFor(source.bytesPerSample);
    QOpenGLFunctions *gl = context->functions();
    gl->glGenTextures(1, &plane.id);
    gl->glBindTexture(GL_TEXTURE_2D, plane.id);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, size.width(), size.height(), 0, format.format,
                     GL_UNSIGNED_BYTE, nullptr);
    plane.size = size;
    plane.bytesPerSample = source.bytesPerSample;
    plane.texture.reset(QNativeInterface::QSGOpenGLTexture::fromNative(plane.id, window, size));
    plane.texture->setFiltering(QSGTexture::Linear);
    plane.texture->setHorizontalWrapMode(QSGTexture::ClampToEdge);
    plane.texture->setVerticalWrapMode(QSGTexture::ClampToEdge);
}

void OpenGLPlaneTextures::release(Plane &plane)
{
    plane.texture.reset();
    if (plane.id && context && context == QOpenGLContext::currentContext())
        context->functions()->glDeleteTextures(1, &plane.id);
    plane.id = 0;
    plane.size = QSize();
    plane.bytesPerSample = 0;
}
