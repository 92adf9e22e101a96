#include "media/PixelBufferConverter.h"

#include "media/PixelBufferStorage.h"

#include <algorithm>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Rows aligned for the scaler's vector code; QImage only needs 4 bytes.
constexpr qsizetype rowAlignment = 64;
// Enough for the picture on screen, the one in the mailbox and one in flight.
constexpr size_t maxFreeStorage = 3;

void splitPairs(const uint8_t *pairs, uint8_t *u, uint8_t *v, int count)
{
    for (int x = 0; x < count; ++x) {
        u[x] = pairs[2 * x];
        v[x] = pairs[2 * x + 1];
    }
}

} // namespace

struct PixelBufferConverter::FreeStorage {
    std::mutex lock;
    std::vector<std::unique_ptr<PixelBuffer::Storage>> items;
};

PixelBufferConverter::PixelBufferConverter() : freeStorage(std::make_shared<FreeStorage>())
{
}

PixelBufferConverter::~PixelBufferConverter()
{
    sws_freeContext(scaler);
}

PixelBuffer PixelBufferConverter::convert(const PixelBuffer &picture)
{
    return picture.frame ? convert(*picture.frame) : picture;
}

PixelBuffer PixelBufferConverter::convert(const AVFrame &frame)
{
    const ScalerInput input = scalerInput(frame);
    if (!prepareScaler({ frame.width, frame.height, input.pixelFormat, PixelBuffer::coloursOf(frame) }))
        return {};

    std::unique_ptr<PixelBuffer::Storage> storage = reusableStorage(frame.width, frame.height);
    if (!storage)
        return {};

    uint8_t *const planes[4] = { storage->pixels.get(), nullptr, nullptr, nullptr };
    const int strides[4] = { int(storage->bytesPerLine), 0, 0, 0 };
    if (sws_scale(scaler, input.planes, input.strides, 0, frame.height, planes, strides) != frame.height)
        return {};

    PixelBuffer picture;
    picture.storage = returningToPool(std::move(storage));
    return picture;
}

// libswscale reads NV12 through its general scaler, which blends neighbouring
// chroma samples, and converts 4:2:0 planes sample by sample, as the view's
// shader does: NV12's chroma is split into U and V planes first, so a picture
// looks the same whichever decoder made it.
PixelBufferConverter::ScalerInput PixelBufferConverter::scalerInput(const AVFrame &frame)
{
    ScalerInput input;
    std::copy_n(frame.data, 4, input.planes);
    std::copy_n(frame.linesize, 4, input.strides);
    input.pixelFormat = frame.format;
    if (frame.format != AV_PIX_FMT_NV12)
        return input;

    const int chromaWidth = (frame.width + 1) / 2;
    const int chromaHeight = (frame.height + 1) / 2;
    const int chromaStride = FFALIGN(chromaWidth, int(rowAlignment));
    const size_t planeBytes = size_t(chromaStride) * size_t(chromaHeight);
    splitChroma.resize(2 * planeBytes);
    uint8_t *const u = splitChroma.data();
    uint8_t *const v = u + planeBytes;
    for (int y = 0; y < chromaHeight; ++y) {
        const qsizetype row = qsizetype(y) * chromaStride;
        splitPairs(frame.data[1] + qsizetype(y) * frame.linesize[1], u + row, v + row, chromaWidth);
    }
    input.planes[1] = u;
    input.planes[2] = v;
    input.strides[1] = input.strides[2] = chromaStride;
    input.pixelFormat = AV_PIX_FMT_YUV420P;
    return input;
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

bool PixelBufferConverter::prepareScaler(const SourceFormat &source)
{
    if (scaler && source == scalerSource)
        return true;
    sws_freeContext(scaler);
    scaler = nullptr;
    if (av_image_check_size(source.width, source.height, 0, nullptr) < 0)
        return false;

    scaler = sws_getContext(source.width, source.height, AVPixelFormat(source.pixelFormat), source.width, source.height,
                            AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    // Cameras signal full-range and BT.709 pictures often; the scaler assumes
    // limited-range BT.601 unless told.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(source.colours.colorSpace), source.colours.fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    scalerSource = source;
    return true;
}
