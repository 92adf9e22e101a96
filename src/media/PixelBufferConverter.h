#pragma once

#include "media/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;
struct SwsContext;

// Converts decoded frames, and pictures that kept their YUV planes, to BGRA
// pictures; NV12 to the very pixels of the same samples in three planes. The
// scaler is kept while the frames' size, pixel format and colour signalling
// stay the same. The pixel memory of pictures nobody holds any more is used
// again, so a stream does not allocate (and fault in) a new picture's worth of
// memory for every frame. Used on one thread at a time.
class PixelBufferConverter {
public:
    PixelBufferConverter();
    ~PixelBufferConverter();
    PixelBufferConverter(const PixelBufferConverter &) = delete;
    PixelBufferConverter &operator=(const PixelBufferConverter &) = delete;

    // A null picture when the frame cannot be converted.
    PixelBuffer convert(const AVFrame &frame);
    // A BGRA picture as it is; a YUV one converted.
    PixelBuffer convert(const PixelBuffer &picture);

private:
    struct SourceFormat {
        int width = 0;
        int height = 0;
        int pixelFormat = -1;
        YuvColours colours;
        bool operator==(const SourceFormat &) const = default;
    };

    // The frame's planes as the scaler reads them.
    struct ScalerInput {
        const uint8_t *planes[4] = {};
        int strides[4] = {};
        int pixelFormat = -1;
    };
    ScalerInput scalerInput(const AVFrame &frame);
    bool prepareScaler(const SourceFormat &source);

    // Storage returned by the last holder of a picture, on whichever thread
    // that was; taken again by the converting thread. Shared with the
    // pictures, so it outlives the converter while any picture lives.
    struct FreeStorage;
    std::unique_ptr<PixelBuffer::Storage> reusableStorage(int width, int height);
    std::shared_ptr<const PixelBuffer::Storage> returningToPool(std::unique_ptr<PixelBuffer::Storage> storage);

    SwsContext *scaler = nullptr;
    SourceFormat scalerSource;
    // NV12's U and V samples, each in a plane of its own.
    std::vector<uint8_t> splitChroma;
    std::shared_ptr<FreeStorage> freeStorage;
};
