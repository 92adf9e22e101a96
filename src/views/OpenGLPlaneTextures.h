#pragma once

#include "media/PixelBuffer.h"

#include <QPointer>
#include <QSize>
#include <QtGui/qopengl.h>

#include <array>
#include <memory>

class QOpenGLContext;
class QQuickWindow;
class QSGTexture;

// The planes of YUV pictures as OpenGL textures: one channel a byte of the
// sample, so NV12's U and V pairs are the red and green of one texture. Made
// and filled with the window's own context on the render thread during the
// scene graph's sync, when that context is current. The scene graph samples
// them through textures that do not own them; these are kept from picture to
// picture while the sizes and layout stay the same.
class OpenGLPlaneTextures {
public:
    // Whether the window's scene graph draws with an OpenGL context that is
    // current and has one- and two-channel textures and row lengths for
    // uploads (OpenGL 3.0 or OpenGL ES 3.0), with textures as large as the
    // picture.
    static bool available(QQuickWindow *window, const QSize &pictureSize);
    // Whether the window's OpenGL draws on the processor (Mesa's llvmpipe,
    // softpipe or swrast), where running the shader for every pixel costs
    // more than libswscale's conversion. Render thread, context current.
    static bool drawsOnTheProcessor(QQuickWindow *window);

    explicit OpenGLPlaneTextures(QQuickWindow *window);
    ~OpenGLPlaneTextures();
    OpenGLPlaneTextures(const OpenGLPlaneTextures &) = delete;
    OpenGLPlaneTextures &operator=(const OpenGLPlaneTextures &) = delete;

    // A YUV picture's planes, copied to the textures.
    void upload(const PixelBuffer &picture);
    // A texture a plane of the last picture, then null.
    std::array<QSGTexture *, 3> textures() const;

private:
    struct Plane {
        GLuint id = 0;
        QSize size;
        int bytesPerSample = 0;
        std::unique_ptr<QSGTexture> texture;
    };

    void prepare(Plane &plane, const PixelBuffer::Plane &source);
    void release(Plane &plane);

    QQuickWindow *window;
    // The context the textures were made in: they are deleted only while it
    // is current.
    QPointer<QOpenGLContext> context;
    std::array<Plane, 3> planes;
};
