#include "media/PixelBuffer.h"

#include <algorithm>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QImage::Format_ARGB32 is BGRA in memory only on little-endian machines");

namespace {

struct FreeWithAv {
    void operator()(uchar *pixels) const { av_free(pixels); }
};

// Rows aligned for the scaler's vector code; QImage only needs 4 bytes.
constexpr qsizetype rowAlignment = 64;
// Enough for the picture on screen, the one in the mailbox and one in flight.
constexpr size_t maxFreeStorage = 3;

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

} // namespace

struct PixelBuffer::Storage {
    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    std::unique_ptr<uchar[], FreeWithAv> pixels;
};

bool PixelBuffer::isNull() const
{
    return !storage;
}

int PixelBuffer::width() const
{
    return storage ? storage->width : 0;
}

int PixelBuffer::height() const
{
    return storage ? storage->height : 0;
}

qsizetype PixelBuffer::bytesPerLine() const
{
    return storage ? storage->bytesPerLine : 0;
}

const uchar *PixelBuffer::data() const
{
    return storage ? storage->pixels.get() : nullptr;
}

PixelBuffer PixelBuffer::fromImage(const QImage &image)
{
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    if (bgra.isNull())
        return {};
    auto storage = std::make_shared<Storage>();
    storage->width = bgra.width();
    storage->height = bgra.height();
    storage->bytesPerLine = bgra.bytesPerLine();
    storage->pixels.reset(static_cast<uchar *>(av_malloc(size_t(bgra.sizeInBytes()))));
    if (!storage->pixels)
        return {};
    std::memcpy(storage->pixels.get(), bgra.constBits(), size_t(bgra.sizeInBytes()));
    PixelBuffer picture;
    picture.storage = std::move(storage);
    return picture;
}

QImage PixelBuffer::image() const
{
    if (!storage)
        return {};
    const auto releaseStorage = [](void *owner) { delete static_cast<std::shared_ptr<const Storage> *>(owner); };
    return QImage(data(), width(), height(), bytesPerLine(), QImage::Format_ARGB32, releaseStorage,
                  new std::shared_ptr<const Storage>(storage));
}

struct PixelBufferConverter::FreeStorage {
    std::mutex lock;
    std::vector<std::unique_ptr<PixelBuffer::Storage>> items;
};

PixelBufferConverter::PixelBufferConverter() : freeStorage(std::make_shared<FreeStorage>()) { }

PixelBufferConverter::~PixelBufferConverter()
{
    sws_freeContext(scaler);
}

PixelBuffer PixelBufferConverter::convert(const AVFrame &frame)
{
    if (!prepareScaler(sourceFormat(frame)))
        return {};

    std::unique_ptr<PixelBuffer::Storage> storage = reusableStorage(frame.width, frame.height);
    if (!storage)
        return {};

    uint8_t *const planes[4] = {storage->pixels.get(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(storage->bytesPerLine), 0, 0, 0};
    if (sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height)
        return {};

    PixelBuffer picture;
    picture.storage = returningToPool(std::move(storage));
    return picture;
}

std::unique_ptr<PixelBuffer::Storage> PixelBufferConverter::reusableStorage(int width, int height)
{
    {
        std::lock_guard locker(freeStorage->lock);
        auto &items = freeStorage->items;
        const auto fits = std::find_if(items.begin(), items.end(), [&](const auto &item) {
            return item->width == width && item->height == height;
        });
        if (fits != items.end()) {
            std::unique_ptr<PixelBuffer::Storage> storage = std::move(*fits);
            items.erase(fits);
            return storage;
        }
        items.clear(); // the size changed: what is there will not fit again
    }
    auto storage = std::make_unique<PixelBuffer::Storage>();
    storage->width = width;
    storage->height = height;
    storage->bytesPerLine = FFALIGN(qsizetype(width) * 4, rowAlignment);
    storage->pixels.reset(static_cast<uchar *>(av_malloc(size_t(storage->bytesPerLine) * size_t(height))));
    return storage->pixels ? std::move(storage) : nullptr;
}

// The last holder of the picture gives its memory back, under the lock; it is
// written again only after that, so a delivered picture never changes.
std::shared_ptr<const PixelBuffer::Storage>
PixelBufferConverter::returningToPool(std::unique_ptr<PixelBuffer::Storage> storage)
{
    return std::shared_ptr<const PixelBuffer::Storage>(
        storage.release(), [pool = freeStorage](const PixelBuffer::Storage *released) {
            std::unique_ptr<PixelBuffer::Storage> owned(const_cast<PixelBuffer::Storage *>(released));
            std::lock_guard locker(pool->lock);
            if (pool->items.size() < maxFreeStorage)
                pool->items.push_back(std::move(owned));
        });
}

PixelBufferConverter::SourceFormat PixelBufferConverter::sourceFormat(const AVFrame &frame)
{
    return {frame.width, frame.height, frame.format, frame.colorspace,
            frame.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(frame.format)};
}

bool PixelBufferConverter::prepareScaler(const SourceFormat &source)
{
    if (scaler && source == scalerSource)
        return true;
    sws_freeContext(scaler);
    scaler = nullptr;
    if (av_image_check_size(source.width, source.height, 0, nullptr) < 0)
        return false;

    scaler = sws_getContext(source.width, source.height, AVPixelFormat(source.pixelFormat), source.width,
                            source.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    // Cameras signal full-range and BT.709 pictures often; the scaler assumes
    // limited-range BT.601 unless told.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(source.colorSpace), source.fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    scalerSource = source;
    return true;
}
