#pragma once

#include "media/YuvToRgb.h"

#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <memory>

struct AVFrame;

// A decoded picture. Its pixels never change once it exists; copies share
// them, and the last copy (or image) frees them, so a picture may be handed
// across threads.
//
// Pictures decoded as 8-bit YUV 4:2:0 keep the decoder's own planes, held by
// reference, and are shown by converting on the graphics card: a full-size Y
// plane and half-size U and V planes, or, as the hardware decoder's pictures
// come, NV12: the Y plane and one half-size plane of U and V samples
// interleaved, a U byte then a V byte. Every other picture is 32-bit BGRA:
// blue, green, red and alpha bytes in memory order, in one plane.
class PixelBuffer {
public:
    enum class Layout { bgra, yuv420, nv12 };

    // Sizes count samples: a BGRA pixel, a Y, U or V byte, an NV12 U and V pair.
    struct Plane {
        const uchar *data = nullptr;
        qsizetype bytesPerLine = 0;
        QSize size;
        int bytesPerSample = 0;
    };

    PixelBuffer() = default;
    // A picture with a copy of the image's pixels (pictures that were not decoded).
    static PixelBuffer fromImage(const QImage &image);
    // A picture holding a reference to the frame's planes; null unless the
    // frame is 8-bit YUV 4:2:0, with three planes or as NV12.
    static PixelBuffer referencing(const AVFrame &frame);
    // BGRA: one plane; YUV 4:2:0: Y, U and V; NV12: Y and the UV pairs.
    static int planeCountOf(Layout layout);

    bool isNull() const;
    int width() const;
    int height() const;
    QSize size() const;
    Layout layout() const;
    int planeCount() const;
    Plane plane(int index) const;
    // How a YUV picture's samples become RGB, as the stream signals it.
    YuvColours colours() const;

    // The picture in Format_ARGB32, which is B, G, R, A in memory on
    // little-endian machines. A BGRA picture's image shows its very pixels
    // without a copy and keeps them alive; a YUV picture is converted now, on
    // the calling thread.
    QImage image() const;

    struct Storage;

private:
    friend class PixelBufferConverter;

    // As libswscale reads them: full range also for the JPEG pixel formats.
    static YuvColours coloursOf(const AVFrame &frame);

    // One of the two is set: the BGRA pixels, or the decoder's frame.
    std::shared_ptr<const Storage> storage;
    std::shared_ptr<const AVFrame> frame;
};
