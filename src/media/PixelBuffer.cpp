/*
 * Holds a picture either as its own BGRA pixels or as a reference to a decoded YUV frame, and
 * answers size, layout and plane queries from whichever is set. fromImage makes the first kind by
 * copying, referencing makes the second from a frame, and both return a null picture on failure.
 * The layout is derived from the frame's pixel format at each call, not stored. image() wraps BGRA
 * pixels directly and sends a YUV frame through PixelBufferConverter, whose BGRA result then takes
 * the direct path.
 */
#include "media/PixelBuffer.h"

#include "media/PixelBufferConverter.h"
#include "media/PixelBufferStorage.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "QImage::Format_ARGB32 is BGRA in memory only on little-endian machines");

namespace {

// The YUVJ formats imply full range by themselves, whatever the frame's color_range says.
bool isFullRangeFormat(int pixelFormat)
{
    switch (pixelFormat) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// A decoded frame's planes are kept where the view can show them; every
// other frame becomes a BGRA picture.
PixelBuffer::Layout layoutOf(const AVFrame &frame)
{
    switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return PixelBuffer::Layout::yuv420;
    case AV_PIX_FMT_NV12:
        return PixelBuffer::Layout::nv12;
    default:
        return PixelBuffer::Layout::bgra;
    }
}

int bytesPerSample(PixelBuffer::Layout layout, int planeIndex)
{
    if (layout == PixelBuffer::Layout::bgra)
        return 4;
    return layout == PixelBuffer::Layout::nv12 && planeIndex == 1 ? 2 : 1;
}

// Rows hold whole samples, as the graphics card counts a row's length in them.
bool hasWholeSampleRows(const AVFrame &frame, PixelBuffer::Layout layout)
{
    // A negative line size, as in a bottom-up frame, is refused too. An NV12 chroma row of 961
    // bytes fails because 961 % 2 is 1.
    for (int index = 0; index < PixelBuffer::planeCountOf(layout); ++index) {
        if (frame.linesize[index] <= 0 || frame.linesize[index] % bytesPerSample(layout, index) != 0)
            return false;
    }
    return true;
}

struct FreeFrame {
    void operator()(const AVFrame *frame) const
    {
        // av_frame_free takes the address of a non-const pointer and nulls it, which here touches
        // only the local copy.
        auto *owned = const_cast<AVFrame *>(frame);
        av_frame_free(&owned);
    }
};

} // namespace

PixelBuffer PixelBuffer::fromImage(const QImage &image)
{
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    if (bgra.isNull())
        return {};
    auto storage = std::make_shared<Storage>();
    storage->width = bgra.width();
    storage->height = bgra.height();
    // The image's own stride is taken over, so a single memcpy of sizeInBytes() copies all rows
    // with their padding.
    storage->bytesPerLine = bgra.bytesPerLine();
    storage->pixels.reset(static_cast<uchar *>(av_malloc(size_t(bgra.sizeInBytes()))));
    if (!storage->pixels)
        return {};
    std::memcpy(storage->pixels.get(), bgra.constBits(), size_t(bgra.sizeInBytes()));
    PixelBuffer picture;
    picture.storage = std::move(storage);
    return picture;
}

// The reference keeps the decoder's buffers from being used again until the
// last copy of the picture is gone.
PixelBuffer PixelBuffer::referencing(const AVFrame &frame)
{
    const Layout layout = layoutOf(frame);
    // Layout::bgra stands here for a frame format whose planes are not kept, so such a frame gives
    // a null picture.
    if (layout == Layout::bgra || frame.width <= 0 || frame.height <= 0 || !hasWholeSampleRows(frame, layout))
        return {};
    AVFrame *reference = av_frame_clone(&frame);
    if (!reference)
        return {};
    PixelBuffer picture;
    picture.frame = std::shared_ptr<const AVFrame>(reference, FreeFrame());
    return picture;
}

bool PixelBuffer::isNull() const
{
    return !storage && !frame;
}

int PixelBuffer::width() const
{
    return frame ? frame->width : storage ? storage->width : 0;
}

int PixelBuffer::height() const
{
    return frame ? frame->height : storage ? storage->height : 0;
}

QSize PixelBuffer::size() const
{
    return { width(), height() };
}

PixelBuffer::Layout PixelBuffer::layout() const
{
    return frame ? layoutOf(*frame) : Layout::bgra;
}

int PixelBuffer::planeCountOf(Layout layout)
{
    switch (layout) {
    case Layout::bgra:
        return 1;
    case Layout::yuv420:
        return 3;
    case Layout::nv12:
        return 2;
    }
    return 0;
}

int PixelBuffer::planeCount() const
{
    // Zero for a null picture makes plane() reject every index before it touches storage or frame.
    return isNull() ? 0 : planeCountOf(layout());
}

// Chroma planes round up, as the decoder's do for odd sizes.
PixelBuffer::Plane PixelBuffer::plane(int index) const
{
    if (index < 0 || index >= planeCount())
        return {};
    const int sampleBytes = bytesPerSample(layout(), index);
    if (storage)
        return { storage->pixels.get(), storage->bytesPerLine, { storage->width, storage->height }, sampleBytes };
    // A 1919x1079 frame has chroma planes of 960x540: (1919 + 1) / 2 by (1079 + 1) / 2.
    const QSize planeSize = index == 0 ? size() : QSize((frame->width + 1) / 2, (frame->height + 1) / 2);
    return { frame->data[index], frame->linesize[index], planeSize, sampleBytes };
}

YuvColours PixelBuffer::colours() const
{
    return frame ? coloursOf(*frame) : YuvColours{};
}

YuvColours PixelBuffer::coloursOf(const AVFrame &frame)
{
    return { frame.colorspace, frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame.format) };
}

QImage PixelBuffer::image() const
{
    if (frame)
        return PixelBufferConverter().convert(*this).image();
    if (!storage)
        return {};
    // The image owns a heap-allocated shared_ptr to the storage. Qt calls this when the last image
    // sharing the data goes, so the pixels can outlive this PixelBuffer.
    const auto releaseStorage = [](void *owner) { delete static_cast<std::shared_ptr<const Storage> *>(owner); };
    return QImage(storage->pixels.get(), storage->width, storage->height, storage->bytesPerLine, QImage::Format_ARGB32,
                  releaseStorage, new std::shared_ptr<const Storage>(storage));
}
